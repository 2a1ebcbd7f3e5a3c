// twl-bench: generates a large business in a fresh database and prints one
// line per figure, "<name>: ratio R (ours X ms, baseline Y ms)", each the
// median of several runs of our code against a baseline doing the least work
// for the same answer, both measured in this run.

#include "bench_first_sync.h"
#include "bench_history.h"
#include "bench_payments.h"
#include "bench_reports.h"
#include "bench_report_passes.h"
#include "bench_reset.h"
#include "bench_sales_figures.h"
#include "bench_screens.h"
#include "bench_stalls.h"
#include "bench_sync_year.h"
#include "bench_visits.h"
#include "kept_sums.h"
#include "raw_sums.h"
#include "support/fakes/preferences.h"
#include "shop_generator.h"
#include "stall_probe.h"
#include "support/task_wait.h"
#include "support/test_server.h"

#include "core/database/local_db.h"
#include "core/database/sale_sums.h"
#include "core/database/schema.h"
#include "core/platform/app_services.h"
#include "core/platform/documents_folder.h"
#include "core/platform/credential_store.h"
#include "core/platform/preferences.h"
#include "core/security/secure_storage.h"
#include "core/repositories/sale_repository.h"
#include "core/utils/formatters.h"
#include "core/services/balances.h"
#include "core/sync/sync_service.h"
#include "providers/auth_provider.h"
#include "providers/account_dashboard_provider.h"
#include "providers/customers_provider.h"

#include "screens/sales/sales_logic.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace twl;
using namespace twl::bench;

