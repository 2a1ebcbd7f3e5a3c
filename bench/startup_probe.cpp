// Linked into the programs whose start-up is measured: once the first page
// has been painted the process ends, so its run time is the time from process
// start to the painted page (in the application, the routed page that
// follows its loading view; in the minimal program, its window). With
// TWL_BENCH_OPEN_SALES set to a
// business id, the application first signs that business in and builds and
// paints its sales history screen.
// With TWL_BENCH_EXPORT_SALES set to a business id, it reads that business's
// all-time sales report and, with TWL_BENCH_EXPORT_WRITE=1, also writes its
// workbook and builds its PDF (the peak memory of an all-time export against
// that of the read alone).
// With TWL_BENCH_PEAK_FILE set, the process writes its peak resident memory
// (VmHWM, in kB) to that file before it ends: the rusage of a forked child
// would also count the memory of the parent that forked it.

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QRegularExpression>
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
#if __has_include("screens/reports/services/export_service.h")
#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/documents_folder.h"
#include "screens/reports/screens/sales_report_logic.h"
#include "screens/reports/services/export_service.h"
#define TWL_BENCH_HAS_REPORT_EXPORT 1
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

#ifdef TWL_BENCH_HAS_REPORT_EXPORT
// The all-time sales report of `business`, and with `write` its workbook and
// PDF as an export makes them.
void exportSales(const QString& business, bool write)
{
    using namespace twl::reports;
    const twl::Rows lines = sales::query(twl::LocalDb::instance().db(), {business, DateRange::allTime()});
    if (!write)
        return;
    ReportExport report = sales::exportOf(lines, DateRange::allTime());
    report.rows = report.allRows();
    report.makeRows = nullptr;
    ExportService::instance().writeWorkbook(
        twl::AppServices::documentsFolder().filePath(QStringLiteral("bench_export.xlsx")), report);
    ExportService::instance().buildPdf(report);
}
#endif

// Whether `widget` belongs to the page whose paint ends the start-up.
bool isFirstPage(QWidget* widget)
{
#ifdef TWL_BENCH_APP
    auto* app = qobject_cast<twl::TwlApp*>(widget->window());
    QWidget* page = app ? app->page() : nullptr;
    return page && page->objectName() != QLatin1String("LoadingView") && (page == widget || page->isAncestorOf(widget));
#else
    return widget->isWindow();
#endif
}

void finish()
{
    writePeakMemory();
    std::fflush(nullptr);
    std::_Exit(0);
}

class FirstShow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        const bool probing = !qEnvironmentVariableIsEmpty("TWL_BENCH_OPEN_SALES")
            || !qEnvironmentVariableIsEmpty("TWL_BENCH_EXPORT_SALES");
        if (!probing && event->type() == QEvent::Paint && !painted_ && isFirstPage(static_cast<QWidget*>(watched))) {
            painted_ = true;
            QTimer::singleShot(0, &finish); // once this paint has ended
            return false;
        }
        if (probing && event->type() == QEvent::Show && static_cast<QWidget*>(watched)->isWindow()) {
#ifdef TWL_BENCH_HAS_SALES_HISTORY
            const QByteArray business = qgetenv("TWL_BENCH_OPEN_SALES");
            if (!business.isEmpty())
                openSalesHistory(QString::fromUtf8(business), static_cast<QWidget*>(watched));
#endif
#ifdef TWL_BENCH_HAS_REPORT_EXPORT
            const QByteArray exported = qgetenv("TWL_BENCH_EXPORT_SALES");
            if (!exported.isEmpty())
                exportSales(QString::fromUtf8(exported), qgetenv("TWL_BENCH_EXPORT_WRITE") == "1");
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
