// The stalls of one window used as a shop uses it. See bench_stalls.h.

#include "bench_stalls.h"

#include "stall_probe.h"
#include "support/session_fixture.h"
#include "support/task_wait.h"

#include "app/routes.h"
#include "app/twl_app.h"
#include "core/database/local_db.h"
#include "core/repositories/sale_repository.h"
#include "core/security/secure_storage.h"
#include "core/state/business_rows.h"
#include "providers/auth_provider.h"
#include "screens/customers/customer_detail.h"
#include "screens/dashboard/business_home_screen.h"
#include "screens/payments/payments_logic.h"
#include "screens/reports/screens/inventory_report_screen.h"
#include "widgets/router/router_provider.h"
#include "widgets/search_field.h"
#include "widgets/sheet.h"
#include "widgets/theme/app_theme.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace twl::bench {

namespace {

// Until no provider reads or waits to, and a little more for what their
// answers start (renders, the reads of a detail).
void settle(QWidget* window)
{
    // Waits, for up to 60 s, until no provider is reading or waiting to read.
    turnUntil([] { return busyProviderCount() == 0; }, 60000, "the providers");
    // An extra 50 ms covers the work the providers' answers start, such as renders and a detail's
    // reads.
    turnFor(50);
    // The grab flushes any pending paint, so the paint falls inside the settle rather than after
    // it.
    window->grab();
}

// Holds the ids and the one-line sale that every run uses, picked once before the runs.
struct Shop {
    QString business, user, customer;
    Row busiest; // the customer with the most sales
    QList<SaleLineItem> items;
};

Shop pickShop(const GeneratedShop& generated)
{
    Shop shop;
    // The first generated business, user and customer are used, so each of those lists needs at
    // least one entry.
    shop.business = generated.businessIds.first();
    shop.user = generated.userIds.first();
    shop.customer = generated.customerIds.first();
    SqlDb& db = LocalDb::instance().db();
    // Picks the live customer with the most sales by counting them in a correlated subquery; ties
    // go to whichever row SQLite returns first.
    shop.busiest = db.queryOne("SELECT c.* FROM customers c WHERE c.business_id=? AND c.is_deleted=0 "
                               "ORDER BY (SELECT COUNT(*) FROM sales s WHERE s.customer_id=c.id) DESC LIMIT 1",
                               {shop.business});
    // Picks a live batch with at least 200 base units on hand, ahead of the one-piece sales every
    // run records. The join finds its product's base unit, so the line is sold in that unit.
    const Row batch = db.queryOne("SELECT b.id, b.batch_number, b.cost_per_base_unit, u.id AS unit FROM batches b "
                                  "JOIN product_units u ON u.product_id = b.product_id AND u.is_base_unit = 1 "
                                  "WHERE b.business_id = ? AND b.is_deleted = 0 AND b.current_qty_base_unit >= 200 "
                                  "ORDER BY b.id LIMIT 1",
                                  {shop.business});
    // A single line: one piece at a selling price of 10, costed at the batch's cost per base unit.
    SaleLineItem item;
    item.batchId = batch.text("id");
    item.batchNumber = batch.text("batch_number");
    item.productName = QStringLiteral("Bench product");
    item.costPerBaseUnit = batch.real("cost_per_base_unit");
    item.productUnitId = batch.text("unit");
    item.unitName = QStringLiteral("Piece");
    item.qty = 1;
    item.sellingPrice = 10;
    shop.items.append(item);
    return shop;
}

void recordSale(const Shop& shop, const QString& customer)
{
    const Result<QString> sold =
        SaleRepository::instance().createSale(shop.business, customer, shop.items, "Cash", std::nullopt, 10, shop.user);
    // If the sale is refused, the repository's error text is thrown, which ends the bench.
    if (!sold)
        throw std::runtime_error(sold.errorText().toStdString());
}

void recordPayment(const Shop& shop)
{
    // The customer row is read fresh from the database at the moment of payment.
    const Row customer = LocalDb::instance().db().queryOne("SELECT * FROM customers WHERE id=?", {shop.customer});
    // The payment needs a signed-in session, because it dereferences the session provider's value.
    const payments::PaymentResult paid = payments::recordPayment(payments::PartyKind::customer, customer, shop.business,
                                                                 {"1", "Cash", {}}, *sessionProvider().value());
    if (!paid)
        throw std::runtime_error("the payment was refused");
}

// The window signed in to the shop, on its business home.
class ShopWindow {
public:
    // The order matters here. State is reset, storage is marked set up and the routes are
    // installed before the app window exists. The window follows the router before the sign-in.
    // Construction ends only once the business home is the current page and has settled.
    explicit ShopWindow(const QString& business)
    {
        resetAll();
        waitTask(SecureStorage::instance().markSetUp());
        installAppRoutes();
        window_ = std::make_unique<TwlApp>();
        window_->resize(1100, 820);
        window_->followRouter();
        signInForTest(business, QStringLiteral("Bench Shop"), QStringLiteral("Admin"));
        window_->show();
        settle(window_.get());
        turnUntil([this] { return qobject_cast<BusinessHomeScreen*>(router().currentPage()) != nullptr; }, 60000,
                  "the business home");
        settle(window_.get());
    }
    // The window is destroyed first, then the session is signed out, and then pending events run
    // before the state is reset.
    ~ShopWindow()
    {
        window_.reset();
        signOutForTest();
        QCoreApplication::processEvents();
        resetAll();
    }

