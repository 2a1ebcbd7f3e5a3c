// A new machine's first sync of a shop's year in small: every record, the
// search index and the markers as the server's own answers give them, and
// a pull cut mid-answer taken up again without loss or duplicates.

#include "core/database/db_worker.h"
#include "core/database/local_db.h"
#include "core/database/sale_sums.h"
#include "core/database/schema.h"
#include "core/database/search_index.h"
#include "core/sync/sync_module.h"
#include "core/sync/sync_queue.h"
#include "core/utils/server_stamps.h"
#include "shop_generator.h"
#include "support/sync_server_fixture.h"
#include "support/sync_test_engine.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <memory>

using namespace twl;

namespace {

// The tables of an Admin's full sync, each once.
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

// A shop of a few thousand records on the current machine, as the server's
// business "biz-1", everything sent to the server. Its sale lines' answer
// runs to a few megabytes, so that it arrives and is stored in many parts.
void sendShop(TestSyncEngine& engine)
{
    SqlDb& db = LocalDb::instance().db();
    bench::ShopSize size;
    size.businesses = 1;
    size.products = 120;
    size.batches = 600;
    size.customers = 1500;
    size.suppliers = 20;
    size.purchases = 150;
    size.sales = 2000;
    size.saleLines = 6000;
    size.customerPayments = 800;
    size.supplierPayments = 100;
    const bench::GeneratedShop shop =
        bench::generateShop(db.handle(), size, 11, QDateTime::currentDateTimeUtc().date());
    for (const QString& table : pulledTables()) {
        if (Schema::columns(table).contains("business_id"))
            db.execute(QStringLiteral("UPDATE %1 SET business_id='biz-1' WHERE business_id=?").arg(table),
                       {shop.businessIds.first()});
    }
    waitTask(engine.pushAllLocalData("biz-1"));
    waitTask(engine.pushOnly());
}

// The server's answer to a pull of `table` from the beginning, read raw.
QJsonObject serverAnswer(const TestServer& server, const QByteArray& token, const QString& table)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(server.baseUrl().toString() + "/sync/pull/" + table
                                 + "?business_id=biz-1&since=1970-01-01T00:00:00"));
    request.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

QByteArray serverToken(const TestServer& server)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(server.baseUrl().toString() + "/auth/login.php"));
    request.setRawHeader("Content-Type", "application/json");
    QNetworkReply* reply =
        manager.post(request, QJsonDocument(QJsonObject{{"username", "ama"}, {"password", "ama-pass"}}).toJson());
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer.value("data").toObject().value("token").toString().toUtf8();
}

// Columns this machine keeps for itself.
bool localOnly(const QString& table, const QString& column)
{
    return column == "last_synced_at" || column == "is_synced"
        || (table == "suppliers" && column == "balance_owed");
}

// Whether the current machine holds exactly the server's records, every
// column as the server sent it (its stamps as local times); the first
// difference when not.
QString differenceFromServer(const TestServer& server, const QByteArray& token)
{
    SqlDb& db = LocalDb::instance().db();
    for (const QString& table : pulledTables()) {
        const QJsonArray records =
            serverAnswer(server, token, table).value("data").toObject().value("records").toArray();
        QHash<QString, Row> local;
        for (const Row& row : db.query(QStringLiteral("SELECT * FROM ") + table))
            local.insert(row.text("id"), row);
        if (local.size() != records.size())
            return QStringLiteral("%1: %2 rows here, %3 on the server").arg(table).arg(local.size()).arg(records.size());
        for (const QJsonValue& value : records) {
            const QJsonObject record = value.toObject();
            const QString id = record.value("id").toString();
            if (!local.contains(id))
                return QStringLiteral("%1 %2 missing").arg(table, id);
            const Row& row = local[id];
            for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
                if (localOnly(table, it.key()) || !Schema::columns(table).contains(it.key()))
                    continue;
                const QVariant stored = row.value(it.key());
                bool same = false;
                if (it->isNull())
                    same = stored.isNull();
                else if (it->isDouble())
                    same = !stored.isNull() && stored.toDouble() == it->toDouble();
                else if (it.key() == "created_at" || it.key() == "updated_at")
                    same = stored.toString() == localFromServerStamp(it->toString());
                else
                    same = stored.toString() == it->toString();
                if (!same)
                    return QStringLiteral("%1 %2 %3: %4 here, %5 on the server")
                        .arg(table, id, it.key(), stored.toString(), it->toVariant().toString());
            }
        }
    }
    return {};
}