namespace {

// Sorts its own copy and takes the middle value, or the mean of the two middle values for an even
// count: {3, 1, 2} gives 2, {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5. It needs at least one value,
// which every caller here gives.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds of one call of `fn`, the median over `runs` runs.
double timeMs(int runs, const std::function<void()>& fn)
{
    // Each run is timed on its own, so a slow first run moves the median by at most one place. An
    // exception from `fn` leaves the loop and ends the figure.
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        fn();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return median(times);
}

// A baseline of 0 gives ratio 0 rather than a division by zero. For ours 12 ms against a baseline
// of 4 ms, the line reads "ratio 3.00". The flush puts the line out before any later child process
// writes to the same terminal or file.
void report(const char* name, double ours, double baseline)
{
    const double ratio = baseline > 0 ? ours / baseline : 0;
    std::printf("%s: ratio %.2f (ours %.3f ms, baseline %.3f ms)\n", name, ratio, ours, baseline);
    std::fflush(stdout);
}

// A failing statement becomes an exception with SQLite's message, which main's catch prints as
// "bench failed".
void exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// The state every group shares. `db` is the raw handle of the application's own connection, so raw
// statements and the application see the same file under the same settings. It is taken again
// after any group that reopens that connection.
struct Context {
    GeneratedShop shop;
    sqlite3* db = nullptr;
    int runs = 7;
};

// ---- record_sale: createSale of 5 lines vs the same writes raw ---------------

void benchRecordSale(const Context& c)
{
    // Both sides run on the application's own connection, so under the same
    // settings (write-ahead log, full sync, cache): only the work differs.
    if (LocalDb::instance().db().scalar("PRAGMA journal_mode").toString() != QLatin1String("wal"))
        throw std::runtime_error("the database is not in WAL mode");
    // The generated shop's first business, user and customer; the generator must have made at
    // least one of each.
    const QString business = c.shop.businessIds.first();
    const QString user = c.shop.userIds.first();
    const QString customer = c.shop.customerIds.first();
    // The block ends `pick` before anything is timed.
    QList<SaleLineItem> items;
    {
        // Only batches with 200 or more base units are picked. Each sale takes one unit per line
        // on both sides, so with 15 runs a batch loses 30 units. Ordering by id picks the same
        // batches on every run. LIMIT 5 gives five lines, or fewer if fewer batches qualify.
        Raw pick(c.db,
                 "SELECT b.id, b.batch_number, b.cost_per_base_unit, u.id FROM batches b "
                 "JOIN product_units u ON u.product_id = b.product_id AND u.is_base_unit = 1 "
                 "WHERE b.business_id = ? AND b.is_deleted = 0 AND b.current_qty_base_unit >= 200 "
                 "ORDER BY b.id LIMIT 5");
        pick.text(1, business.toUtf8());
        while (pick.step()) {
            SaleLineItem item;
            item.batchId = pick.textAt(0);
            item.batchNumber = pick.textAt(1);
            item.productName = QStringLiteral("Bench product");
            item.costPerBaseUnit = pick.real(2);
            item.productUnitId = pick.textAt(3);
            item.unitName = QStringLiteral("Piece");
            item.qty = 1;
            item.sellingPrice = 10;
            items.append(item);
        }
    }
    // At least 15 runs for this figure: with the default of 7 runs, 15 are timed.
    const int runs = std::max(c.runs, 15);
    // Each call writes a real sale into the shop. Five lines of 1 at 10 make a total of 50, which
    // is paid in full, and the raw side writes the same amounts.
    const double ours = timeMs(runs, [&] {
        const Result<QString> result =
            SaleRepository::instance().createSale(business, customer, items, "Cash", std::nullopt, 50, user);
        if (!result)
            throw std::runtime_error(result.errorText().toStdString());
    });

    // The literal amounts match ours: a total of 50 (5 lines × 1 × 10), paid 50.
    Raw saleInsert(c.db,
                   "INSERT INTO sales (id, business_id, user_id, customer_id, reference_no, total_amount, "
                   "amount_paid, sale_date, created_at, updated_at, is_deleted, is_synced) "
                   "VALUES (?1,?2,?3,?4,NULL,50,50,?5,?5,?5,0,0)");
    // Quantity 1 in both the sold unit and the base unit and a price of 10 per line; only the cost
    // is bound, from the picked batch.
    Raw lineInsert(c.db,
                   "INSERT INTO sale_items (id, sale_id, batch_id, product_unit_id, qty_sold, "
                   "qty_sold_base_unit, selling_price_per_unit, cost_price_at_sale, created_at, updated_at, "
                   "is_deleted, is_synced) VALUES (?1,?2,?3,?4,1,1,10,?5,?6,?6,0,0)");
    // MAX(0, …) keeps the stock at zero rather than below it.
    Raw stock(c.db,
              "UPDATE batches SET current_qty_base_unit = MAX(0, current_qty_base_unit - 1), updated_at=?1 "
              "WHERE id=?2");
    Raw payment(c.db,
                "INSERT INTO customer_payments (id, business_id, customer_id, sale_id, amount, "
                "payment_method, notes, payment_date, created_at, updated_at, is_deleted) "
                "VALUES (?1,?2,?3,?4,50,'Cash','Payment at point of sale',?5,?5,?5,0)");
    // One queue row per written record: the sale, each line and the payment.
    Raw queue(c.db,
              "INSERT INTO sync_queue (table_name, record_id, operation, payload, attempts, created_at) "
              "VALUES (?1,?2,'INSERT',?3,0,?4)");
    // The stock check ours must make inside the transaction, one point read
    // per line.
    Raw stockCheck(c.db, "SELECT current_qty_base_unit FROM batches WHERE id=?1 AND is_deleted=0");
    // A fixed 300-byte body for each queue row, built once outside the timed runs.
    const QByteArray payload(300, 'x');
    const double baseline = timeMs(runs, [&] {
        // One timestamp for every row of the sale, taken inside the timing as ours must.
        const QByteArray now = QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss.zzz").toLatin1();
        // New UUIDs on every run, so the inserts never meet an existing primary key.
        const QByteArray saleId = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        exec(c.db, "BEGIN");
        for (const SaleLineItem& item : items)
            stockCheck.text(1, item.batchId.toUtf8()).drain();
        saleInsert.text(1, saleId)
            .text(2, business.toUtf8())
            .text(3, user.toUtf8())
            .text(4, customer.toUtf8())
            .text(5, now)
            .run();
        // The order of `ids` (the sale first, then the lines, then the payment) is what the loop
        // below uses to name each row's table.
        QList<QByteArray> ids{saleId};
        for (const SaleLineItem& item : items) {
            const QByteArray lineId = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
            ids.append(lineId);
            lineInsert.text(1, lineId)
                .text(2, saleId)
                .text(3, item.batchId.toUtf8())
                .text(4, item.productUnitId.toUtf8())
                .real(5, item.costPerBaseUnit)
                .text(6, now)
                .run();
            stock.text(1, now).text(2, item.batchId.toUtf8()).run();
        }
        const QByteArray paymentId = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        ids.append(paymentId);
        payment.text(1, paymentId)
            .text(2, business.toUtf8())
            .text(3, customer.toUtf8())
            .text(4, saleId)
            .text(5, now)
            .run();
        for (int i = 0; i < ids.size(); ++i) {
            // With 5 lines, `ids` holds 7 entries: index 0 is the sale, 1 to 5 are lines and 6 is
            // the payment.
            const char* table = i == 0 ? "sales" : i == ids.size() - 1 ? "customer_payments" : "sale_items";
            queue.text(1, table).text(2, ids[i]).text(3, payload).text(4, now).run();
        }
        exec(c.db, "COMMIT");
    });
    report("record_sale", ours, baseline);
}

// ---- customers_list: the list with balances vs one grouped query -------------

void benchCustomersList(const Context& c)
{
    const QString business = c.shop.businessIds.first();
    // Ours loads the whole customer list with every balance on each run.
    const double ours = timeMs(c.runs, [&] { loadCustomersWithBalances(business); });
    // Whichever of two raw forms is quicker here: one grouped pass over the
    // business's sales and payments, or index lookups per customer.
    Raw grouped(c.db,
                "SELECT c.*, COALESCE(t.d, 0) FROM customers c LEFT JOIN ("
                " SELECT customer_id, SUM(v) AS d FROM ("
                "  SELECT customer_id, total_amount AS v FROM sales WHERE business_id = ?1 AND is_deleted = 0 "
                "   AND customer_id IS NOT NULL"
                "  UNION ALL SELECT customer_id, -amount FROM customer_payments"
                "   WHERE business_id = ?1 AND is_deleted = 0) GROUP BY customer_id) t"
                " ON t.customer_id = c.id WHERE c.business_id = ?1 AND c.is_deleted = 0 ORDER BY c.name");
    Raw lookups(c.db,
                "SELECT c.*, COALESCE((SELECT SUM(total_amount) FROM sales s WHERE s.customer_id = c.id "
                "AND s.is_deleted = 0), 0) - COALESCE((SELECT SUM(amount) FROM customer_payments p "
                "WHERE p.customer_id = c.id AND p.is_deleted = 0), 0) FROM customers c "
                "WHERE c.business_id = ?1 AND c.is_deleted = 0 ORDER BY c.name");
    // The baseline is the lower of the two medians, so the ratio is taken against the quicker raw
    // form on this data.
    const double baseline = std::min(timeMs(c.runs, [&] { grouped.text(1, business.toUtf8()).drain(); }),
                                     timeMs(c.runs, [&] { lookups.text(1, business.toUtf8()).drain(); }));
    report("customers_list", ours, baseline);
}

// ---- home_figures: computeBusinessStats vs the five sums over ranges ---------

void benchHomeFigures(const Context& c)
{
    const QString business = c.shop.businessIds.first();
    // Ours computes the business's home figures on each run.
    const double ours = timeMs(c.runs, [&] { computeBusinessStats(business); });
    // The least work to the same figures: the kept sums' rows raw.
    KeptHomeSums sums(c.db);
    const QByteArray id = business.toUtf8();
    const double baseline = timeMs(c.runs, [&] { sums.run(id); });
    report("home_figures", ours, baseline);
}

// ---- dashboard: the account dashboard's figures for both businesses -------

UserSession benchAccount()
{
    // Only the account id is set, the same id the signed-in profile writes.
    UserSession session;
    session.accountId = QStringLiteral("bench-account");
    return session;
}

void benchDashboard(const Context& c)
{
    const UserSession session = benchAccount();
    const double ours = timeMs(c.runs, [&] {
        // The count check runs inside the timing. A dashboard that listed another number of
        // businesses would stop the whole figure rather than be timed.
        if (loadAccountBusinesses(session).size() != c.shop.businessIds.size())
            throw std::runtime_error("the dashboard lists another number of businesses");
    });
    KeptDashboardSums sums(c.db);
    const double baseline = timeMs(c.runs, [&] { sums.run(c.shop.businessIds); });
    report("dashboard", ours, baseline);
}

// ---- home_figures_cold, dashboard_cold: the first visit after an open -----

// The median time of `fn` on the application's connection opened afresh
// before each run (its page cache and statements cold); the opening itself
// is not timed.
double coldAppMs(int runs, const std::function<void()>& fn)
{
    // Each run's time is the single timed call that follows the reopen. Close then db() makes a
    // new connection, and the reopening stays outside the timing.
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        LocalDb::instance().close();
        LocalDb::instance().db();
        times.push_back(timeMs(1, fn));
    }
    return median(times);
}

