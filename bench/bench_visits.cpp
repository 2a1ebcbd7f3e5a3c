// First visits of the screens that read much, measured as the UI stall a
// user feels while they load. See bench_visits.h.

#include "bench_visits.h"

#include "stall_probe.h"
#include "support/session_fixture.h"

#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/state/business_rows.h"
#include "providers/account_dashboard_provider.h"
#include "providers/auth_provider.h"
#include "screens/dashboard/account_dashboard_screen.h"
#include "screens/payments/payments_logic.h"
#include "screens/payments/payments_screen.h"
#include "screens/stock/stock_adjustment_screen.h"
#include "screens/suppliers/supplier_detail.h"
#include "widgets/sheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollBar>
#include <QTabBar>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace twl::bench {

namespace {

// Every host window is this size.
const QSize kWindow(1100, 820);

// The application's connection opened afresh: its cache and statements cold,
// no warm reader connection.
void coldDatabase()
{
    // db() right after close() opens the connection again, from cold.
    LocalDb::instance().close();
    LocalDb::instance().db();
}

// stallMs is the longest stall the probe saw; contentMs is the time from the start until the
// content is painted.
struct Visit {
    double stallMs = 0;
    double contentMs = 0;
};

// Runs `visit` `runs` times, each on a cold database, and reports the worst
// stall (against `goalMs`) and the median time to content.
void reportVisits(const char* name, int runs, double goalMs, const std::function<Visit()>& visit)
{
    double worst = 0;
    std::vector<double> content;
    for (int i = 0; i < runs; ++i) {
        // Every run starts on a freshly opened connection, not only the first.
        coldDatabase();
        const Visit v = visit();
        worst = std::max(worst, v.stallMs);
        content.push_back(v.contentMs);
        turnFor(20);
    }
    // content[size / 2] is the upper middle value for an even count: of 4 sorted values, index 2
    // is used. This needs at least one run.
    std::sort(content.begin(), content.end());
    reportStall(name, worst, goalMs);
    std::printf("# %s: content in %.1f ms (median)\n", name, content[content.size() / 2]);
    std::fflush(stdout);
}

// The host is shown and painted before any timing starts, so its own first paint is not counted.
std::unique_ptr<QWidget> window()
{
    auto w = std::make_unique<QWidget>();
    w->resize(kWindow);
    w->show();
    w->grab();
    return w;
}

// ---- supplier_detail -------------------------------------------------------

bool detailShown(QWidget* top)
{
    // The detail counts as shown once the balance label exists, has text and is visible relative
    // to `top`.
    const QLabel* balance = top->findChild<QLabel*>(QStringLiteral("SupplierBalance"));
    return balance && !balance->text().isEmpty() && balance->isVisibleTo(top);
}

void benchSupplierDetail(const QString& business, int runs)
{
    const Row supplier = LocalDb::instance().db().queryOne(
        "SELECT s.* FROM suppliers s WHERE s.business_id=? AND s.is_deleted=0 "
        "ORDER BY (SELECT COUNT(*) FROM purchases p WHERE p.supplier_id=s.id) DESC LIMIT 1",
        {business});
    // A business with no live supplier reports neither figure.
    if (supplier.isEmpty())
        return;
    const qint64 purchases = LocalDb::instance()
                                 .db()
                                 .scalar("SELECT COUNT(*) FROM purchases WHERE supplier_id=?", {supplier.text("id")})
                                 .toLongLong();
    std::printf("# supplier_detail: %lld purchases\n", static_cast<long long>(purchases));

    // Kept across runs, so the write line reports the worst of them.
    double writeStall = 0;
    reportVisits("supplier_detail", runs, 50, [&] {
        std::unique_ptr<QWidget> w = window();
        Visit v;
        StallProbe probe;
        QElapsedTimer clock;
        clock.start();
        Sheet* sheet = openSupplierDetail(w.get(), supplier, [] {});
        turnUntil([&] { return detailShown(sheet); }, 30000, "the supplier detail");
        w->grab();
        v.contentMs = clock.nsecsElapsed() / 1e6;
        // The open's stall is taken before the write below, which has a probe of its own.
        v.stallMs = probe.longestMs();

        // A counted write while it is open: what it shows is read again.
        QWidget* detail = sheet->findChild<QWidget*>(QStringLiteral("SupplierDetail"));
        const QVariant loads = detail ? detail->property("historyLoads") : QVariant();
        StallProbe writeProbe;
        // A change is announced without writing anything, and the detail is given 200 ms. If it
        // has a `historyLoads` property, the wait also needs one more history read.
        dbChangeProvider().notify();
        turnFor(200);
        if (loads.isValid())
            turnUntil([&] { return detail->property("historyLoads").toInt() > loads.toInt(); }, 30000,
                      "the supplier detail's reload");
        w->grab();
        writeStall = std::max(writeStall, writeProbe.longestMs());
        sheet->done();
        return v;
    });
    reportStall("supplier_detail_write", writeStall);
}

// ---- dashboard_first_visit ---------------------------------------------------

void benchDashboardVisit(int runs)
{
    reportVisits("dashboard_first_visit", runs, 100, [&] {
        resetAll(); // a first visit: no figures kept from an earlier one
        UserSession session;
        session.id = QStringLiteral("bench-user");
        session.accountId = QStringLiteral("bench-account");
        session.username = QStringLiteral("bench");
        session.role = QStringLiteral("Admin");
        // The session is made up and names no business, with the account dashboard as its only
        // reader.
        authProvider().set(AuthState{session});
        std::unique_ptr<QWidget> w = window();
        Visit v;
        StallProbe probe;
        QElapsedTimer clock;
        clock.start();
        // The screen is parented to `w`, so it goes with `w` at the end of the run.
        auto* screen = new AccountDashboardScreen(w.get());
        screen->resize(kWindow);
        screen->show();
        turnUntil([] { return accountDashboardProvider().state().hasData(); }, 30000, "the dashboard");
        QCoreApplication::processEvents();
        w->grab();
        v.contentMs = clock.nsecsElapsed() / 1e6;
        v.stallMs = probe.longestMs();
        return v;
    });
    resetAll();
}

// ---- payments_first_visit ------------------------------------------------------

void benchPaymentsVisit(const QString& business, int runs)
{
    reportVisits("payments_first_visit", runs, 100, [&] {
        resetAll();
        signInForTest(business, QStringLiteral("Bench Shop"), QStringLiteral("Admin"));
        std::unique_ptr<QWidget> w = window();
        Visit v;
        StallProbe probe;
        QElapsedTimer clock;
        clock.start();
        auto* screen = new PaymentsScreen(QStringLiteral("customer"), w.get());
        // Builds a condition for each tab: that party's list has at least one entry.
        const auto shows = [screen](payments::PartyKind kind) {
            return [screen, kind] { return screen->partyList(kind)->list()->count() > 0; };
        };
        screen->resize(kWindow);
        screen->show();
        turnUntil(shows(payments::PartyKind::customer), 30000, "the customers tab");
        w->grab();
        // Content is timed on the customers tab alone, but the stall also covers the switch to
        // suppliers and their load.
        v.contentMs = clock.nsecsElapsed() / 1e6;
        screen->tabBar()->setCurrentIndex(1);
        turnUntil(shows(payments::PartyKind::supplier), 30000, "the suppliers tab");
        w->grab();
        v.stallMs = probe.longestMs();
        return v;
    });
    signOutForTest();
    resetAll();
}

// ---- stock_adjust_scroll -------------------------------------------------------

void benchStockScroll(const QString& business, int runs)
{
    int shown = 0;
    reportVisits("stock_adjust_scroll", runs, 50, [&] {
        resetAll();
        signInForTest(business, QStringLiteral("Bench Shop"), QStringLiteral("Admin"));
        std::unique_ptr<QWidget> w = window();
        auto* screen = new StockAdjustmentScreen(w.get());
        screen->resize(kWindow);
        screen->show();
        turnUntil([&] { return screen->list()->count() > 0; }, 30000, "the stock list");
        w->grab();
        Visit v;
        StallProbe probe;
        QElapsedTimer clock;
        clock.start();
        // Dragged to the end again whenever a window arrives, as a user
        // holding End would.
        QScrollBar* bar = screen->list()->verticalScrollBar();
        // `settled` counts checks in a row that find nothing more to load. One that finds more
        // resets it to 0, so the wait ends after four in a row with the list dragged to its end.
        int settled = 0;
        turnUntil(
            [&] {
                bar->setValue(bar->maximum());
                settled = screen->hasMore() ? 0 : settled + 1;
                return settled > 3;
            },
            120000, "the end of the stock list");
        w->grab();
        v.contentMs = clock.nsecsElapsed() / 1e6;
        v.stallMs = probe.longestMs();
        // The count of the last run is printed after the runs.
        shown = screen->list()->count();
        return v;
    });
    std::printf("# stock_adjust_scroll: %d batches\n", shown);
    signOutForTest();
    resetAll();
}

} // namespace

void benchVisits(const GeneratedShop& shop, int runs)
{
    const QString business = shop.businessIds.first();
    // Visits are half the runs, with a floor of 3: 10 runs give 5. The stock scroll is capped at 3
    // visits.
    const int visits = std::max(3, runs / 2);
    // Only the supplier detail runs under this session. The other visits reset the state and set
    // up their own session.
    signInForTest(business, QStringLiteral("Bench Shop"), QStringLiteral("Admin"));
    benchSupplierDetail(business, visits);
    signOutForTest();
    resetAll();
    benchDashboardVisit(visits);
    benchPaymentsVisit(business, visits);
    benchStockScroll(business, std::min(visits, 3));
}

} // namespace twl::bench
