// Reset and backup figures for twl-bench: the preview's counts against the
// eleven counts stepped raw, a reset of this device on a copy against the
// eleven deletions raw, a reset everywhere against one raw POST of the same
// deletions, and the online backup against a plain file copy.

#include "bench_reset.h"

#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/documents_folder.h"
#include "core/services/backup_service.h"
#include "core/services/reset_service.h"
#include "core/sync/sync_service.h"
#include "providers/auth_provider.h"
#include "shop_generator.h"
#include "stall_probe.h"
#include "support/task_wait.h"
#include "support/test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

namespace twl::bench {

namespace {

// The eleven counts and deletions as the least work writes them.
const char* const kCounts[] = {
    "SELECT COUNT(*) FROM products WHERE business_id=?1",
    "SELECT COUNT(*) FROM product_units WHERE business_id=?1",
    "SELECT COUNT(*) FROM customers WHERE business_id=?1",
    "SELECT COUNT(*) FROM suppliers WHERE business_id=?1",
    "SELECT COUNT(*) FROM sales WHERE business_id=?1",
    "SELECT COUNT(*) FROM sale_items WHERE sale_id IN (SELECT id FROM sales WHERE business_id=?1)",
    "SELECT COUNT(*) FROM purchases WHERE business_id=?1",
    "SELECT COUNT(*) FROM purchase_items WHERE purchase_id IN (SELECT id FROM purchases WHERE business_id=?1)",
    "SELECT COUNT(*) FROM batches WHERE business_id=?1",
    "SELECT COUNT(*) FROM customer_payments WHERE business_id=?1",
    "SELECT COUNT(*) FROM supplier_payments WHERE business_id=?1",
};
// The business's queued inserts and updates, which a reset drops with its
// rows: one statement per table, a key lookup per queue row.
const char* const kQueueDeletes[] = {
    "DELETE FROM sync_queue WHERE table_name='products' AND operation IN ('INSERT','UPDATE') AND EXISTS "
    "(SELECT 1 FROM products t WHERE t.id = sync_queue.record_id AND t.business_id=?1)",
    "DELETE FROM sync_queue WHERE table_name='product_units' AND operation IN ('INSERT','UPDATE') AND EXISTS "
    "(SELECT 1 FROM product_units t WHERE t.id = sync_queue.record_id AND t.business_id=?1)",
    "DELETE FROM sync_queue WHERE table_name='customers' AND operation IN ('INSERT','UPDATE') AND EXISTS "
    "(SELECT 1 FROM customers t WHERE t.id = sync_queue.record_id AND t.business_id=?1)",
    "DELETE FROM sync_queue WHERE table_name='suppliers' AND operation IN ('INSERT','UPDATE') AND EXISTS "
    "(SELECT 1 FROM suppliers t WHERE t.id = sync_queue.record_id AND t.business_id=?1)",
    "DELETE FROM sync_queue WHERE table_name='sales' AND operation IN ('INSERT','UPDATE') AND EXISTS "
    "(SELECT 1 FROM sales t WHERE t.id = sync_queue.record_id AND t.business_id=?1)",
    "DELETE FROM sync_queue WHERE table_name='sale_items' AND operation IN ('INSERT','UPDATE') AND EXISTS "
    "(SELECT 1 FROM sale_items t JOIN sales p ON p.id = t.sale_id WHERE t.id = sync_queue.record_id "
    "AND p.business_id=?1)",
    "DELETE FROM sync_queue WHERE table_name='purchases' AND operation IN ('INSERT','UPDATE') AND EXISTS "
    "(SELECT 1 FROM purchases t WHERE t.id = sync_queue.record_id AND t.business_id=?1)",
    "DELETE FROM sync_queue WHERE table_name='purchase_items' AND operation IN ('INSERT','UPDATE') AND EXISTS "
    "(SELECT 1 FROM purchase_items t JOIN purchases p ON p.id = t.purchase_id WHERE t.id = sync_queue.record_id "
    "AND p.business_id=?1)",
    "DELETE FROM sync_queue WHERE table_name='batches' AND operation IN ('INSERT','UPDATE') AND EXISTS "
    "(SELECT 1 FROM batches t WHERE t.id = sync_queue.record_id AND t.business_id=?1)",
    "DELETE FROM sync_queue WHERE table_name='customer_payments' AND operation IN ('INSERT','UPDATE') AND EXISTS "
    "(SELECT 1 FROM customer_payments t WHERE t.id = sync_queue.record_id AND t.business_id=?1)",
    "DELETE FROM sync_queue WHERE table_name='supplier_payments' AND operation IN ('INSERT','UPDATE') AND EXISTS "
    "(SELECT 1 FROM supplier_payments t WHERE t.id = sync_queue.record_id AND t.business_id=?1)",
};
// The deletions run children first: sale_items and customer_payments before sales; purchase_items,
// batches and supplier_payments before purchases; product_units before products. benchLocal adds
// up sqlite3_changes after each one and compares that sum with the reset's total. sqlite3_changes
// counts only the rows a statement removes itself, not rows removed by triggers or foreign-key
// actions.
const char* const kDeletes[] = {
    "DELETE FROM sale_items WHERE sale_id IN (SELECT id FROM sales WHERE business_id=?1)",
    "DELETE FROM customer_payments WHERE business_id=?1",
    "DELETE FROM sales WHERE business_id=?1",
    "DELETE FROM purchase_items WHERE purchase_id IN (SELECT id FROM purchases WHERE business_id=?1)",
    "DELETE FROM batches WHERE business_id=?1",
    "DELETE FROM supplier_payments WHERE business_id=?1",
    "DELETE FROM purchases WHERE business_id=?1",
    "DELETE FROM customers WHERE business_id=?1",
    "DELETE FROM suppliers WHERE business_id=?1",
    "DELETE FROM product_units WHERE business_id=?1",
    "DELETE FROM products WHERE business_id=?1",
};

// SQLITE_ROW and SQLITE_DONE count as success, so one helper serves the results of prepare, exec
// and step alike. Any other code throws with the connection's latest error text.
void check(sqlite3* db, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
}

void exec(sqlite3* db, const char* sql)
{
    check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

// Runs one statement with the business id bound; the first column of its
// first row.
qint64 runFor(sqlite3* db, const char* sql, const QByteArray& business)
{
    // ?1 is the only parameter in every statement passed here. SQLITE_TRANSIENT makes SQLite copy
    // the bytes, so `business` need not outlive the statement.
    sqlite3_stmt* stmt = nullptr;
    check(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr));
    sqlite3_bind_text(stmt, 1, business.constData(), int(business.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    // A DELETE ends with SQLITE_DONE and no row, so this returns 0 for it. benchLocal reads
    // sqlite3_changes afterwards to get the count of removed rows.
    const qint64 value = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    // The statement is finalized before check can throw, so a failing step does not leave it open.
    sqlite3_finalize(stmt);
    check(db, rc);
    return value;
}

// The session carries only the account of the business, with no business id. benchLocal sets it
// just before resetLocal and clears it at 283.
void setSession(const QString& accountId)
{
    UserSession session;
    session.id = QStringLiteral("bench-owner");
    session.accountId = accountId;
    session.username = QStringLiteral("bench_owner");
    session.role = QStringLiteral("Account");
    authProvider().set(AuthState{session});
}

// Points the application's database at `folder`'s file.
void useFolder(const QString& folder)
{
    // Closing first drops the connection to the current file. The next db() call, as at 275, then
    // opens the file in `folder`.
    LocalDb::instance().close();
    AppServices::setDocumentsFolder(std::make_shared<FixedDocumentsFolder>(folder));
}

// Builds `count` push records for customers, each with a fresh UUID, so repeated calls never
// collide with rows from earlier rounds. For "INSERT" the payload is a full row with a fixed
// timestamp; any other operation gets only the id. For example, (business, "INSERT", 3) gives
// three records, each with its own id and business_id set to `business`.
QJsonArray customerRecords(const QString& business, const char* operation, int count)
{
    QJsonArray records;
    const QString now = QStringLiteral("2026-01-01T08:00:00.000");
    for (int i = 0; i < count; ++i) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QJsonObject payload{{"id", id}};
        // Wrapping `operation` in QByteArray makes this a comparison of text, not of pointers.
        if (QByteArray(operation) == "INSERT") {
            payload = QJsonObject{{"id", id},
                                  {"business_id", business},
                                  {"name", QStringLiteral("Bench %1").arg(i)},
                                  {"balance_owed", 0.0},
                                  {"credit_limit", 0.0},
                                  {"created_at", now},
                                  {"updated_at", now},
                                  {"is_deleted", 0}};
        }
        records.append(
            QJsonObject{{"table", "customers"}, {"record_id", id}, {"operation", operation}, {"payload", payload}});
    }
    return records;
}

// Blocks in a local event loop until the reply finishes. Any status other than 200 throws. A reply
// with no HTTP status, such as a connection failure, reads as 0 and also throws.
void post(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& token, const QJsonArray& records)
{
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply* reply =
        manager.post(request, QJsonDocument(QJsonObject{{"records", records}}).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // deleteLater frees the reply when control next returns to an event loop. The status has
    // already been read by then.
    reply->deleteLater();
    if (status != 200)
        throw std::runtime_error("the server answered " + std::to_string(status));
}

// Every record of one table of the business, by a raw GET of its pull.
QJsonArray pullAll(QNetworkAccessManager& manager, const QUrl& base, const QByteArray& token, const QString& table,
                   const QString& business)
{
    // Setting `since` to the epoch asks for the table's whole history, deleted rows included.
    QNetworkRequest request(
        QUrl(base.toString() + "/sync/pull/" + table + "?business_id=" + business + "&since=1970-01-01T00:00:00"));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    // The HTTP status is not checked here. A body that is not JSON, or that lacks data.records,
    // gives an empty array, because each Qt JSON conversion falls back to an empty value.
    return QJsonDocument::fromJson(body).object().value("data").toObject().value("records").toArray();
}

// The pulled customer written as the least work would: one upsert through
// a statement prepared once.
void upsertCustomer(sqlite3* db, sqlite3_stmt* stmt, const QJsonObject& record)
{
    // The five text keys bind to ?1 through ?5 in the column order of the upsert prepared at 340,
    // and is_deleted binds to ?6. A missing key binds an empty string.
    int i = 1;
    for (const char* key : {"id", "business_id", "name", "created_at", "updated_at"}) {
        const QByteArray text = record.value(QLatin1String(key)).toString().toUtf8();
        sqlite3_bind_text(stmt, i++, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    sqlite3_bind_int(stmt, 6, record.value("is_deleted").toInt());
    const int rc = sqlite3_step(stmt);
    // sqlite3_reset lets the same statement be stepped for the next record. It runs before check,
    // so the statement can still be used after a throw.
    sqlite3_reset(stmt);
    check(db, rc);
}

// Both sides are timed `runs` times on connections that are already open. The totals must agree,
// or the figure is not reported.
void benchPreview(sqlite3* db, const QString& business, int runs, const TimeFn& time, const ReportFn& report)
{
    qint64 counted = 0;
    const double ours =
        time(runs, [&] { counted = totalOf(waitTask(ResetService::instance().previewReset(business))); });
    qint64 raw = 0;
    const QByteArray id = business.toUtf8();
    const double baseline = time(runs, [&] {
        // The lambda runs once per timed run, so the sum starts again from zero each time.
        raw = 0;
        for (const char* sql : kCounts)
            raw += runFor(db, sql, id);
    });
    if (counted != raw)
        throw std::runtime_error("reset_preview counted other rows than the raw counts");
    report("reset_preview", ours, baseline);

    // Cold: the first preview after the database was opened (no warm reader
    // connection) against the counts on a connection opened for them.
    const QByteArray path = LocalDb::databasePath().toUtf8();
    // The cold runs are timed by hand, because the close and reopen must fall outside the
    // measurement.
    std::vector<double> coldTimes;
    for (int i = 0; i < runs; ++i) {
        LocalDb::instance().close();
        // db() reopens the connection before the clock starts. Only the first preview on a fresh
        // connection is timed, not the opening.
        LocalDb::instance().db();
        QElapsedTimer clock;
        clock.start();
        counted = totalOf(waitTask(ResetService::instance().previewReset(business)));
        coldTimes.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(coldTimes.begin(), coldTimes.end());
    // This takes the middle element of the sorted times. For example, runs 5 gives index 2, and
    // runs 4 gives index 2, the upper of the two middle values.
    const double coldOurs = coldTimes[coldTimes.size() / 2];
    // Unlike the timing above, this baseline includes opening its own read-only connection on
    // every run.
    const double coldBaseline = time(runs, [&] {
        sqlite3* cold = nullptr;
        check(cold, sqlite3_open_v2(path.constData(), &cold, SQLITE_OPEN_READONLY, nullptr));
        // A negative cache_size is in KiB, so -65536 gives a page cache of 64 MiB.
        exec(cold, "PRAGMA cache_size=-65536; PRAGMA temp_store=MEMORY");
        raw = 0;
        for (const char* sql : kCounts)
            raw += runFor(cold, sql, id);
        sqlite3_close(cold);
    });
    report("reset_preview_cold", coldOurs, coldBaseline);
}

// VACUUM INTO writes two identical copies of the application's database, so both sides start from
// the same rows and the original file is left untouched. The business's name and account are read
// from the original before the folder changes.
void benchLocal(const GeneratedShop& shop, const TimeFn& time, const ReportFn& report)
{
    const QString business = shop.businessIds.first();
    const QString original = QFileInfo(LocalDb::databasePath()).absolutePath();
    QTemporaryDir copies;
    const QString oursFolder = copies.path() + "/ours";
    const QString rawFolder = copies.path() + "/raw";
    QDir().mkpath(oursFolder);
    QDir().mkpath(rawFolder);
    for (const QString& folder : {oursFolder, rawFolder})
        LocalDb::instance().db().execute("VACUUM INTO ?", {folder + "/twl_local.db"});
    const QString name =
        LocalDb::instance().db().scalar("SELECT name FROM businesses WHERE id=?", {business}).toString();
    const QString account =
        LocalDb::instance().db().scalar("SELECT account_id FROM businesses WHERE id=?", {business}).toString();

    useFolder(oursFolder);
    setSession(account);
    LocalDb::instance().db(); // opened (and set up) before the timing, as the running application has it
    std::optional<ResetResult> result;
    double stall = 0;
    // A single run, because the reset removes the rows it would need a second time. The probe
    // lasts only for that run, and its longest reading goes to reportStall.
    const double ours = time(1, [&] {
        StallProbe probe;
        result = waitTask(ResetService::instance().resetLocal(business, name, name));
        stall = probe.longestMs();
    });
    // The session is cleared and the original folder restored before the result is checked. A
    // failed reset therefore throws with the application already back on its own file.
    authProvider().set(AuthState{});
    useFolder(original);
    // `result` always holds a value here, because the timed lambda ran once. `!*result` tests the
    // reset's own success.
    if (!*result)
        throw std::runtime_error(result->errorText().toStdString());

    sqlite3* raw = nullptr;
    check(raw, sqlite3_open((rawFolder + "/twl_local.db").toUtf8().constData(), &raw));
    exec(raw, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-65536; PRAGMA temp_store=MEMORY");
    const QByteArray id = business.toUtf8();
    qint64 deleted = 0;
    const double baseline = time(1, [&] {
        // Everything runs in one transaction. The queue deletions come first because their EXISTS
        // lookups need the business's rows, which the table deletions below remove. Done the other
        // way round, they would match nothing and leave the queue rows in place.
        exec(raw, "BEGIN");
        for (const char* sql : kQueueDeletes)
            runFor(raw, sql, id);
        for (const char* sql : kDeletes) {
            runFor(raw, sql, id);
            // Only the table deletions are counted, not the queue rows. This makes `deleted`
            // comparable with the reset's total.
            deleted += sqlite3_changes(raw);
        }
        exec(raw, "COMMIT");
    });
    sqlite3_close(raw);
    if (deleted != totalOf(result->value()))
        throw std::runtime_error("reset_local deleted other rows than the raw deletions");
    report("reset_local", ours, baseline);
    reportStall("reset_local", stall);
}

// This runs against the local test server after signing in as its owner. The offline_businesses
// row gives the application a local record of the business being reset.
void benchServer(int rows, const TimeFn& time, const ReportFn& report)
{
    TestServer server;
    if (!server.isRunning())
        throw std::runtime_error("twl-testserver did not start");
    AuthNotifier& auth = authProvider();
    waitTask(auth.login("owner", "owner-pass"));
    if (!auth.value().session)
        throw std::runtime_error("the sign-in on twl-testserver failed");
    const QByteArray token = auth.value().session->token.toUtf8();
    const QString business = QStringLiteral("biz-2");
    const QString name = QStringLiteral("Market Stall");
    LocalDb::instance().db().insert("offline_businesses",
                                    Row{{"id", business}, {"account_id", "acc-1"}, {"name", name}, {"is_deleted", 0}});
    QNetworkAccessManager manager;
    const QUrl push(server.baseUrl().toString() + "/sync/push");

    // The least work for the same result: the pull of every table of the
    // business (parsed, its rows written), one deletion for every row it
    // held here, the deletion of its rows here, and the deletions sent in
    // chunks of 50.
    QStringList pullTables;
    // Every module's pull tables are gathered once each, in the order first seen, so the raw side
    // pulls each table only once.
    for (SyncModule module : kSyncModules) {
        for (const QString& table : details(module).pullTables) {
            if (!pullTables.contains(table))
                pullTables.append(table);
        }
    }
    // The raw side writes through the application's own connection. Both statements are prepared
    // outside the timing and finalized at 399-400.
    sqlite3* raw = LocalDb::instance().db().handle();
    sqlite3_stmt* upsert = nullptr;
    check(raw,
          sqlite3_prepare_v2(raw,
                             "INSERT OR REPLACE INTO customers (id, business_id, name, created_at, updated_at, "
                             "is_deleted) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                             -1, &upsert, nullptr));
    sqlite3_stmt* held = nullptr;
    check(
        raw,
        sqlite3_prepare_v2(raw, "SELECT id FROM customers WHERE business_id=?1 AND is_deleted=0", -1, &held, nullptr));
    const QByteArray businessId = business.toUtf8();
    qsizetype rawSent = 0;
    // Pulls every table but writes only the customers records; the other tables' records are
    // parsed and then dropped. It then lists the customers held here that are not deleted, deletes
    // them locally, and sends one DELETE record for each in chunks of kChunkSize. For example, 120
    // deletions with a chunk size of 50 become posts of 50, 50 and 20.
    const auto rawReset = [&] {
        for (const QString& table : pullTables) {
            const QJsonArray records = pullAll(manager, server.baseUrl(), token, table, business);
            // Each pulled table is written in a transaction of its own.
            exec(raw, "BEGIN");
            for (const QJsonValue& value : records) {
                const QJsonObject record = value.toObject();
                if (table == QLatin1String("customers"))
                    upsertCustomer(raw, upsert, record);
            }
            exec(raw, "COMMIT");
        }
        QJsonArray deletions;
        // The business id is bound again on every call. The reset at 371 lets the statement be
        // stepped again on the next call.
        sqlite3_bind_text(held, 1, businessId.constData(), int(businessId.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(held) == SQLITE_ROW) {
            const QString id = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(held, 0)));
            deletions.append(QJsonObject{{"table", "customers"},
                                         {"record_id", id},
                                         {"operation", "DELETE"},
                                         {"payload", QJsonObject{{"id", id}}}});
        }
        sqlite3_reset(held);
        runFor(raw, "DELETE FROM customers WHERE business_id=?1", businessId);
        // The inner bound is capped at the array's size, so the last chunk holds only the
        // remainder.
        for (qsizetype start = 0; start < deletions.size(); start += ResetService::kChunkSize) {
            QJsonArray chunk;
            for (qsizetype i = start; i < std::min<qsizetype>(start + ResetService::kChunkSize, deletions.size()); ++i)
                chunk.append(deletions.at(i));
            post(manager, push, token, chunk);
        }
        rawSent = deletions.size();
    };
    // Each side starts from `rows` customers here and on the server. The
    // server keeps what a reset deleted and a pull brings it back marked
    // deleted (ours would send those again): they are dropped here, untimed.
    const auto holdRows = [&] {
        // Pushes `rows` new customers to the server and pulls them down through the sync service.
        // It then drops the local rows marked deleted that the pull brought back from earlier
        // resets.
        post(manager, push, token, customerRecords(business, "INSERT", rows));
        waitTask(SyncService::instance().syncModuleDown(business, SyncModule::customers));
        LocalDb::instance().db().execute("DELETE FROM customers WHERE business_id=? AND is_deleted=1", {business});
    };
    // Ours first, on a server that has deleted nothing yet; then the raw
    // work on the same number of rows.
    holdRows();
    std::optional<ResetResult> result;
    const double ours =
        time(1, [&] { result = waitTask(ResetService::instance().resetEverywhere(business, name, name)); });
    // Our reset must succeed and must have deleted at least `rows` rows.
    if (!*result || totalOf(result->value()) < rows)
        throw std::runtime_error("reset_server failed: " + result->errorText().toStdString());
    // Fresh rows are pushed again, so the raw side deletes the same number of rows as the reset
    // did. The customers it already deleted come back marked deleted and are dropped here.
    holdRows();
    const double baseline = time(1, rawReset);
    sqlite3_finalize(held);
    sqlite3_finalize(upsert);
    // The two counts are printed side by side, because nothing checks that they are equal.
    std::printf("# reset_server: %lld rows deleted and sent (ours), %lld (raw)\n",
                static_cast<long long>(totalOf(result->value())), static_cast<long long>(rawSent));
    report("reset_server", ours, baseline);
    waitTask(auth.logout());
}

void benchBackup(int runs, const TimeFn& time, const ReportFn& report)
{
    const QString source = LocalDb::databasePath();
    QTemporaryDir copies;
    QString written;
    double stall = 0;
    // Each run writes a backup through the service and removes the file again. `stall` keeps the
    // longest stall seen over all runs, and `written` holds the path from the last run.
    const double ours = time(runs, [&] {
        StallProbe probe;
        const Result<QString> result = waitTask(BackupService::instance().createBackup());
        stall = std::max(stall, probe.longestMs());
        if (!result)
            throw std::runtime_error(result.errorText().toStdString());
        written = result.value();
        QFile::remove(written);
    });
    // The least work for the same file: SQLite's backup in one step from a
    // connection of its own, the copy made one plain file.
    const QByteArray target = (copies.path() + "/copy.db").toUtf8();
    const double baseline = time(runs, [&] {
        // The previous copy is removed first, so each run writes a new file. The timing includes
        // opening both connections.
        QFile::remove(QString::fromUtf8(target));
        sqlite3* from = nullptr;
        sqlite3* to = nullptr;
        check(from, sqlite3_open_v2(source.toUtf8().constData(), &from, SQLITE_OPEN_READONLY, nullptr));
        check(to, sqlite3_open(target.constData(), &to));
        // A step count of -1 copies every page in a single step.
        sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
        if (!backup || sqlite3_backup_step(backup, -1) != SQLITE_DONE || sqlite3_backup_finish(backup) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(to));
        // Setting the journal mode to DELETE turns the copy into one plain file with no
        // write-ahead log beside it.
        exec(to, "PRAGMA journal_mode = DELETE");
        sqlite3_close(to);
        sqlite3_close(from);
    });
    report("backup", ours, baseline);
    reportStall("backup", stall);
}

} // namespace

void benchReset(sqlite3* db, const GeneratedShop& shop, int runs, int serverRows, const TimeFn& time,
                const ReportFn& report)
{
    // The preview runs first, while `db` is still open. The backup is capped at three runs, so
    // runs 10 gives 3.
    benchPreview(db, shop.businessIds.first(), runs, time, report);
    benchBackup(std::min(runs, 3), time, report);
    benchServer(serverRows, time, report);
    // Last: it reopens the database, so `db` is not used after it.
    benchLocal(shop, time, report);
}

} // namespace twl::bench