// The same for raw statements on a connection of their own, opened with the
// application's cache settings before each run.
double coldRawMs(int runs, const std::function<void(sqlite3*)>& fn)
{
    // A negative cache_size is in KiB, so -65536 is a 64 MiB page cache.
    const QByteArray path = LocalDb::databasePath().toUtf8();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        sqlite3* db = nullptr;
        if (sqlite3_open(path.constData(), &db) != SQLITE_OK)
            throw std::runtime_error("the cold connection did not open");
        exec(db, "PRAGMA cache_size = -65536; PRAGMA temp_store = MEMORY");
        times.push_back(timeMs(1, [&] { fn(db); }));
        // Closed after each run, so the next run starts with a new connection and an empty cache.
        sqlite3_close(db);
    }
    return median(times);
}

// Reopens the application's connection: `c.db` is the new one afterwards.
void benchColdVisits(Context& c)
{
    // All four timings run before the handle is taken again, because every coldAppMs run replaces
    // the connection. Without the assignment below, `c.db` would still hold the handle of a closed
    // connection.
    const QString business = c.shop.businessIds.first();
    const QByteArray id = business.toUtf8();
    const double homeOurs = coldAppMs(c.runs, [&] { computeBusinessStats(business); });
    const double homeRaw = coldRawMs(c.runs, [&](sqlite3* db) { KeptHomeSums(db).run(id); });
    const UserSession session = benchAccount();
    const double dashboardOurs = coldAppMs(c.runs, [&] { loadAccountBusinesses(session); });
    const double dashboardRaw = coldRawMs(c.runs, [&](sqlite3* db) { KeptDashboardSums(db).run(c.shop.businessIds); });
    c.db = LocalDb::instance().db().handle();
    report("home_figures_cold", homeOurs, homeRaw);
    report("dashboard_cold", dashboardOurs, dashboardRaw);
}

// ---- sync_push and sync_pull: the engine against the local account server --

