#include "app/twl_app.h"

#include "app/routes.h"
#include "app/startup_error_view.h"
#include "core/database/data_file.h"
#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/preferences.h"
#include "widgets/router/router_provider.h"
#include "core/state/state.h"
#include "core/sync/sync_service.h"
#include "widgets/input_rules.h"
#include "widgets/overlay.h"
#include "widgets/spinner.h"
#include "widgets/theme/theme_startup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLoggingCategory>
#include <QScreen>
#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include <chrono>
#include <utility>

namespace twl::log {
namespace {
Q_LOGGING_CATEGORY(seed, "twl.seed", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl {

namespace {

const QString kWindowSizeKey = QStringLiteral("window_size");

// "1280x800" as a size; invalid for anything else.
QSize parseSize(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return {};
    bool wide = false;
    bool high = false;
    const QSize size(parts[0].toInt(&wide), parts[1].toInt(&high));
    return wide && high ? size : QSize();
}

// A window manager draws a title bar that the window does not know of
// before it is shown: what it takes is kept free on a small screen.
constexpr QSize kFrameAllowance{0, 40};

// The theme's font and style sheet before the first screen (waiting for the
// bundled fonts when they are not in yet); once, as setting them again
// styles every widget again.
void setThemeOnce()
{
    static bool set = false;
    if (!std::exchange(set, true))
        theme_startup::applyFontAndSheet(*qApp);
}

} // namespace

QSize TwlApp::openingSize(const QRect& available, const QSize& frame)
{
    QSize wanted = kOpeningSize;
    if (const std::optional<QString> stored = AppServices::preferences().getString(kWindowSizeKey)) {
        const QSize remembered = parseSize(*stored);
        if (remembered.isValid() && remembered.width() >= kMinimumSize.width()
            && remembered.height() >= kMinimumSize.height())
            wanted = remembered;
    }
    if (available.isEmpty())
        return wanted;
    return wanted.boundedTo(available.size() - frame).expandedTo(QSize(1, 1));
}

void TwlApp::openAtFittedSize()
{
    const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shownOn) {
        resize(openingSize({}, {}));
        return;
    }
    const QRect available = shownOn->availableGeometry();
    const QSize frame = isVisible() ? frameGeometry().size() - size() : kFrameAllowance;
    const QSize opening = openingSize(available, frame);
    // A screen smaller than the least the window is made for still shows
    // all of it: the least gives way.
    setMinimumSize(kMinimumSize.boundedTo(opening));
    resize(opening);
    const QSize outer = opening + frame;
    move(available.x() + std::max(0, (available.width() - outer.width()) / 2),
         available.y() + std::max(0, (available.height() - outer.height()) / 2));
}

void TwlApp::closeEvent(QCloseEvent* event)
{
    const QSize given = isMaximized() || isFullScreen() ? normalGeometry().size() : size();
    if (given.isValid())
        AppServices::preferences().setString(kWindowSizeKey,
                                             QStringLiteral("%1x%2").arg(given.width()).arg(given.height()));
    QMainWindow::closeEvent(event);
}

TwlApp::TwlApp(QWidget* parent) : QMainWindow(parent), stack_(new QStackedWidget(this))
{
    setWindowTitle(title());
    setObjectName(QStringLiteral("TwlApp"));
    setMinimumSize(kMinimumSize);
    resize(kOpeningSize);
    setCentralWidget(stack_);
    // Alt+Left (the platform's "back" keys): buttons and scroll areas take
    // the arrow keys whatever the modifiers, so a shortcut comes first.
    auto* back = new QShortcut(QKeySequence::Back, this);
    connect(back, &QShortcut::activated, this, [this] { navigateBack(); });
    // The mouse's back button: most widgets take every press, so it is
    // caught before them.
    qApp->installEventFilter(this);
    installInputRules();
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

QCoro::Task<> TwlApp::startAfter(std::function<QCoro::Task<>()> prepare, bool screensWait)
{
    QPointer<TwlApp> self(this);
    prepare_ = prepare;
    screensWait_ = screensWait;
    auto* loading = new QWidget;
    loading->setObjectName(QStringLiteral("LoadingView"));
    auto* layout = new QVBoxLayout(loading);
    layout->addWidget(new Spinner, 0, Qt::AlignCenter);
    setPage(loading);
    openAtFittedSize();
    show();
    try {
        QCoro::Task<> prepared = prepare();
        // The books open while the preparation waits on the secure store
        // and the fonts register; openBooks shows a failure.
        try {
            LocalDb::instance().db();
        } catch (...) {
        }
        if (!screensWait) {
            // A turn of the event loop first: the secure store's request
            // that `prepare` queued starts in it, while the fonts register.
            const std::chrono::milliseconds none{0};
            QCoro::Task<> turn = QCoro::sleepFor(none);
            co_await std::move(turn);
            if (self)
                openBooks();
        }
        co_await std::move(prepared);
    } catch (...) {
        qCWarning(twl::log::seed).noquote()
            << "account-bundle seeding failed:" << describeException(std::current_exception());
    }
    if (!self)
        co_return;
    if (screensWait)
        openBooks();
}

void TwlApp::openBooks()
{
    const QString title = QStringLiteral("Tarnwell cannot open your books");
    setThemeOnce();
    try {
        LocalDb::instance().db();
    } catch (const DataFileError& error) {
        setPage(new StartupErrorView({title, error.path(), error.happened(), error.todo(), QStringLiteral("Try Again")},
                                     [this] { startAfter(prepare_, screensWait_); }));
        return;
    } catch (const std::exception& error) {
        setPage(new StartupErrorView({title, LocalDb::databasePath(), QString::fromUtf8(error.what()),
                                      QStringLiteral("Start Tarnwell again."), QStringLiteral("Try Again")},
                                     [this] { startAfter(prepare_, screensWait_); }));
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
