#include "app/twl_app.h"

#include "app/routes.h"
#include "app/startup_error_view.h"
#include "core/database/data_file.h"
#include "core/database/local_db.h"
#include "core/logging/log_categories.h"
#include "widgets/router/router_provider.h"
#include "core/state/state.h"
#include "core/sync/sync_service.h"
#include "widgets/overlay.h"
#include "widgets/spinner.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>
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
    // Alt+Left (the platform's "back" keys): buttons and scroll areas take
    // the arrow keys whatever the modifiers, so a shortcut comes first.
    auto* back = new QShortcut(QKeySequence::Back, this);
    connect(back, &QShortcut::activated, this, [this] { navigateBack(); });
    // The mouse's back button: most widgets take every press, so it is
    // caught before them.
    qApp->installEventFilter(this);
}

bool TwlApp::navigateBack()
{
    RouterProvider& provider = routerProvider();
    if (page() != provider.router().view() || Overlay::topmost(this))
        return false;
    return provider.router().navigateBack();
}

void TwlApp::keyPressEvent(QKeyEvent* event)
{
    // Esc comes here only when no field and no layer took it.
    const bool escape = event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (escape && navigateBack()) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool TwlApp::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()
        && static_cast<QMouseEvent*>(event)->button() == Qt::BackButton
        && static_cast<QWidget*>(watched)->window() == this) {
        navigateBack();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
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
    provider.setHost(stack_);
    // (Qt::UniqueConnection does not apply to lambdas: keep the connection.)
    disconnect(routerConnection_);
    routerConnection_ =
        connect(&provider, &Notifier::changed, this, [this, &provider] { setPage(provider.router().view()); });
    setPage(provider.router().view());
}

QCoro::Task<> TwlApp::startAfter(std::function<QCoro::Task<>()> prepare)
{
    QPointer<TwlApp> self(this);
    prepare_ = prepare;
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
        qCWarning(twl::log::seed).noquote()
            << "account-bundle seeding failed:" << describeException(std::current_exception());
    }
    if (!self)
        co_return;
    openBooks();
}

void TwlApp::openBooks()
{
    const QString title = QStringLiteral("Tarnwell cannot open your books");
    try {
        LocalDb::instance().db();
    } catch (const DataFileError& error) {
        setPage(new StartupErrorView({title, error.path(), error.happened(), error.todo(), QStringLiteral("Try Again")},
                                     [this] { startAfter(prepare_); }));
        return;
    } catch (const std::exception& error) {
        setPage(new StartupErrorView({title, LocalDb::databasePath(), QString::fromUtf8(error.what()),
                                      QStringLiteral("Start Tarnwell again."), QStringLiteral("Try Again")},
                                     [this] { startAfter(prepare_); }));
        return;
    }
    if (DataFile::readOnly() && !readOnlyAccepted_) {
        setPage(new StartupErrorView({QStringLiteral("Your books are read-only"), LocalDb::databasePath(),
                                      DataFile::readOnlyHappened(), DataFile::readOnlyTodo(),
                                      QStringLiteral("Open Read-Only")},
                                     [this] {
                                         readOnlyAccepted_ = true;
                                         showScreens();
                                     }));
        return;
    }
    showScreens();
}

void TwlApp::showScreens()
{
    // The queue outlives the program; its counts start from what it holds.
    SyncService::instance().refreshPendingCounts();
    if (!screensShown_) {
        screensShown_ = true;
        installAppRoutes();
    }
    followRouter();
}

QWidget* TwlApp::page() const
{
    return stack_->currentWidget();
}

} // namespace twl
