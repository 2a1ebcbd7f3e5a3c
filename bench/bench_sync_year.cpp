// The local account server on a year of pushes for twl-bench: the sales of
// day 300 pushed to a server holding the 299 days before them, against the
// same sales pushed to a server holding the business's stock alone.

#include "bench_sync_year.h"

#include "support/test_server.h"

#include <QDate>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace twl::bench {

namespace {

// The records of one setup request: well below the server's body limit.
constexpr int kRecordsPerSetupPush = 20000;

// The server's business that the generated one's records are written to.
const QString kServerBusiness = QStringLiteral("biz-1");

// One request on loopback; the reply's JSON body. Fails unless the server
// answers 200 and refuses no record.
QJsonObject post(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& token, const QByteArray& body)
{
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply* reply = manager.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    if (status != 200)
        throw std::runtime_error("the server answered " + std::to_string(status));
    const QJsonArray errors = answer.value("data").toObject().value("errors").toArray();
    if (!errors.isEmpty())
        throw std::runtime_error(
            "the server refused a record: "
            + QJsonDocument(errors.first().toObject()).toJson(QJsonDocument::Compact).toStdString());
    return answer;
}

QByteArray pushBody(const QJsonArray& records)
{
    return QJsonDocument(QJsonObject{{"records", records}}).toJson(QJsonDocument::Compact);
}

// One local account server with the user "ama" (Admin of "biz-1") signed in.
struct SignedInServer {
    TestServer server;
    QByteArray token;
    QUrl push;

    explicit SignedInServer(QNetworkAccessManager& manager)
    {
        if (!server.isRunning())
            throw std::runtime_error("twl-testserver did not start");
        const QJsonObject answer =
            post(manager, QUrl(server.baseUrl().toString() + "/auth/login.php"), {},
                 QJsonDocument(QJsonObject{{"username", "ama"}, {"password", "ama-pass"}}).toJson());
        token = answer.value("data").toObject().value("token").toString().toUtf8();
        push = QUrl(server.baseUrl().toString() + "/sync/push");
    }
};

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// A statement over the generated database with `args` bound as text (?1, ?2, …).
Statement prepared(sqlite3* db, const char* sql, const QList<QByteArray>& args)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    for (int i = 0; i < args.size(); ++i)
        sqlite3_bind_text(raw, i + 1, args[i].constData(), int(args[i].size()), SQLITE_TRANSIENT);
    return Statement(raw, sqlite3_finalize);
}

// The first column of the statement's first row, as text.
QByteArray firstValue(sqlite3* db, const char* sql, const QList<QByteArray>& args)
{
    const Statement stmt = prepared(db, sql, args);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
    return QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
}

