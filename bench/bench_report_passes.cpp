// The customers, suppliers, inventory and purchases reports against their
// one-pass floors. Each floor is the least work that gives the report's
// numbers, written plainly: its rows stepped once through SQLite's C API
// and summed in C++ hash maps (the customers' and suppliers' documents party
// by party through the documents' covering index, the inventory's sold
// quantities from the kept sums per batch, the purchases' lines once
// with the joins that decide which lines are listed). A `#` line after each
// figure gives a checksum of both sides' figures (the same when both gave
// the same numbers), the rows and how far the process's resident memory
// rose while ours read them.

#include "bench_report_passes.h"

#include "process_memory.h"

#include "core/database/local_db.h"
#include "core/database/schema.h"
#include "core/database/sql_db.h"
#include "core/services/balances.h"
#include "core/services/open_items.h"
#include "screens/reports/report_windows.h"
#include "screens/reports/screens/customers_report_logic.h"
#include "screens/reports/screens/inventory_report_logic.h"
#include "screens/reports/screens/inventory_report_screen.h"
#include "screens/reports/screens/purchases_report_logic.h"
#include "screens/reports/screens/suppliers_report_logic.h"
#include "screens/reports/widgets/report_list_view.h"
#include "screens/reports/widgets/report_rows_model.h"
#include "screens/reports/widgets/top_five_strip.h"
#include "support/session_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace twl::bench {

namespace {

using namespace twl::reports;

// A statement of the floor, its first parameter bound to the business.
class Raw {
public:
    Raw(sqlite3* db, const char* sql, const QByteArray& business)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_bind_text(statement_, 1, business.constData(), int(business.size()), SQLITE_TRANSIENT);
    }
    ~Raw() { sqlite3_finalize(statement_); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    // Ready to run again, its first parameter bound to `text`.
    void again(const QByteArray& text)
    {
        sqlite3_reset(statement_);
        bindText(1, text);
    }
    void bindText(int index, const QByteArray& text)
    {
        sqlite3_bind_text(statement_, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    bool step() { return sqlite3_step(statement_) == SQLITE_ROW; }
    std::string_view text(int c) const
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, c));
        return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(statement_, c))) : std::string_view();
    }
    bool isNull(int c) const { return sqlite3_column_type(statement_, c) == SQLITE_NULL; }
    double real(int c) const { return sqlite3_column_double(statement_, c); }
    qint64 integer(int c) const { return sqlite3_column_int64(statement_, c); }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// The plain SQL of one kind of party's floor (?1: the business).
struct PartyFloorSql {
    const char* documents; // party, of the business (0/1), date, total, amount paid
    const char* charged;   // party, amount; null: the documents' totals
    const char* payments;  // party, amount
    const char* parties;   // id, name, phone, since
};

const PartyFloorSql kCustomersFloor{
    "SELECT customer_id, business_id = ?1, sale_date, total_amount, amount_paid FROM sales "
    "WHERE customer_id IN (SELECT id FROM customers WHERE business_id = ?1) AND is_deleted = 0",
    nullptr,
    "SELECT customer_id, amount FROM customer_payments "
    "WHERE customer_id IN (SELECT id FROM customers WHERE business_id = ?1) AND is_deleted = 0",
    "SELECT id, name, phone, created_at FROM customers WHERE business_id = ?1 AND is_deleted = 0"};

const PartyFloorSql kSuppliersFloor{
    "SELECT supplier_id, business_id = ?1, purchase_date, total_amount, amount_paid FROM purchases "
    "WHERE supplier_id IN (SELECT id FROM suppliers WHERE business_id = ?1) AND is_deleted = 0",
    "SELECT pu.supplier_id, pi.line_total FROM purchases pu JOIN purchase_items pi ON pi.purchase_id = pu.id "
    "WHERE pu.supplier_id IN (SELECT id FROM suppliers WHERE business_id = ?1) AND pu.is_deleted = 0 "
    "AND pi.is_deleted = 0",
    "SELECT supplier_id, amount FROM supplier_payments "
    "WHERE supplier_id IN (SELECT id FROM suppliers WHERE business_id = ?1) AND is_deleted = 0",
    "SELECT id, name, phone, created_at FROM suppliers WHERE business_id = ?1 AND is_deleted = 0"};

