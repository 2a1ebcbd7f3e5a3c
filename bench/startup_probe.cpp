// Linked into the programs whose start-up is measured: once the first page
// has been painted the process ends, so its run time is the time from process
// start to the painted page (in the application, the routed page that
// follows its loading view; in the minimal program, its window). With
// TWL_BENCH_HOME set, the application's first page must be the business home
// with its figures (a restored session): any other page, or the figures'
// error, ends the process with a failure. With TWL_BENCH_OPEN_SALES set to a
// business id, the application first signs that business in and builds and
// paints its sales history screen.
// With TWL_BENCH_PEAK_FILE set, the process writes its peak resident memory
// (VmHWM, in kB) to that file before it ends: the rusage of a forked child
// would also count the memory of the parent that forked it.

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#ifdef TWL_BENCH_APP
#include "app/twl_app.h"
#if __has_include("screens/sales/sales_screen.h")
#include "providers/auth_provider.h"
#include "screens/sales/sales_screen.h"
#define TWL_BENCH_HAS_SALES_HISTORY 1
#endif
#endif

namespace {

void writePeakMemory()
{
    const QString target = qEnvironmentVariable("TWL_BENCH_PEAK_FILE");
    if (target.isEmpty())
        return;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return;
    const QRegularExpressionMatch peak =
        QRegularExpression(QStringLiteral("VmHWM:\\s*(\\d+)")).match(QString::fromLatin1(status.readAll()));
    QFile out(target);
    if (peak.hasMatch() && out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(peak.captured(1).toLatin1());
}

#ifdef TWL_BENCH_HAS_SALES_HISTORY
// The sales history of `business` as an "Admin" of it sees it, painted once
// inside `window`.
void openSalesHistory(const QString& business, QWidget* window)
{
    twl::UserSession session;
    session.id = QStringLiteral("bench-user");
    session.businessId = business;
    session.businessName = QStringLiteral("Bench Shop");
    session.username = QStringLiteral("bench");
    session.role = QStringLiteral("Admin");
    twl::authProvider().set(twl::AuthState{session});
    auto* screen = new twl::SalesScreen(window);
    screen->resize(window->size().expandedTo(QSize(1100, 820)));
    screen->show();
    screen->grab();
}
#endif

void finish(int code = 0)
{
    writePeakMemory();
    std::fflush(nullptr);
    std::_Exit(code);
}

// Whether `widget` belongs to the page whose paint ends the start-up: the
// page the router shows (not its empty view while a route resolves).
bool isFirstPage(QWidget* widget)
{
#ifdef TWL_BENCH_APP
    auto* app = qobject_cast<twl::TwlApp*>(widget->window());
    auto* view = app ? qobject_cast<QStackedWidget*>(app->page()) : nullptr;
    QWidget* page = view ? view->currentWidget() : nullptr;
    if (!page || (page != widget && !page->isAncestorOf(widget)))
        return false;
    if (qEnvironmentVariableIsEmpty("TWL_BENCH_HOME"))
        return true;
    if (page->objectName() != QLatin1String("BusinessHomeScreen")) {
        std::fprintf(stderr, "start-up showed %s, not the business home\n", qPrintable(page->objectName()));
        finish(2);
    }
    if (page->findChild<QWidget*>(QStringLiteral("statsError"))) {
        std::fprintf(stderr, "the business home showed an error in place of its figures\n");
        finish(3);
    }
    return page->findChild<QWidget*>(QStringLiteral("figure:Today's Sales")) != nullptr;
#else
    return widget->isWindow();
#endif
}

class FirstShow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        const bool probing = !qEnvironmentVariableIsEmpty("TWL_BENCH_OPEN_SALES");
        if (!probing && event->type() == QEvent::Paint && !painted_ && isFirstPage(static_cast<QWidget*>(watched))) {
            painted_ = true;
            QTimer::singleShot(0, [] { finish(); }); // once this paint has ended
            return false;
        }
        if (probing && event->type() == QEvent::Show && static_cast<QWidget*>(watched)->isWindow()) {
#ifdef TWL_BENCH_HAS_SALES_HISTORY
            const QByteArray business = qgetenv("TWL_BENCH_OPEN_SALES");
            if (!business.isEmpty())
                openSalesHistory(QString::fromUtf8(business), static_cast<QWidget*>(watched));
#endif
            finish();
        }
        return false;
    }

private:
    bool painted_ = false;
};

void installProbe()
{
    QCoreApplication::instance()->installEventFilter(new FirstShow(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