// Steps the statement and hands every row to `take` as an "INSERT" record of
// `table` in the server's business.
void eachRecord(sqlite3* db, const char* table, const char* sql, const QList<QByteArray>& args,
                const std::function<void(const QJsonObject&)>& take)
{
    const Statement statement = prepared(db, sql, args);
    sqlite3_stmt* stmt = statement.get();
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QJsonObject payload;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const QString name = QString::fromUtf8(sqlite3_column_name(stmt, i));
            switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER: payload.insert(name, double(sqlite3_column_int64(stmt, i))); break;
            case SQLITE_FLOAT: payload.insert(name, sqlite3_column_double(stmt, i)); break;
            case SQLITE_TEXT:
                payload.insert(name, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))));
                break;
            default: payload.insert(name, QJsonValue::Null); break;
            }
        }
        if (payload.contains("business_id"))
            payload.insert("business_id", kServerBusiness);
        take(QJsonObject{
            {"table", table}, {"record_id", payload.value("id")}, {"operation", "INSERT"}, {"payload", payload}});
    }
    if (rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// Pushes every record of the statement to the server, in setup requests.
void pushAll(QNetworkAccessManager& manager, const SignedInServer& to, sqlite3* db, const char* table, const char* sql,
             const QList<QByteArray>& args)
{
    QJsonArray records;
    const auto flush = [&] {
        if (!records.isEmpty())
            post(manager, to.push, to.token, pushBody(records));
        records = QJsonArray();
    };
    eachRecord(db, table, sql, args, [&](const QJsonObject& record) {
        records.append(record);
        if (records.size() >= kRecordsPerSetupPush)
            flush();
    });
    flush();
}

const char* const kProducts = "SELECT * FROM products WHERE business_id=?1";
const char* const kUnits = "SELECT * FROM product_units WHERE business_id=?1";
const char* const kBatches = "SELECT * FROM batches WHERE business_id=?1";
const char* const kSalesBefore = "SELECT * FROM sales WHERE business_id=?1 AND sale_date < ?2";
const char* const kLinesBefore = "SELECT i.* FROM sale_items i JOIN sales s ON s.id = i.sale_id "
                                 "WHERE s.business_id=?1 AND s.sale_date < ?2";
// The sales of one run: the ?3rd group of ?4 from day 300 on.
const std::string kRunSaleIds = "SELECT id FROM sales WHERE business_id=?1 AND sale_date >= ?2 ORDER BY sale_date, id "
                                "LIMIT CAST(?4 AS INTEGER) OFFSET CAST(?3 AS INTEGER) * CAST(?4 AS INTEGER)";
const std::string kRunSales = "SELECT * FROM sales WHERE id IN (" + kRunSaleIds + ")";
const std::string kRunLines = "SELECT * FROM sale_items WHERE sale_id IN (" + kRunSaleIds + ")";

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

void benchSyncYear(sqlite3* db, const QString& business, int salesPerPush, int runs, const TimeFn& time,
                   const ReportFn& report)
{
    const QByteArray id = business.toUtf8();
    const QByteArray firstDay =
        firstValue(db, "SELECT MIN(substr(sale_date, 1, 10)) FROM sales WHERE business_id=?1", {id});
    const QByteArray day300 =
        QDate::fromString(QString::fromLatin1(firstDay), Qt::ISODate).addDays(299).toString(Qt::ISODate).toLatin1();
    const int later =
        firstValue(db, "SELECT COUNT(*) FROM sales WHERE business_id=?1 AND sale_date >= ?2", {id, day300}).toInt();
    runs = std::min(runs, later / salesPerPush);
    if (runs < 1)
        throw std::runtime_error("sync_push_day300: too few sales from day 300 on");

    QNetworkAccessManager manager;
    SignedInServer dayOne(manager);
    SignedInServer year(manager);
    for (SignedInServer* server : {&dayOne, &year}) {
        pushAll(manager, *server, db, "products", kProducts, {id});
        pushAll(manager, *server, db, "product_units", kUnits, {id});
        pushAll(manager, *server, db, "batches", kBatches, {id});
    }
    pushAll(manager, year, db, "sales", kSalesBefore, {id, day300});
    pushAll(manager, year, db, "sale_items", kLinesBefore, {id, day300});

    std::vector<double> ours, baseline;
    const QByteArray perPush = QByteArray::number(salesPerPush);
    for (int run = 0; run < runs; ++run) {
        QJsonArray records;
        const QList<QByteArray> args{id, day300, QByteArray::number(run), perPush};
        eachRecord(db, "sales", kRunSales.c_str(), args, [&](const QJsonObject& record) { records.append(record); });
        eachRecord(db, "sale_items", kRunLines.c_str(), args,
                   [&](const QJsonObject& record) { records.append(record); });
        const QByteArray body = pushBody(records);
        ours.push_back(time(1, [&] { post(manager, year.push, year.token, body); }));
        baseline.push_back(time(1, [&] { post(manager, dayOne.push, dayOne.token, body); }));
    }
    report("sync_push_day300", median(ours), median(baseline));
}

} // namespace twl::bench