// The search index's texts, and the owners it gives for a few needles.
QStringList searchIndexContents()
{
    SqlDb& db = LocalDb::instance().db();
    QStringList contents;
    for (const Row& row : db.query("SELECT kind, owner_id, text, ascii FROM search_texts ORDER BY kind, owner_id"))
        contents << row.text("kind") + "|" + row.text("owner_id") + "|" + row.text("text") + "|" + row.text("ascii");
    for (const QString& table : {QStringLiteral("products"), QStringLiteral("customers"), QStringLiteral("batches")}) {
        for (const QString& needle : {QStringLiteral("00"), QStringLiteral("012"), QStringLiteral("ust")}) {
            const std::optional<SearchIndex::Candidates> candidates = SearchIndex::candidates(db, table, needle);
            if (!candidates)
                continue;
            QStringList owners;
            for (const Row& row : db.query(candidates->sql, candidates->args))
                owners << row.text("owner_id");
            owners.sort();
            contents << table + "/" + needle + ": " + owners.join(",");
        }
    }
    return contents;
}

// Every pulled table's marker: where its answer's records end at the
// latest, never later.
QString badMarker(MemoryPreferences& prefs, const TestServer& server, const QByteArray& token)
{
    for (const QString& table : pulledTables()) {
        const QJsonObject answer = serverAnswer(server, token, table);
        const std::optional<QString> marker = prefs.getString("last_sync_" + table);
        if (!marker)
            return table + ": no marker";
        const QString last = answer.value("data").toObject().value("last_stamp").toString();
        const std::optional<QDateTime> at = parseServerStamp(*marker);
        if (!at)
            return table + ": marker " + *marker;
        if (!last.isEmpty() && *at > *parseServerStamp(last))
            return table + ": marker " + *marker + " after the last record's " + last;
    }
    return {};
}

// The kept sale sums, in step and read by the figures, against the lines'
// own sums: every difference.
QString sumsAgainstLines()
{
    SqlDb& db = LocalDb::instance().db();
    if (!SaleSums::present(db))
        return QStringLiteral("the sale sums are not in use");
    return SaleSums::differences(db).join('\n');
}

// The writing connection's page cache and temporary store, as a write on it
// reads them.
QString writerSettings()
{
    auto reading = writeInBackground([](SqlDb& db) {
        return db.scalar("PRAGMA cache_size").toString() + " " + db.scalar("PRAGMA temp_store").toString();
    });
    return waitTask(std::move(reading));
}

// One more of a live sale line's quantity on the current machine, queued as
// an update; its id.
QString changeASaleLine()
{
    SqlDb& db = LocalDb::instance().db();
    const QString id = db.scalar("SELECT i.id FROM sale_items i JOIN sales s ON s.id = i.sale_id "
                                 "WHERE i.is_deleted = 0 AND s.is_deleted = 0 ORDER BY s.sale_date DESC LIMIT 1")
                           .toString();
    db.execute("UPDATE sale_items SET qty_sold = qty_sold + 1, qty_sold_base_unit = qty_sold_base_unit + 1 "
               "WHERE id = ?",
               {id});
    sync_queue::write(db, "sale_items", id, "UPDATE", localRow("sale_items", id));
    return id;
}

} // namespace

class TestFirstSync : public QObject {
    Q_OBJECT

