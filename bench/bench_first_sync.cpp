// first_sync for twl-bench: a new machine's first sync of a year from the
// local account server, against the plain fetch-parse-insert floor.

#include "bench_first_sync.h"

#include "process_memory.h"
#include "server_seed.h"
#include "stall_probe.h"
#include "support/fakes/preferences.h"
#include "support/task_wait.h"

#include "core/database/local_db.h"
#include "core/database/sale_sums.h"
#include "core/database/schema.h"
#include "core/network/api_client.h"
#include "core/platform/app_services.h"
#include "core/platform/documents_folder.h"
#include "core/sync/sync_module.h"
#include "core/sync/sync_service.h"
#include "providers/auth_provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace twl::bench {

namespace {

// The generated business's records, table by table in the order a push
// sends them (a record's owners first).
struct Source {
    const char* table;
    const char* sql;
};
const Source kSources[] = {
    {"products", "SELECT * FROM products WHERE business_id=?1"},
    {"product_units", "SELECT * FROM product_units WHERE business_id=?1"},
    {"customers", "SELECT * FROM customers WHERE business_id=?1"},
    {"suppliers", "SELECT * FROM suppliers WHERE business_id=?1"},
    {"purchases", "SELECT * FROM purchases WHERE business_id=?1"},
    {"batches", "SELECT * FROM batches WHERE business_id=?1"},
    {"purchase_items",
     "SELECT i.* FROM purchase_items i JOIN purchases p ON p.id = i.purchase_id WHERE p.business_id=?1"},
    {"sales", "SELECT * FROM sales WHERE business_id=?1"},
    {"sale_items", "SELECT i.* FROM sale_items i JOIN sales s ON s.id = i.sale_id WHERE s.business_id=?1"},
    {"customer_payments", "SELECT * FROM customer_payments WHERE business_id=?1"},
    {"supplier_payments", "SELECT * FROM supplier_payments WHERE business_id=?1"},
};

// The resident memory now; its high-water mark is set back to it, so that
// the peak after the work less this is what the work grew by.
long startPeak()
{
    const long before = statusKb("VmRSS");
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (before < 0 || !clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
        throw std::runtime_error("the peak memory cannot be measured");
    return before;
}

// The tables of an Admin's full sync, in the order pulled; a table pulled a
// second time (batches, by the purchases module) once.
QStringList pulledTables()
{
    QStringList tables;
    for (const SyncModule module : kSyncModules) {
        for (const QString& table : details(module).pullTables) {
            if (!tables.contains(table))
                tables << table;
        }
    }
    return tables;
}

qint64 localRecords(SqlDb& db)
{
    qint64 rows = 0;
    for (const QString& table : pulledTables())
        rows += db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong();
    return rows;
}

// The engine: signed in on a new machine (an empty database), one full sync.
QJsonObject firstSync(const QUrl& server)
{
    // The application opens its books as it starts, before its first screen
    // and long before a sign-in can start a sync.
    LocalDb::instance().db();
    ApiClient::instance().configure({server, std::chrono::milliseconds(120000)});
    AuthNotifier& auth = authProvider();
    turnUntil([&] { return auth.restoreFinished(); }, 10000, "the session restore");
    waitTask(auth.login("ama", "ama-pass"));
    if (!auth.value().session)
        throw std::runtime_error("the sign-in on twl-testserver failed");
    SyncService& sync = SyncService::instance();
    // The connectivity monitor is running, as the offline banner has it from
    // the start in the application, and what the sign-in started (the
    // account's bundle stored) has ended: the sync is the window's only work.
    sync.isOnline();
    QElapsedTimer settle;
    settle.start();
    turnUntil([&] { return settle.elapsed() > 2000; }, 5000, "the sign-in's own work");
    const long before = startPeak();
    QElapsedTimer timer;
    timer.start();
    StallProbe probe;
    waitTask(sync.syncAll(kServerBusiness, "Admin"));
    const double ms = timer.nsecsElapsed() / 1e6;
    const double stall = probe.longestMs();
    const double stallAt = probe.longestAtMs();
    const double busiest = probe.busiestMs();
    const long peak = statusKb("VmHWM") - before;
    if (sync.lastError())
        throw std::runtime_error("the first sync failed: " + sync.lastError()->toStdString());
    return QJsonObject{{"ms", ms},
                       {"peak_kb", double(peak)},
                       {"stall_ms", stall},
                       {"stall_at_ms", stallAt},
                       {"busiest_ms", busiest},
                       {"records", double(localRecords(LocalDb::instance().db()))}};
}

// One GET on loopback; the reply's body.
QByteArray get(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& token)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    if (status != 200)
        throw std::runtime_error("the server answered " + std::to_string(status));
    return body;
}

void exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// The floor: every table's answer fetched whole, parsed whole and inserted
// in one transaction, each value bound as the JSON gives it, into a file of
// the same schema as the application's (made by its own open, then closed).
QJsonObject firstSyncFloor(const QUrl& server)
{
    LocalDb::instance().db(); // the schema, indexes and triggers of a new file
    LocalDb::instance().close();
    const QString path = LocalDb::databasePath();
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        throw std::runtime_error("the floor's file cannot be opened");
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closing(db, sqlite3_close);

    QNetworkAccessManager manager;
    const QJsonObject signedIn =
        post(manager, QUrl(server.toString() + "/auth/login.php"), {},
             QJsonDocument(QJsonObject{{"username", "ama"}, {"password", "ama-pass"}}).toJson());
    const QByteArray token = signedIn.value("data").toObject().value("token").toString().toUtf8();

    // The kept sale sums are made once from the lines after the inserts, as
    // the least work to the same file (their triggers row by row cost more).
    SqlDb sums(path);
    sums.exec("PRAGMA cache_size = -65536");
    SaleSums::pause(sums);

    const long before = startPeak();
    double getMs = 0, parseMs = 0, insertMs = 0, sumsMs = 0;
    qint64 records = 0;
    QElapsedTimer total;
    total.start();
    for (const QString& table : pulledTables()) {
        QElapsedTimer phase;
        phase.start();
        QByteArray body = get(manager,
                              QUrl(server.toString() + "/sync/pull/" + table + "?business_id=" + kServerBusiness
                                   + "&since=1970-01-01T00:00:00"),
                              token);
        getMs += phase.nsecsElapsed() / 1e6;
        phase.restart();
        const QJsonArray rows =
            QJsonDocument::fromJson(body).object().value("data").toObject().value("records").toArray();
        body = QByteArray();
        parseMs += phase.nsecsElapsed() / 1e6;
        phase.restart();
        const QStringList columns = Schema::columns(table);
        QString sql = "INSERT OR REPLACE INTO " + table + " (" + columns.join(',') + ") VALUES (";
        for (int i = 1; i <= columns.size(); ++i)
            sql += (i > 1 ? ",?" : "?") + QString::number(i);
        sql += ')';
        const QByteArray sqlText = sql.toUtf8();
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db, sqlText.constData(), -1, &raw, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> insert(raw, sqlite3_finalize);
        std::vector<QByteArray> texts(columns.size());
        exec(db, "BEGIN");
        for (const QJsonValue& value : rows) {
            const QJsonObject record = value.toObject();
            for (int i = 0; i < columns.size(); ++i) {
                const QJsonValue field = record.value(columns[i]);
                if (field.isDouble()) {
                    sqlite3_bind_double(raw, i + 1, field.toDouble());
                } else if (field.isString()) {
                    texts[i] = field.toString().toUtf8();
                    sqlite3_bind_text(raw, i + 1, texts[i].constData(), int(texts[i].size()), SQLITE_STATIC);
                } else {
                    sqlite3_bind_null(raw, i + 1);
                }
            }
            if (sqlite3_step(raw) != SQLITE_DONE)
                throw std::runtime_error(sqlite3_errmsg(db));
            sqlite3_reset(raw);
        }
        exec(db, "COMMIT");
        insertMs += phase.nsecsElapsed() / 1e6;
        records += rows.size();
    }
    QElapsedTimer phase;
    phase.start();
    runTransaction(sums, "BEGIN IMMEDIATE", [&sums] { SaleSums::resume(sums, kServerBusiness); });
    sumsMs = phase.nsecsElapsed() / 1e6;
    const double ms = total.nsecsElapsed() / 1e6;
    const long peak = statusKb("VmHWM") - before;
    return QJsonObject{{"ms", ms},           {"peak_kb", double(peak)}, {"get_ms", getMs},
                       {"parse_ms", parseMs}, {"insert_ms", insertMs},   {"sums_ms", sumsMs},
                       {"records", double(records)}};
}

// Runs one child of first_sync and gives its figures.
QJsonObject runChild(const QString& kind, const QUrl& server)
{
    QTemporaryDir folder;
    const QString resultFile = folder.filePath("result.json");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TWL_BENCH_CHILD", kind);
    env.insert("TWL_BENCH_SERVER", server.toString());
    env.insert("TWL_BENCH_FOLDER", folder.path());
    env.insert("TWL_BENCH_RESULT_FILE", resultFile);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        throw std::runtime_error(("the " + kind + " child failed").toStdString());
    QFile result(resultFile);
    if (!result.open(QIODevice::ReadOnly))
        throw std::runtime_error(("no figures from the " + kind + " child").toStdString());
    return QJsonDocument::fromJson(result.readAll()).object();
}

} // namespace