// The all-time customers or suppliers report by the floor: the sum of the
// listed totals, balances and counts.
double partiesFloor(sqlite3* db, const QByteArray& business, const PartyFloorSql& sql)
{
    struct Sums {
        double total = 0, charged = 0, payments = 0;
        qint64 count = 0;
        std::string last;
    };
    std::unordered_map<std::string, Sums> of;
    {
        Raw documents(db, sql.documents, business);
        while (documents.step()) {
            Sums& sums = of[std::string(documents.text(0))];
            const double total = documents.real(3);
            sums.charged += total;
            if (documents.integer(1)) {
                sums.total += total;
                ++sums.count;
                if (!documents.isNull(2) && documents.text(2) > sums.last)
                    sums.last = documents.text(2);
            }
        }
    }
    if (sql.charged) {
        for (auto& [party, sums] : of)
            sums.charged = 0;
        Raw charged(db, sql.charged, business);
        while (charged.step())
            of[std::string(charged.text(0))].charged += charged.real(1);
    }
    {
        Raw payments(db, sql.payments, business);
        while (payments.step())
            of[std::string(payments.text(0))].payments += payments.real(1);
    }
    struct Listed {
        std::string name;
        double total, balance;
        qint64 count;
    };
    std::vector<Listed> listed;
    Raw parties(db, sql.parties, business);
    while (parties.step()) {
        const auto found = of.find(std::string(parties.text(0)));
        const Sums sums = found == of.end() ? Sums{} : found->second;
        const double difference = sums.charged - sums.payments;
        listed.push_back(
            {std::string(parties.text(1)), sums.total, difference > kSettledTolerance ? difference : 0, sums.count});
    }
    std::sort(listed.begin(), listed.end(),
              [](const Listed& a, const Listed& b) { return a.total != b.total ? a.total > b.total : a.name < b.name; });
    double checksum = 0;
    for (const Listed& party : listed)
        checksum += party.total + party.balance + double(party.count);
    return checksum;
}

double partiesChecksum(const Rows& rows, const PartyReportKind& kind)
{
    double checksum = 0;
    for (const Row& party : rows)
        checksum += party.real(kind.totalColumn) + party.real(QStringLiteral("balance_owed"))
            + double(party.integer(kind.countColumn));
    return checksum;
}

// The inventory by the floor: the sum of the sold quantities and stock
// values, what each batch sold read from the kept sums per batch (the
// summary read; the lines are not read), each of the business's purchases'
// newest line by one step into the index of the lines by purchase and date.
double inventoryFloor(sqlite3* db, const QByteArray& business)
{
    struct Batch {
        std::string product, unit, number, purchase;
        double stock, initial, cost, batchCost, sold = 0;
        qint64 rowid;
        std::string lastSold;
    };
    std::unordered_map<std::string, std::pair<std::string, std::string>> products;
    {
        Raw rows(db, "SELECT id, name, base_unit_name FROM products WHERE business_id = ?1", business);
        while (rows.step())
            products.emplace(std::string(rows.text(0)),
                             std::pair{std::string(rows.text(1)), std::string(rows.text(2))});
    }
    std::vector<Batch> batches;
    std::unordered_map<std::string, std::size_t> indexOf;
    {
        Raw rows(db,
                 "SELECT id, product_id, batch_number, current_qty_base_unit, initial_qty_base_unit, "
                 "cost_per_base_unit, total_batch_cost, purchase_id, rowid FROM batches "
                 "WHERE business_id = ?1 AND is_deleted = 0",
                 business);
        while (rows.step()) {
            const auto product = products.find(std::string(rows.text(1)));
            if (product == products.end())
                continue;
            indexOf.emplace(std::string(rows.text(0)), batches.size());
            batches.push_back({product->second.first,
                               product->second.second,
                               std::string(rows.text(2)),
                               std::string(rows.text(7)),
                               rows.real(3),
                               rows.real(4),
                               rows.real(5),
                               rows.real(6),
                               0,
                               rows.integer(8),
                               {}});
        }
    }
    std::unordered_map<std::string, std::string> lastPurchased;
    {
        Raw rows(db,
                 "SELECT p.id, (SELECT MAX(created_at) FROM purchase_items WHERE purchase_id = p.id) "
                 "FROM purchases p WHERE p.business_id = ?1",
                 business);
        while (rows.step())
            lastPurchased.emplace(std::string(rows.text(0)), std::string(rows.text(1)));
    }
    {
        Raw sums(db, "SELECT batch_id, qty, last_sale FROM sale_batch_sums WHERE business_id = ?1 AND lines > 0",
                 business);
        std::string key;
        while (sums.step()) {
            key.assign(sums.text(0));
            const auto found = indexOf.find(key);
            if (found == indexOf.end())
                continue;
            Batch& batch = batches[found->second];
            batch.sold = sums.real(1);
            batch.lastSold.assign(sums.text(2));
        }
    }
    std::sort(batches.begin(), batches.end(), [](const Batch& a, const Batch& b) {
        if (a.sold != b.sold)
            return a.sold > b.sold;
        if (a.stock != b.stock)
            return a.stock < b.stock;
        return a.cost != b.cost ? a.cost < b.cost : a.rowid < b.rowid;
    });
    double checksum = 0;
    for (const Batch& batch : batches) {
        const auto found = lastPurchased.find(batch.purchase);
        checksum += batch.sold + batch.stock * batch.cost
            + (found == lastPurchased.end() || found->second.empty() ? 0 : 1) + (batch.lastSold.empty() ? 0 : 1);
    }
    return checksum;
}

