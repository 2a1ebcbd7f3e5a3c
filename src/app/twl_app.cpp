#include "app/twl_app.h"

#include "app/routes.h"
#include "core/router/router_provider.h"
#include "core/state/state.h"
#include "widgets/spinner.h"

#include <QDebug>
#include <QStackedWidget>
#include <QVBoxLayout>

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

QCoro::Task<> TwlApp::startAfter(std::function<QCoro::Task<>()> prepare)
{
    QPointer<TwlApp> self(this);
    auto* loading = new QWidget;
    loading->setObjectName(QStringLiteral("LoadingView"));
    auto* layout = new QVBoxLayout(loading);
    layout->addWidget(new Spinner, 0, Qt::AlignCenter);
    setPage(loading);
    show();
    try {
        QCoro::Task<> prepared = prepare();
        co_await std::move(prepared);
    } catch (...) {
        qWarning().noquote() << "[SEED] account-bundle seeding failed:"
                             << describeException(std::current_exception());
    }
    if (!self)
        co_return;
    installAppRoutes();
    followRouter();
}

QWidget* TwlApp::page() const
{
    return stack_->currentWidget();
}

} // namespace twl