// Fresh customer rows of the server's business "biz-1", as the queue holds
// them and as the server stores them.
QJsonObject customerPayload(const QString& id, int n)
{
    // One timestamp serves as both the created and the updated time, in the format the queue's
    // rows use.
    const QString stamp = QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss.zzz");
    return QJsonObject{{"id", id},
                       {"business_id", "biz-1"},
                       {"name", QStringLiteral("Synced %1").arg(n)},
                       {"phone", QStringLiteral("+1444%1").arg(n)},
                       {"credit_limit", 0.0},
                       {"created_at", stamp},
                       {"updated_at", stamp},
                       {"is_deleted", 0}};
}

// `serial` is shared across calls and goes up by one per record, so names and phones never repeat.
// After three runs of two batches of 1000, it stands at 6000.
QJsonArray freshCustomers(int count, int& serial)
{
    QJsonArray records;
    for (int i = 0; i < count; ++i) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        records.append(QJsonObject{{"table", "customers"},
                                   {"record_id", id},
                                   {"operation", "INSERT"},
                                   {"payload", customerPayload(id, ++serial)}});
    }
    return records;
}

// One raw request on loopback with the session's token; the reply's body.
QByteArray rawRequest(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& token,
                      const QByteArray& body = {})
{
    // A null body (the default) sends a GET; any body that is not null, even an empty one, sends a
    // POST.
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply* reply = body.isNull() ? manager.get(request) : manager.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The local loop turns until the reply ends, so the call returns only with the whole answer.
    loop.exec();
    const QByteArray answer = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The reply is deleted at a later turn of an event loop, after its body and status have been
    // read.
    reply->deleteLater();
    // Any other status throws, including 0, when no HTTP answer came at all.
    if (status != 200)
        throw std::runtime_error(("the server answered " + QString::number(status)).toStdString());
    return answer;
}