// The inventory's opening by the floor: each live batch's stock through the
// index of the business's stock by product (counted when its product is
// there), and the best sellers through the kept sums' index with their
// batches, products and purchases' newest lines, until `count` are found with
// every batch that sold as much as the last; the checksum of the summary and
// those rows (not put in order: the screen's side does that).
double inventoryOpeningFloor(sqlite3* db, const QByteArray& business, int count)
{
    double checksum = 0;
    {
        Raw rows(db,
                 "SELECT product_id, current_qty_base_unit, current_qty_base_unit * cost_per_base_unit "
                 "FROM batches WHERE business_id = ?1 AND is_deleted = 0 ORDER BY product_id",
                 business);
        Raw exists(db, "SELECT 1 FROM products WHERE id = ?1", {});
        std::string product;
        bool listed = false, first = true;
        while (rows.step()) {
            if (first || rows.text(0) != product) {
                first = false;
                product.assign(rows.text(0));
                exists.again(QByteArray::fromStdString(product));
                listed = exists.step();
            }
            if (listed)
                checksum += 1 + rows.real(2) + (rows.real(1) < inventory::kLowStockBelow ? 1 : 0);
        }
    }
    Raw sums(db,
             "SELECT batch_id, qty, last_sale FROM sale_batch_sums WHERE business_id = ?1 AND lines > 0 "
             "ORDER BY qty DESC",
             business);
    Raw batch(db,
              "SELECT b.batch_number, b.current_qty_base_unit, p.name, p.base_unit_name, "
              "(SELECT MAX(created_at) FROM purchase_items WHERE purchase_id = b.purchase_id) "
              "FROM batches b JOIN products p ON p.id = b.product_id "
              "WHERE b.id = ?1 AND b.business_id = ?2 AND b.is_deleted = 0",
              {});
    int found = 0;
    double last = 0;
    while (sums.step()) {
        const double qty = sums.real(1);
        if (!(qty > 0) || (found >= count && qty < last))
            break;
        const std::string_view id = sums.text(0);
        batch.again(QByteArray(id.data(), qsizetype(id.size())));
        batch.bindText(2, business);
        if (!batch.step())
            continue;
        ++found;
        last = qty;
        checksum += qty + batch.real(1) + double(batch.text(2).size() + batch.text(4).size());
    }
    return checksum;
}

double inventoryChecksum(const Rows& rows)
{
    double checksum = 0;
    for (const Row& batch : rows)
        checksum += batch.real(QStringLiteral("sold_qty")) + batch.real(QStringLiteral("stock_value"))
            + (batch.text(QStringLiteral("last_purchased")).isEmpty() ? 0 : 1)
            + (batch.text(QStringLiteral("last_sold")).isEmpty() ? 0 : 1);
    return checksum;
}