void benchFirstSync(sqlite3* db, const QString& business, const ReportFn& report)
{
    QNetworkAccessManager manager;
    SignedInServer year(manager);
    const QByteArray id = business.toUtf8();
    QElapsedTimer setup;
    setup.start();
    qint64 sent = 0;
    for (const Source& source : kSources) {
        pushAll(manager, year, db, source.table, source.sql, {id});
        sent += firstValue(db, (QByteArray("SELECT COUNT(*) FROM (") + source.sql + ")").constData(), {id}).toLongLong();
    }
    std::printf("# first_sync: the server holds the business's %lld records (pushed in %.1f s)\n",
                static_cast<long long>(sent), setup.elapsed() / 1000.0);
    std::fflush(stdout);

    const QUrl server = year.server.baseUrl();
    const QJsonObject floor = runChild("first_sync_floor", server);
    const QJsonObject ours = runChild("first_sync", server);
    // Ours may add the walk-in parties that its sign-in makes and its sync
    // sends first.
    const double extra = ours.value("records").toDouble() - floor.value("records").toDouble();
    if (floor.value("records").toDouble() < double(sent) || extra < 0 || extra > 10)
        throw std::runtime_error("first_sync: the two sides stored different numbers of records");

    report("first_sync", ours.value("ms").toDouble(), floor.value("ms").toDouble());
    const double records = ours.value("records").toDouble();
    std::printf("# first_sync: %.0f records in %.0f ms, %.0f records/s; the floor's get %.0f ms, parse %.0f ms, "
                "insert %.0f ms, sums made from the lines %.0f ms\n",
                records, ours.value("ms").toDouble(), records / (ours.value("ms").toDouble() / 1000.0),
                floor.value("get_ms").toDouble(), floor.value("parse_ms").toDouble(),
                floor.value("insert_ms").toDouble(), floor.value("sums_ms").toDouble());
    reportStall("first_sync", ours.value("stall_ms").toDouble());
    std::printf("# stall first_sync: at most %.1f ms of the UI thread's own CPU time between two turns; the longest "
                "gap began %.0f ms into the sync\n",
                ours.value("busiest_ms").toDouble(), ours.value("stall_at_ms").toDouble());
    const double oursMb = ours.value("peak_kb").toDouble() / 1024, floorMb = floor.value("peak_kb").toDouble() / 1024;
    std::printf("first_sync_memory: ratio %.2f (ours %.1f MB, baseline %.1f MB)\n", oursMb / floorMb, oursMb,
                floorMb);
    std::fflush(stdout);
}

int runFirstSyncChild(const QString& kind)
{
    const QString folder = qEnvironmentVariable("TWL_BENCH_FOLDER");
    const QUrl server(qEnvironmentVariable("TWL_BENCH_SERVER"));
    AppServices::setDocumentsFolder(std::make_shared<FixedDocumentsFolder>(folder));
    AppServices::setPreferences(std::make_shared<MemoryPreferences>());
    try {
        const QJsonObject figures =
            kind == QLatin1String("first_sync") ? firstSync(server) : firstSyncFloor(server);
        LocalDb::instance().close();
        QFile out(qEnvironmentVariable("TWL_BENCH_RESULT_FILE"));
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        out.write(QJsonDocument(figures).toJson(QJsonDocument::Compact));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(kind), error.what());
        return 1;
    }
}

} // namespace twl::bench