    AppRouter& router() { return routerProvider().router(); }
    QWidget* window() { return window_.get(); }
    // Each push and back waits for the reads they start, so one step's loading does not overlap
    // the next.
    void push(const QString& path)
    {
        router().push(path);
        settle(window_.get());
    }
    void back()
    {
        router().back();
        settle(window_.get());
    }

private:
    std::unique_ptr<TwlApp> window_;
};

// Keeps the largest result over `runs` calls, starting from 0.
double worstOf(int runs, const std::function<double()>& run)
{
    double worst = 0;
    for (int i = 0; i < runs; ++i)
        worst = std::max(worst, run());
    return worst;
}

} // namespace

void benchStalls(const GeneratedShop& generated, int runs)
{
    AppTheme::apply(*qApp);
    const Shop shop = pickShop(generated);
    // The stall runs are halved, with a floor of 3: 10 gives 5, and 4 gives 3.
    runs = std::max(3, runs / 2);

    // Each run builds a fresh window. The probe starts only after the visits, so it measures the
    // sale, the payment and the reads they cause.
    reportStall("write_after_visits", worstOf(runs, [&] {
                    ShopWindow w(shop.business);
                    for (const char* path : {"/customers", "/suppliers", "/sales"}) {
                        w.push(QString::fromLatin1(path));
                        w.back();
                    }
                    w.push(QStringLiteral("/sales"));
                    StallProbe probe;
                    recordSale(shop, shop.customer);
                    recordPayment(shop);
                    settle(w.window());
                    return probe.longestMs();
                }));

    reportStall("home_visit", worstOf(runs, [&] {
                    ShopWindow w(shop.business);
                    w.push(QStringLiteral("/customers"));
                    // The sale is recorded and settled on the customers screen before the probe
                    // starts, so the stall measured is the return home and its reload.
                    recordSale(shop, shop.customer);
                    settle(w.window());
                    StallProbe probe;
                    w.back();
                    auto* home = qobject_cast<BusinessHomeScreen*>(w.router().currentPage());
                    if (!home)
                        throw std::runtime_error("not back on the business home");
                    // Waits for the home's figures to finish reloading before the final settle.
                    turnUntil([home] { return !home->stats().isReloading(); }, 60000, "the home's figures");
                    settle(w.window());
                    return probe.longestMs();
                }));

    // The busiest customer's sale count is printed as context for the figure that follows.
    const qint64 sales = LocalDb::instance()
                             .db()
                             .scalar("SELECT COUNT(*) FROM sales WHERE customer_id=?", {shop.busiest.text("id")})
                             .toLongLong();
    std::printf("# customer_detail_write: %lld sales\n", static_cast<long long>(sales));
    reportStall("customer_detail_write", worstOf(runs, [&] {
                    ShopWindow w(shop.business);
                    w.push(QStringLiteral("/customers"));
                    Sheet* sheet = openCustomerDetail(w.router().currentPage(), shop.busiest, [] {});
                    QWidget* detail = sheet->findChild<QWidget*>(QStringLiteral("CustomerDetail"));
                    // `historyLoads` counts the detail's history reads. The first wait needs the
                    // first read to have finished.
                    const auto loads = [detail] { return detail ? detail->property("historyLoads").toInt() : 1; };
                    turnUntil([&] { return loads() > 0; }, 60000, "the customer's detail");
                    settle(w.window());
                    // `before` is taken after the settle, so the wait below passes only on a
                    // reload that comes after the sale.
                    const int before = loads();
                    StallProbe probe;
                    recordSale(shop, shop.busiest.text("id"));
                    turnUntil([&] { return loads() > before; }, 60000, "the detail's reload");
                    settle(w.window());
                    // The stall is read before the sheet closes, so closing it is not counted.
                    const double stall = probe.longestMs();
                    sheet->done();
                    return stall;
                }));

    // This lives outside the runs, so the last run's batch count is left for the line printed
    // after them.
    qsizetype batches = 0;
    reportStall(
        "inventory_keystroke", worstOf(runs, [&] {
            ShopWindow w(shop.business);
            w.push(QStringLiteral("/reports/inventory"));
            // The report may be a child of the current page or the page itself; both are tried.
            auto* screen = w.router().currentPage()->findChild<reports::InventoryReportScreen*>();
            if (!screen)
                screen = qobject_cast<reports::InventoryReportScreen*>(w.router().currentPage());
            if (!screen)
                throw std::runtime_error("no inventory report");
            turnUntil([screen] { return screen->isLoaded() && screen->isSettled(); }, 60000, "the inventory report");
            settle(w.window());
            batches = screen->listedRows().size();
            StallProbe probe;
            // "1" keeps about half the batches: the most work a keystroke gives.
            screen->filterBar()->searchField()->insert(QStringLiteral("1"));
            // Waits until the report has settled with "1" as its shown search, so the stall covers
            // the filtered listing.
            turnUntil([screen] { return screen->isSettled() && screen->shownSearch() == "1"; }, 60000, "the search");
            settle(w.window());
            return probe.longestMs();
        }));
    std::printf("# inventory_keystroke: %lld batches\n", static_cast<long long>(batches));
    std::fflush(stdout);
}

} // namespace twl::bench
