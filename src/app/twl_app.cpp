#include "app/twl_app.h"

#include "core/router/router_provider.h"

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

void TwlApp::followRouter()
{
    RouterProvider& provider = routerProvider();
    // (Qt::UniqueConnection does not apply to lambdas: keep the connection.)
    disconnect(routerConnection_);
    routerConnection_ = connect(&provider, &Notifier::changed, this,
                                [this, &provider] { setPage(provider.router().view()); });
    setPage(provider.router().view());
}

QWidget* TwlApp::page() const
{
    return stack_->currentWidget();
}

} // namespace twl