void benchSync(const Context& c, int pushRows, int pullRows)
{
    // The server lives for this whole function and stops when it returns.
    TestServer server;
    if (!server.isRunning())
        throw std::runtime_error("twl-testserver did not start");
    AuthNotifier& auth = authProvider();
    QElapsedTimer wait;
    wait.start();
    // The wait for the session restore is bounded at 10 s and throws nothing; the sign-in that
    // follows decides whether the figure goes on.
    while (!auth.restoreFinished() && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    waitTask(auth.login("ama", "ama-pass"));
    if (!auth.value().session)
        throw std::runtime_error("the sign-in on twl-testserver failed");
    const QByteArray token = auth.value().session->token.toUtf8();
    QNetworkAccessManager manager;
    const QUrl base = server.baseUrl();
    SyncService& sync = SyncService::instance();
    // The queue is emptied first, so each push carries only its own run's rows and the empty-queue
    // check below holds.
    LocalDb::instance().db().exec("DELETE FROM sync_queue");

    int serial = 0;
    const int runs = 3;
    std::vector<double> ours, baseline;
    for (int run = 0; run < runs; ++run) {
        // The engine: the queue filled outside the timing, then one push.
        const QJsonArray queued = freshCustomers(pushRows, serial);
        {
            Raw put(c.db,
                    "INSERT INTO sync_queue (table_name, record_id, operation, payload, attempts, created_at) "
                    "VALUES ('customers', ?1, 'INSERT', ?2, 0, ?3)");
            exec(c.db, "BEGIN");
            for (const QJsonValue& record : queued) {
                const QJsonObject entry = record.toObject();
                put.text(1, entry.value("record_id").toString().toUtf8())
                    .text(2, QJsonDocument(entry.value("payload").toObject()).toJson(QJsonDocument::Compact))
                    .text(3, nowTimestamp().toUtf8())
                    .run();
            }
            exec(c.db, "COMMIT");
        }
        // Only the engine's push is timed; the queue was filled in one transaction before it.
        ours.push_back(timeMs(1, [&] { waitTask(sync.pushOnly()); }));
        // A push that left rows behind would have sent less than the baseline does, so the figure
        // stops.
        if (LocalDb::instance().db().scalar("SELECT COUNT(*) FROM sync_queue").toInt() != 0)
            throw std::runtime_error("the push left rows in the queue");

        // The same body, built outside the timing, in one raw POST.
        const QByteArray body =
            QJsonDocument(QJsonObject{{"records", freshCustomers(pushRows, serial)}}).toJson(QJsonDocument::Compact);
        baseline.push_back(timeMs(1, [&] { rawRequest(manager, QUrl(base.toString() + "/sync/push"), token, body); }));
    }
    report("sync_push", median(ours), median(baseline));

    // The server's business then holds exactly `pullRows` customers.
    for (int left = pullRows - serial; left > 0; left -= 10000) {
        const QByteArray body = QJsonDocument(QJsonObject{{"records", freshCustomers(std::min(left, 10000), serial)}})
                                    .toJson(QJsonDocument::Compact);
        rawRequest(manager, QUrl(base.toString() + "/sync/push"), token, body);
    }
    double stall = 0;
    double busiest = 0;
    // Every run pulls the whole customer table. `stall` and `busiest` keep the worst of all runs.
    const double pulled = timeMs(runs, [&] {
        StallProbe probe;
        waitTask(sync.syncModuleDown("biz-1", SyncModule::customers));
        stall = std::max(stall, probe.longestMs());
        busiest = std::max(busiest, probe.busiestMs());
    });
    const qint64 local =
        LocalDb::instance().db().scalar("SELECT COUNT(*) FROM customers WHERE business_id = 'biz-1'").toLongLong();
    if (local < pullRows)
        throw std::runtime_error("the pull stored fewer rows than the server holds");

    // The least work for the same rows: one raw GET of the same answer on
    // loopback, then parsing it and writing every record in one transaction.
    const QUrl pullUrl(base.toString() + "/sync/pull/customers?business_id=biz-1&since=1970-01-01T00:00:00");
    // The columns come from the application's own schema, so both sides write the same fields.
    // Three columns would give the placeholders "?1,?2,?3".
    const QStringList columns = Schema::columns("customers");
    QString placeholders;
    for (int i = 1; i <= columns.size(); ++i)
        placeholders += (i > 1 ? ",?" : "?") + QString::number(i);
    // INSERT OR REPLACE lets every run overwrite the rows the engine's pull, or the previous run,
    // already stored.
    const QByteArray insertSql =
        ("INSERT OR REPLACE INTO customers (" + columns.join(',') + ") VALUES (" + placeholders + ")").toUtf8();
    Raw insert(c.db, insertSql.constData());
    qint64 rawRows = 0;
    // The raw time covers the GET, the parse and the inserts, the same span the engine's pull
    // covers.
    const double raw = timeMs(runs, [&] {
        const QByteArray answer = rawRequest(manager, pullUrl, token);
        const QJsonArray records =
            QJsonDocument::fromJson(answer).object().value("data").toObject().value("records").toArray();
        rawRows = records.size();
        exec(c.db, "BEGIN");
        for (const QJsonValue& value : records) {
            const QJsonObject record = value.toObject();
            for (int i = 0; i < columns.size(); ++i) {
                const QJsonValue field = record.value(columns[i]);
                // JSON numbers are bound as reals and strings as text. Null, a missing key, a
                // boolean or a nested value is bound as NULL.
                if (field.isDouble())
                    insert.real(i + 1, field.toDouble());
                else if (field.isString())
                    insert.text(i + 1, field.toString().toUtf8());
                else
                    insert.null(i + 1);
            }
            insert.run();
        }
        exec(c.db, "COMMIT");
    });
    if (rawRows < pullRows)
        throw std::runtime_error("the server answered fewer rows than it holds");
    report("sync_pull", pulled, raw);
    // For example, 100000 rows pulled in 2000 ms print as 50000 rows/s.
    std::printf("# sync_pull: %lld rows in %.0f ms, %.0f rows/s\n", static_cast<long long>(rawRows), pulled,
                rawRows / (pulled / 1000.0));
    std::fflush(stdout);
    reportStall("sync_pull", stall);
    std::printf("# stall sync_pull: at most %.1f ms of the UI thread's own CPU time between two turns\n", busiest);
    std::fflush(stdout);
    // Signs out, so the groups that follow do not start inside this session.
    waitTask(auth.logout());
}

// ---- startup and memory: the application vs a minimal Qt Widgets program ----

struct ChildRun {
    double ms = 0;
    // The child's peak resident memory in KiB, as it writes it to its peak file.
    long maxRssKb = 0;
};

// Runs `program` through fork and execve with exactly the given environment plus the peak file's
// path, nothing inherited. The time covers fork, exec and the child's whole life until its exit.
ChildRun runChild(const QString& program, const QStringList& env)
{
    QTemporaryDir peakDir;
    const QString peakFile = peakDir.filePath("peak");
    // `envBytes` holds the strings that `envp` points into, so it must stay alive and unchanged
    // until execve.
    std::vector<QByteArray> envBytes;
    for (const QString& entry : env + QStringList{"TWL_BENCH_PEAK_FILE=" + peakFile})
        envBytes.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& entry : envBytes)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    QByteArray path = program.toLocal8Bit();
    char* argv[] = {path.data(), nullptr};

    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    // Between fork and execve the child calls only execve and _exit. If execve fails, exit code
    // 127 reaches the status check below and throws.
    if (pid == 0) {
        execve(path.constData(), argv, envp.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ChildRun run{timer.nsecsElapsed() / 1e6, 0};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(("the program failed: " + program).toStdString());
    QFile peak(peakFile);
    // A missing file, or a peak of 0 or less, throws, so every caller divides by a positive peak.
    if (!peak.open(QIODevice::ReadOnly) || (run.maxRssKb = peak.readAll().trimmed().toLong()) <= 0)
        throw std::runtime_error(("no peak memory from " + program).toStdString());
    return run;
}

// A profile in `home` signed in to the shop's first business as a real
// first-run setup and sign-in leave it: the session's preferences (the user
// id last) in the application's settings file, the session token, the
// account's token and id, the offline bundle and the setup mark in the
// secure store. The database is already where the application looks for it
// (the documents folder of `home`). The secure store's entries go when the
// profile does.
class SignedInProfile {
public:
    // The businesses and users of the generated file go into the offline bundle as rows, so the
    // restored session finds the same ids the database holds.
    SignedInProfile(const Context& c, const QString& home)
    {
        SqlDb& db = LocalDb::instance().db();
        QJsonArray businesses, users;
        for (const Row& row : db.query("SELECT id, account_id, name, address, logo_url FROM businesses"))
            businesses.append(row.toJson());
        for (const Row& row :
             db.query("SELECT id, account_id, business_id, username, password_hash, role, is_deleted FROM users"))
            users.append(row.toJson());
        const QJsonObject bundle{{"account", QJsonObject{{"id", "bench-account"}}},
                                 {"businesses", businesses},
                                 {"users", users},
                                 {"written_at", nowTimestamp()}};
        SecureStorage& storage = SecureStorage::instance();
        waitTask(storage.saveToken("bench-account-token"));
        waitTask(storage.saveAccountId("bench-account"));
        waitTask(storage.saveOfflineBundle(bundle));
        waitTask(storage.markSetUp());
        waitTask(storage.saveSessionToken("bench-session-token"));

        // User-scope INI settings go under `home`/.config, the folder the children's
        // XDG_CONFIG_HOME names.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home + "/.config");
        SettingsPreferences prefs;
        prefs.setString(AuthNotifier::kAccountIdKey, "bench-account");
        prefs.setString(AuthNotifier::kRoleKey, "Admin");
        prefs.setString(AuthNotifier::kUsernameKey, "bench_admin_1");
        prefs.setString(AuthNotifier::kBusinessIdKey, c.shop.businessIds.first());
        prefs.setString(AuthNotifier::kBusinessNameKey, "Bench Shop 1");
        prefs.setString(AuthNotifier::kUserIdKey, c.shop.userIds.first());
    }
    // Clears the preferences, then removes each secure entry in turn. A failure is printed, not
    // thrown, so a destructor never throws and the remaining keys are still removed.
    ~SignedInProfile()
    {
        SettingsPreferences().clear();
        CredentialStore& store = AppServices::credentialStore();
        for (const char* key :
             {SecureStorage::kSessionTokenKey, SecureStorage::kSetupMarkKey, SecureStorage::kOfflineBundleKey,
              SecureStorage::kAuthTokenKey, SecureStorage::kAccountIdKey}) {
            try {
                waitTask(SecureStorage::removeValue(store, QString::fromLatin1(key)));
            } catch (const std::exception& error) {
                std::fprintf(stderr, "the bench profile kept %s: %s\n", key, error.what());
            }
        }
    }
    // Not copyable: a copy's destructor would remove the same entries a second time.
    SignedInProfile(const SignedInProfile&) = delete;
    SignedInProfile& operator=(const SignedInProfile&) = delete;
};

// The environment of a child program: offscreen, in the run's own home.
QStringList childEnvironment(const QString& home)
{
    // The offscreen platform needs no display. The fixed PATH and the per-run home keep the
    // children off the user's own profile and folders.
    QStringList env{"QT_QPA_PLATFORM=offscreen",
                    "HOME=" + home,
                    "XDG_CONFIG_HOME=" + home + "/.config",
                    "XDG_DATA_HOME=" + home + "/.local/share",
                    "XDG_RUNTIME_DIR=" + home + "/runtime",
                    "PATH=/usr/bin:/bin"};
    // The session bus the application normally finds (its secure store).
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // The bus is passed only when this process has one; without it the child has no session bus.
    if (!bus.isEmpty())
        env << "DBUS_SESSION_BUS_ADDRESS=" + QString::fromLocal8Bit(bus);
    return env;
}

void benchStartupAndMemory(const Context& c, const QString& home)
{
    const QString bin = QCoreApplication::applicationDirPath();
    const QString app = bin + "/twl-bench-app";
    const QString minimal = bin + "/twl-bench-minimal";
    const QStringList env = childEnvironment(home);
    // At least 5 timed runs per program.
    const int runs = std::max(5, c.runs);
    // Alternate runs of the two programs after one of each unmeasured (the
    // files' first reads, and on the home the offline tables' first refill).
    const auto compare = [&](const char* name, const QStringList& appEnv, const QStringList& minimalEnv) {
        // One unmeasured run of each program before the timed ones.
        runChild(app, appEnv);
        runChild(minimal, minimalEnv);
        std::vector<double> appMs, minimalMs;
        // The two programs take turns, so a slow stretch of the machine falls on both sides.
        for (int i = 0; i < runs; ++i) {
            appMs.push_back(runChild(app, appEnv).ms);
            minimalMs.push_back(runChild(minimal, minimalEnv).ms);
        }
        report(name, median(appMs), median(minimalMs));
    };
    // The landing screen: no profile yet, and both programs get the same environment.
    compare("startup_landing", env, env);
    {
        // The business home of a restored session, painted with its figures,
        // against the window showing the same sums run raw.
        const SignedInProfile profile(c, home);
        const QStringList restoring = env + QStringList{"TWL_BENCH_HOME=1"};
        const QStringList summing = env
            + QStringList{"TWL_BENCH_HOME_DB=" + LocalDb::databasePath(),
                          "TWL_BENCH_HOME_BUSINESS=" + c.shop.businessIds.first()};
        compare("startup", restoring, summing);
    }

    // Peak memory with the first business's sales history open, against the minimal program, as
    // the median of 3 runs each. The profile is gone by now, so these runs start without a
    // session.
    QStringList withHistory = env;
    withHistory << "TWL_BENCH_OPEN_SALES=" + c.shop.businessIds.first();
    std::vector<double> appKb, minimalKb;
    for (int i = 0; i < 3; ++i) {
        appKb.push_back(runChild(app, withHistory).maxRssKb);
        minimalKb.push_back(runChild(minimal, env).maxRssKb);
    }
    // runChild has already thrown on a peak of 0 or less, so `baseline` is positive.
    const double ours = median(appKb) / 1024, baseline = median(minimalKb) / 1024;
    std::printf("memory: ratio %.2f (ours %.1f MB, baseline %.1f MB)\n", ours / baseline, ours, baseline);
    std::fflush(stdout);
}

// An all-time sales export, its lines read in windows, against the same
// statement stepped raw into a constant-memory workbook, and onto PDF pages
// drawn one at a time; each in a process of its own, measured as the growth
// of its resident memory over what it held just before the export.
void benchExportMemory(const Context& c, const QString& home)
{
    // This same executable is run again with TWL_BENCH_CHILD set; main sends any value that does
    // not begin with "first_sync" to runExportChild.
    const QStringList env = childEnvironment(home);
    QStringList child = env;
    child << "TWL_BENCH_CHILD_DB=" + LocalDb::databasePath()
          << "TWL_BENCH_CHILD_BUSINESS=" + c.shop.businessIds.first();
    const QString self = QCoreApplication::applicationFilePath();
    for (const char* kind : {"xlsx", "pdf"}) {
        // One run per side and kind (xlsx, raw-xlsx, pdf, raw-pdf), with no median.
        const double oursKb = runChild(self, child + QStringList{QStringLiteral("TWL_BENCH_CHILD=") + kind}).maxRssKb;
        const double rawKb =
            runChild(self, child + QStringList{QStringLiteral("TWL_BENCH_CHILD=raw-") + kind}).maxRssKb;
        std::printf("export_memory_%s: ratio %.2f (ours %.1f MB, baseline %.1f MB)\n", kind, oursKb / rawKb,
                    oursKb / 1024, rawKb / 1024);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    // The application object is made before any branch, because the export and first_sync children
    // need it as much as the main run does.
    QApplication app(argc, argv);
    // A child of the export_memory figures (see runExportChild).
    if (qEnvironmentVariableIsSet("TWL_BENCH_CHILD") && !qEnvironmentVariable("TWL_BENCH_CHILD").startsWith("first_sync"))
        return runExportChild(qEnvironmentVariable("TWL_BENCH_CHILD"), qEnvironmentVariable("TWL_BENCH_CHILD_DB"),
                              qEnvironmentVariable("TWL_BENCH_CHILD_BUSINESS"));
    // The engine's progress lines would drown the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    // A child of the first_sync figure (see runFirstSyncChild).
    if (qEnvironmentVariable("TWL_BENCH_CHILD").startsWith(QLatin1String("first_sync")))
        return runFirstSyncChild(qEnvironmentVariable("TWL_BENCH_CHILD"));
    // With no --only, every group runs except report_passes, which runs only when it is named.
    QCommandLineParser parser;
    parser.addOption({"quick", "A tenth of the data."});
    parser.addOption({"scale",
                      "Times one year's trade (3: three times the parties, stock, sales and payments over the same "
                      "365 days), to see how figures grow.",
                      "factor", "1"});
    parser.addOption({"runs", "Runs per figure (median).", "n", "7"});
    parser.addOption({"seed", "Generator seed.", "n", "20240305"});
    parser.addOption(
        {"only",
         "Runs only these groups (comma-separated): record_sale, screens, history, customers_list, "
         "home, dashboard, payments, visits, stalls, reports, exports, sync, first_sync (also run with sync), startup, "
         "export_memory, reset.",
         "groups"});
    parser.addOption(
        {"keep-db", "Also writes a copy of the generated database to this file (to study plans).", "path"});
    parser.process(app);

    // The run's home, with the database under its Documents folder. QTemporaryDir removes it and
    // everything in it when main returns.
    QTemporaryDir home;
    const QString documents = home.path() + "/Documents";
    QDir().mkpath(documents);
    QDir().mkpath(home.path() + "/runtime");
    // Owner-only access, as the XDG base directory rules require of a runtime folder.
    QFile::setPermissions(home.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    AppServices::setDocumentsFolder(std::make_shared<FixedDocumentsFolder>(documents));
    AppServices::setPreferences(std::make_shared<MemoryPreferences>());

    Context c;
    // A missing or non-numeric --runs reads as 0 and becomes 3.
    c.runs = std::max(3, parser.value("runs").toInt());
    try {
        c.db = LocalDb::instance().db().handle();
        // --quick multiplies the scale by 0.1, so --quick --scale 3 gives 0.3. Only a factor of
        // exactly 1.0 takes the full size.
        const double scale = std::max(0.01, parser.value("scale").toDouble());
        const double factor = (parser.isSet("quick") ? 0.1 : 1.0) * scale;
        const ShopSize size = factor == 1.0 ? ShopSize::full() : ShopSize::scaled(factor);
        QElapsedTimer timer;
        timer.start();
        // The generator writes with the sale sums paused; the open builds
        // them from the lines, as for a file written before them.
        SaleSums::pause(LocalDb::instance().db());
        c.shop = generateShop(c.db, size, parser.value("seed").toULongLong(), QDateTime::currentDateTimeUtc().date());
        std::printf("# generated %lld rows in %.1f s\n", static_cast<long long>(c.shop.rows), timer.elapsed() / 1000.0);
        timer.restart();
        SaleSums::open(LocalDb::instance().db());
        std::printf("# sums built from the lines (the migration) in %.1f s\n", timer.elapsed() / 1000.0);
        // The checkpoint moves the write-ahead log into the main file and truncates it, so the
        // size printed is the whole database.
        LocalDb::instance().db().exec("PRAGMA wal_checkpoint(TRUNCATE)");
        std::printf("# scale %.2fx: %lld rows, %d days, file %.0f MB\n", scale, static_cast<long long>(c.shop.rows),
                    size.days, QFileInfo(LocalDb::databasePath()).size() / 1048576.0);
        std::fflush(stdout);
        // VACUUM INTO writes a compact copy; the file in use stays as it is.
        if (parser.isSet("keep-db"))
            LocalDb::instance().db().execute("VACUUM INTO ?", {parser.value("keep-db")});

        // For example, --only=sync,startup also runs first_sync (through sync) and export_memory
        // (through startup).
        const QStringList only = parser.value("only").split(',', Qt::SkipEmptyParts);
        const auto runs = [&](const char* group) { return only.isEmpty() || only.contains(QLatin1String(group)); };
        if (runs("record_sale")) {
            benchRecordSale(c);
            benchSumsWrites(c.db, c.shop.businessIds.first(), c.shop.userIds.first(), c.shop.customerIds.first(),
                            c.runs, timeMs);
        }
        if (runs("screens"))
            benchScreens(c.db, c.shop.businessIds.first(), c.runs);
        if (runs("history"))
            benchHistory(c.db, c.shop.businessIds.first(), QDateTime::currentDateTimeUtc().date(), c.runs, timeMs,
                         report);
        if (runs("customers_list"))
            benchCustomersList(c);
        if (runs("home"))
            benchHomeFigures(c);
        if (runs("dashboard"))
            benchDashboard(c);
        // The cold visits run for either group. They reopen the connection and take `c.db` again
        // themselves.
        if (runs("home") || runs("dashboard"))
            benchColdVisits(c);
        if (runs("payments"))
            benchPayments(c.db, c.shop, c.runs);
        if (runs("visits")) {
            benchVisits(c.shop, c.runs);
            // The handle is taken again after visits and after stalls, because each replaces the
            // application's connection.
            c.db = LocalDb::instance().db().handle(); // reopened by the cold visits
        }
        if (runs("stalls")) {
            benchStalls(c.shop, c.runs);
            c.db = LocalDb::instance().db().handle();
        }
        if (runs("reports")) {
            benchReports(c.db, c.shop.businessIds.first(), QDateTime::currentDateTimeUtc().date(), c.runs, timeMs,
                         report);
            benchSalesFigures(c.db, c.shop.businessIds.first(), QDateTime::currentDateTimeUtc().date(), c.runs,
                              timeMs, report);
        }
        // The customers, suppliers, inventory and purchases reports alone
        // (also part of reports).
        if (only.contains(QLatin1String("report_passes")))
            benchReportPasses(c.db, c.shop.businessIds.first(), c.runs, timeMs, report);
        if (runs("exports"))
            benchReportExports(c.db, c.shop.businessIds.first(), c.runs, timeMs, report);
        const bool quick = parser.isSet("quick");
        if (runs("sync")) {
            // Pushes of 1000 or 10000 rows, then pulls of 10000 or 100000 rows.
            benchSync(c, quick ? 1000 : 10000, quick ? 10000 : 100000);
            benchSyncYear(c.db, c.shop.businessIds.first(), quick ? 100 : 1000, 3, timeMs, report);
        }
        if (runs("sync") || runs("first_sync"))
            benchFirstSync(c.db, c.shop.businessIds.first(), report);
        if (runs("startup"))
            benchStartupAndMemory(c, home.path());
        if (runs("startup") || runs("export_memory"))
            benchExportMemory(c, home.path());
        // Last: it reopens the database.
        if (runs("reset"))
            benchReset(c.db, c.shop, c.runs, quick ? 1000 : 10000, timeMs, report);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench failed: %s\n", error.what());
        return 1;
    }
    // Closed before the temporary home, and the database inside it, are removed.
    LocalDb::instance().close();
    return 0;
}