    // One server holding the shop for every case, each pulled by a machine
    // of its own.
    std::unique_ptr<TestEnv> env_;
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<Machine> sender_;
    QByteArray token_;

private Q_SLOTS:
    void initTestCase()
    {
        env_ = std::make_unique<TestEnv>();
        server_ = std::make_unique<TestServer>();
        QVERIFY(signInOnServer("ama", "ama-pass"));
        sender_ = std::make_unique<Machine>();
        sender_->use();
        TestSyncEngine engine;
        sendShop(engine);
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));
        token_ = serverToken(*server_);
    }
    void cleanupTestCase()
    {
        sender_.reset();
        server_.reset();
        env_.reset();
    }

    // A first sync into an empty file holds every record of the server as
    // its answers give them, a search index the same as one built afresh
    // from those records, and markers no later than the answers' records; a
    // second sync from those markers changes nothing.
    void firstSyncHoldsTheServersRecords()
    {
        TestServer& server = *server_;
        const QByteArray& token = token_;
        Machine fresh;
        fresh.use();
        TestSyncEngine engine;
        const QString settings = writerSettings();
        waitTask(engine.syncAll("biz-1", "Admin"));
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));
        QVERIFY(localCount("sale_items") > 5000); // the live lines (the generator voids some)
        // The first pulls wrote with a smaller cache; the writer has its own
        // settings again.
        QCOMPARE(writerSettings(), settings);
        const QString difference = differenceFromServer(server, token);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        const QString marker = badMarker(fresh.preferences(), server, token);
        QVERIFY2(marker.isEmpty(), qPrintable(marker));

        const QStringList index = searchIndexContents();
        QVERIFY(index.size() > 2000);
        SqlDb& db = LocalDb::instance().db();
        SearchIndex::drop(db);
        SearchIndex::open(db);
        QCOMPARE(searchIndexContents(), index);

        QCOMPARE(sumsAgainstLines(), QString());

        // A later pull keeps the sums row by row, never by making them all
        // again: a sum set off here stays off, while a line changed on the
        // server is summed as it comes.
        const QString offDay =
            db.scalar("SELECT MIN(day) FROM sale_day_sums WHERE business_id = 'biz-1'").toString();
        db.execute("UPDATE sale_day_sums SET lines = lines + 1000 WHERE business_id = 'biz-1' AND day = ?", {offDay});
        sender_->use();
        TestSyncEngine sending;
        const QString changed = changeASaleLine();
        waitTask(sending.pushOnly());
        QVERIFY2(!sending.lastError(), qPrintable(sending.lastError().value_or(QString())));
        const double quantity = localRow("sale_items", changed).value("qty_sold").toDouble();
        fresh.use();

        waitTask(engine.syncAll("biz-1", "Admin"));
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));
        QCOMPARE(localRow("sale_items", changed).value("qty_sold").toDouble(), quantity);
        QCOMPARE(differenceFromServer(server, token), QString());
        QCOMPARE(searchIndexContents(), index);
        const QStringList off = SaleSums::differences(LocalDb::instance().db());
        QVERIFY2(off.size() == 1 && off.first().contains(offDay) && off.first().contains(" lines:"),
                 qPrintable(off.join('\n')));
        QVERIFY(SaleSums::present(LocalDb::instance().db()));
    }

    // A pull whose answer is cut part-way fails and keeps its marker where
    // it was, the records that arrived whole kept; the next sync takes it up
    // and ends with every record once.
    void cutAnswerIsTakenUpAgain_data()
    {
        // Where the answer is cut: a part of its length, or (1 and more) a
        // number of bytes.
        QTest::addColumn<QString>("table");
        QTest::addColumn<double>("at");
        QTest::newRow("sale lines, some pages in") << "sale_items" << 0.7;
        QTest::newRow("sale lines, in the first record") << "sale_items" << 60.0;
        QTest::newRow("customers, near the end") << "customers" << 0.95;
    }
    void cutAnswerIsTakenUpAgain()
    {
        QFETCH(QString, table);
        QFETCH(double, at);
        TestServer& server = *server_;
        const QByteArray& token = token_;
        Machine fresh;
        const QJsonObject answer = serverAnswer(server, token, table);
        const int total = int(answer.value("data").toObject().value("records").toArray().size());
        const qsizetype length = QJsonDocument(answer).toJson(QJsonDocument::Compact).size();
        const qint64 bytes = at >= 1 ? qint64(at) : qint64(double(length) * at);

        fresh.use();
        TestSyncEngine engine;
        const QString settings = writerSettings();
        server.control("POST", "sync/cut_pull", QJsonObject{{"table", table}, {"bytes", double(bytes)}});
        waitTask(engine.syncAll("biz-1", "Admin"));
        QVERIFY(engine.lastError());
        QCOMPARE(writerSettings(), settings);
        QVERIFY(!fresh.preferences().getString("last_sync_" + table));
        QVERIFY(localCount(table) < total);
        if (bytes > 1024 * 1024)
            QVERIFY2(localCount(table) > 0, "the records that arrived whole are kept");
        // The sums a first pull paused are made again after the failure.
        QCOMPARE(sumsAgainstLines(), QString());

        waitTask(engine.syncAll("biz-1", "Admin"));
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));
        QCOMPARE(localCount(table), total);
        QCOMPARE(differenceFromServer(server, token), QString());
        QCOMPARE(sumsAgainstLines(), QString());
        const QString marker = badMarker(fresh.preferences(), server, token);
        QVERIFY2(marker.isEmpty(), qPrintable(marker));
    }
};

QTEST_GUILESS_MAIN(TestFirstSync)
#include "tst_first_sync.moc"
