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
#include "support/task_wait.h"
#include "support/test_server.h"

#include <QCoreApplication>
#include <QDir>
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

#include <stdexcept>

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
    sqlite3_stmt* stmt = nullptr;
    check(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr));
    sqlite3_bind_text(stmt, 1, business.constData(), int(business.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    const qint64 value = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    check(db, rc);
    return value;
}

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
    LocalDb::instance().close();
    AppServices::setDocumentsFolder(std::make_shared<FixedDocumentsFolder>(folder));
}

QJsonArray customerRecords(const QString& business, const char* operation, int count)
{
    QJsonArray records;
    const QString now = QStringLiteral("2026-01-01T08:00:00.000");
    for (int i = 0; i < count; ++i) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QJsonObject payload{{"id", id}};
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

QJsonArray asDeletions(const QJsonArray& inserts)
{
    QJsonArray records;
    for (const QJsonValue& value : inserts) {
        const QString id = value.toObject().value("record_id").toString();
        records.append(QJsonObject{
            {"table", "customers"}, {"record_id", id}, {"operation", "DELETE"}, {"payload", QJsonObject{{"id", id}}}});
    }
    return records;
}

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
    reply->deleteLater();
    if (status != 200)
        throw std::runtime_error("the server answered " + std::to_string(status));
}

void benchPreview(sqlite3* db, const QString& business, int runs, const TimeFn& time, const ReportFn& report)
{
    qint64 counted = 0;
    const double ours =
        time(runs, [&] { counted = totalOf(waitTask(ResetService::instance().previewReset(business))); });
    qint64 raw = 0;
    const QByteArray id = business.toUtf8();
    const double baseline = time(runs, [&] {
        raw = 0;
        for (const char* sql : kCounts)
            raw += runFor(db, sql, id);
    });
    if (counted != raw)
        throw std::runtime_error("reset_preview counted other rows than the raw counts");
    report("reset_preview", ours, baseline);
}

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
    ResetResult result;
    const double ours = time(1, [&] { result = waitTask(ResetService::instance().resetLocal(business, name, name)); });
    authProvider().set(AuthState{});
    useFolder(original);
    if (!result.success)
        throw std::runtime_error(result.error.value_or(QString()).toStdString());

    sqlite3* raw = nullptr;
    check(raw, sqlite3_open((rawFolder + "/twl_local.db").toUtf8().constData(), &raw));
    exec(raw, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-65536; PRAGMA temp_store=MEMORY");
    const QByteArray id = business.toUtf8();
    qint64 deleted = 0;
    const double baseline = time(1, [&] {
        exec(raw, "BEGIN");
        for (const char* sql : kDeletes) {
            runFor(raw, sql, id);
            deleted += sqlite3_changes(raw);
        }
        exec(raw, "COMMIT");
    });
    sqlite3_close(raw);
    if (deleted != totalOf(result.counts))
        throw std::runtime_error("reset_local deleted other rows than the raw deletions");
    report("reset_local", ours, baseline);
}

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

    // The least work: the deletions of rows the server holds, in one POST.
    const QJsonArray held = customerRecords(business, "INSERT", rows);
    post(manager, push, token, held);
    const QJsonArray deletions = asDeletions(held);
    const double baseline = time(1, [&] { post(manager, push, token, deletions); });

    // Ours: the same number of rows, on the server and on this device.
    post(manager, push, token, customerRecords(business, "INSERT", rows));
    waitTask(SyncService::instance().syncModuleDown(business, SyncModule::customers));
    ResetResult result;
    const double ours =
        time(1, [&] { result = waitTask(ResetService::instance().resetEverywhere(business, name, name)); });
    if (!result.success || totalOf(result.counts) < rows)
        throw std::runtime_error("reset_server failed: " + result.error.value_or(QString()).toStdString());
    report("reset_server", ours, baseline);
    waitTask(auth.logout());
}

void benchBackup(int runs, const TimeFn& time, const ReportFn& report)
{
    const QString source = LocalDb::databasePath();
    QTemporaryDir copies;
    QString written;
    const double ours = time(runs, [&] {
        const BackupResult result = waitTask(BackupService::instance().createBackup());
        if (!result.success || !result.path)
            throw std::runtime_error(result.error.value_or(QString()).toStdString());
        written = *result.path;
        QFile::remove(written);
    });
    const QString target = copies.path() + "/copy.db";
    const double baseline = time(runs, [&] {
        QFile::remove(target);
        if (!QFile::copy(source, target))
            throw std::runtime_error("the plain copy failed");
    });
    report("backup", ours, baseline);
}

} // namespace

void benchReset(sqlite3* db, const GeneratedShop& shop, int runs, int serverRows, const TimeFn& time,
                const ReportFn& report)
{
    benchPreview(db, shop.businessIds.first(), runs, time, report);
    benchBackup(std::min(runs, 3), time, report);
    benchServer(serverRows, time, report);
    // Last: it reopens the database, so `db` is not used after it.
    benchLocal(shop, time, report);
}

} // namespace twl::bench
