#include "app/twl_app.h"

#include <QStackedWidget>

namespace twl {

TwlApp::TwlApp(QWidget* parent) : QMainWindow(parent), stack_(new QStackedWidget(this))
{
    setWindowTitle(title());
    setObjectName(QStringLiteral("TwlApp"));
    setMinimumSize(960, 640);
    resize(1280, 800);
    setCentralWidget(stack_);
}

void TwlApp::setPage(QWidget* page)
{
    QWidget* old = stack_->currentWidget();
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    if (old && old != page) {
        stack_->removeWidget(old);
        old->deleteLater();
    }
}

QWidget* TwlApp::page() const
{
    return stack_->currentWidget();
}

} // namespace twl