// The all-time purchases report's totals by the floor: count, total, paid
// and owed added up, and the top five's sums. The balance rule's read
// (OpenItems) is the same on both sides.
double purchasesFloor(sqlite3* db, SqlDb& handle, const QByteArray& business)
{
    const OpenItems items = OpenItems::read(handle, PartyLedger::suppliers, QString::fromUtf8(business));
    const QHash<QString, OpenItems::Applied>& applied = items.applied();
    Raw lines(db,
              "SELECT p.name, pi.line_total, pr.id, pr.supplier_id, pr.total_amount, pr.amount_paid, pr.purchase_date "
              "FROM purchase_items pi JOIN purchases pr ON pi.purchase_id = pr.id "
              "JOIN batches b ON pi.batch_id = b.id JOIN products p ON pi.product_id = p.id "
              "JOIN product_units pu ON pi.product_unit_id = pu.id JOIN suppliers s ON pr.supplier_id = s.id "
              "WHERE pr.business_id = ?1 AND pr.is_deleted = 0 AND pi.is_deleted = 0",
              business);
    struct Product {
        double sum = 0, owed = 0;
        std::string newest;
    };
    std::unordered_map<std::string, Product> products;
    std::unordered_map<std::string, bool> seen;
    qint64 count = 0;
    double total = 0, paid = 0, owed = 0;
    while (lines.step()) {
        ++count;
        const double bought = lines.real(1), purchaseTotal = lines.real(4);
        total += bought;
        Product& product = products[std::string(lines.text(0))];
        product.sum += bought;
        if (lines.text(6) > product.newest)
            product.newest = lines.text(6);
        const std::string_view id = lines.text(2);
        const QString purchase = QString::fromUtf8(id.data(), qsizetype(id.size()));
        if (purchaseTotal > 0) {
            double share = bought / purchaseTotal * (purchaseTotal - lines.real(5));
            if (const auto settled = applied.constFind(purchase); settled != applied.cend())
                share -= bought / purchaseTotal * settled->amount;
            product.owed += share;
        }
        if (seen.emplace(std::string(id), true).second) {
            const std::string_view party = lines.text(3);
            const QVariant stored = lines.isNull(5) ? QVariant() : QVariant(lines.real(5));
            const double settledPaid = items.paid(purchase, QString::fromUtf8(party.data(), qsizetype(party.size())),
                                                  purchaseTotal, stored);
            paid += settledPaid;
            owed += purchaseTotal - settledPaid;
        }
    }
    std::vector<double> sums;
    for (const auto& [name, product] : products)
        sums.push_back(product.sum);
    std::sort(sums.begin(), sums.end(), std::greater<>());
    double checksum = double(count) + total + paid + owed;
    for (std::size_t i = 0; i < sums.size() && i < 5; ++i)
        checksum += sums[i];
    return checksum;
}

double purchasesChecksum(const Rows& totals)
{
    if (totals.isEmpty())
        return 0;
    const Row& first = totals.first();
    double checksum = double(first.integer(QStringLiteral("line_count"))) + first.real(QStringLiteral("bought_value"))
        + first.real(QStringLiteral("paid")) + first.real(QStringLiteral("owed"));
    for (qsizetype i = 1; i < totals.size(); ++i)
        checksum += totals[i].real(QStringLiteral("sum"));
    return checksum;
}

// How far the resident memory's high-water mark rose over what was resident
// just before `call` (kB), or -1.
long peakGrowthKb(const std::function<void()>& call)
{
    const long before = statusKb("VmRSS");
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (before < 0 || !clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
        return -1;
    clearRefs.close();
    call();
    const long peak = statusKb("VmHWM");
    return peak < 0 ? -1 : std::max(0L, peak - before);
}

// One figure warm and `<name>_cold` (each run on a fresh read-only
// connection, as a worker's first read): ours against the floor, then the
// checksums, the rows and ours' memory.
void benchPass(const char* name, sqlite3* db, int runs, const TimeFn& time, const ReportFn& report,
               const std::function<Rows(SqlDb&)>& ours, const std::function<double(const Rows&)>& oursChecksum,
               const std::function<double(sqlite3*, SqlDb&)>& floor)
{
    SqlDb& handle = LocalDb::instance().db();
    Rows rows;
    const double warm = time(runs, [&] { rows = ours(handle); });
    double floorChecksum = 0;
    const double warmFloor = time(runs, [&] { floorChecksum = floor(db, handle); });
    report(name, warm, warmFloor);
    const QString path = LocalDb::databasePath();
    const double cold = time(runs, [&] {
        SqlDb fresh(path, SqlDb::Mode::ReadOnly);
        Schema::openReader(fresh);
        rows = ours(fresh);
    });
    const double coldFloor = time(runs, [&] {
        SqlDb fresh(path, SqlDb::Mode::ReadOnly);
        Schema::openReader(fresh);
        floor(fresh.handle(), fresh);
    });
    report((QByteArray(name) + "_cold").constData(), cold, coldFloor);
    rows.clear();
    const long grewKb = peakGrowthKb([&] { rows = ours(handle); });
    const double checksum = oursChecksum(rows);
    std::printf("# %s: %s figures (checksum %.4f ours, %.4f floor), %lld rows, memory +%.1f MB while read\n", name,
                std::abs(checksum - floorChecksum) < 0.005 ? "the same" : "DIFFERENT", checksum, floorChecksum,
                static_cast<long long>(rows.size()), grewKb / 1024.0);
    std::fflush(stdout);
}

// The inventory screen of a first visit, from its making to its summary, top
// five and first batches painted (aim 300 ms), against the opening's reads
// raw; each run waits, untimed, for every batch to land before the next.
void benchInventoryOpening(const QString& business, int runs, const TimeFn& time, const ReportFn& report,
                           const std::function<double()>& floor)
{
    signInForTest(business, QStringLiteral("Bench Shop"), QStringLiteral("Admin"));
    std::vector<double> openedMs, loadedMs;
    for (int i = 0; i < runs; ++i) {
        clearReportFamilies();
        QElapsedTimer timer;
        timer.start();
        auto screen = std::make_unique<InventoryReportScreen>();
        screen->resize(1100, 820);
        screen->show();
        const auto shown = [&] {
            return screen->summaryBar()->isVisible() && !screen->topFiveStrip()->items().isEmpty()
                && screen->list()->rowModel()->rowCount() > 0;
        };
        while (!shown())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::sendPostedEvents(); // its layout, as a paint on screen would find it
        screen->grab();
        openedMs.push_back(timer.nsecsElapsed() / 1e6);
        while (!screen->isLoaded())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        loadedMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    clearReportFamilies();
    std::sort(openedMs.begin(), openedMs.end());
    std::sort(loadedMs.begin(), loadedMs.end());
    const double ours = openedMs[openedMs.size() / 2];
    report("report_inventory_figures", ours, time(runs, [&] { floor(); }));
    std::printf("# report_inventory_figures: %.1f ms from opening to its summary, top five and first batches "
                "painted (aim 300 ms); every batch listed in %.1f ms\n",
                ours, loadedMs[loadedMs.size() / 2]);
    std::fflush(stdout);
}

} // namespace

void benchReportPasses(sqlite3* db, const QString& business, int runs, const TimeFn& time, const ReportFn& report)
{
    const ReportKey allTime{business, DateRange::allTime()};
    const QByteArray id = business.toUtf8();
    benchPass(
        "report_customers", db, runs, time, report,
        [&](SqlDb& on) { return queryParties(on, allTime, customers::kind()); },
        [](const Rows& rows) { return partiesChecksum(rows, customers::kind()); },
        [&](sqlite3* on, SqlDb&) { return partiesFloor(on, id, kCustomersFloor); });
    benchPass(
        "report_suppliers", db, runs, time, report,
        [&](SqlDb& on) { return queryParties(on, allTime, suppliers::kind()); },
        [](const Rows& rows) { return partiesChecksum(rows, suppliers::kind()); },
        [&](sqlite3* on, SqlDb&) { return partiesFloor(on, id, kSuppliersFloor); });
    benchPass(
        "report_inventory", db, runs, time, report, [&](SqlDb& on) { return inventory::query(on, allTime); },
        &inventoryChecksum, [&](sqlite3* on, SqlDb&) { return inventoryFloor(on, id); });
    benchInventoryOpening(business, runs, time, report,
                          [&] { return inventoryOpeningFloor(db, id, inventory::kOpeningRows); });
    benchPass(
        "report_purchases_totals", db, runs, time, report,
        [&](SqlDb& on) { return purchases::totals(on, allTime, {}); }, &purchasesChecksum,
        [&](sqlite3* on, SqlDb& handle) { return purchasesFloor(on, handle, id); });
}

} // namespace twl::bench
