// The search index narrows the owners a search tests and never loses one: it
// follows every kind of write to the owners, a file without it gets it when
// opened, and its candidates hold every owner whose text holds a needle as
// text_contains finds it.

#include "core/database/local_db.h"
#include "core/database/schema.h"
#include "core/database/search_index.h"
#include "core/sync/pull_store.h"
#include "support/rows.h"
#include "support/test_env.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <optional>

using namespace twl;

namespace {

SqlDb& db()
{
    return LocalDb::instance().db();
}

QStringList texts(const QString& sql)
{
    QStringList out;
    for (const Row& row : db().query(sql))
        out << row.text("kind") + QLatin1Char('|') + row.text("id") + QLatin1Char('|') + row.text("text");
    return out;
}

// The index holds each owner's text, no other, and its trigrams agree with
// those texts: every ASCII text and nothing else is in search_grams.
void checkMirrorsOwners(const char* after)
{
    const QStringList owners = texts("SELECT 'batches' AS kind, id, batch_number AS text FROM batches UNION ALL "
                                     "SELECT 'customers', id, name FROM customers UNION ALL "
                                     "SELECT 'products', id, name FROM products ORDER BY 1, 2");
    const QStringList indexed = texts("SELECT kind, owner_id AS id, text FROM search_texts ORDER BY 1, 2");
    QVERIFY2(indexed == owners, after);
    const int astray =
        db().scalar("SELECT COUNT(*) FROM search_texts t LEFT JOIN search_grams g ON g.rowid = t.key "
                    "WHERE (t.ascii = 1) <> (g.rowid IS NOT NULL) OR (g.rowid IS NOT NULL AND g.text IS NOT t.text)")
            .toInt()
        + db().scalar("SELECT COUNT(*) FROM search_grams WHERE rowid NOT IN (SELECT key FROM search_texts)").toInt();
    QVERIFY2(astray == 0, after);
    db().exec("INSERT INTO search_grams (search_grams) VALUES ('integrity-check')");
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList ids(const QString& sql, const QVariantList& args)
{
    QStringList out;
    for (const Row& row : db().query(sql, args))
        out << row.text("id");
    return sorted(out);
}

// The customers whose name holds `needle` as the search finds them.
QStringList matching(const QString& needle)
{
    return ids("SELECT id FROM customers WHERE text_contains(name, ?)", {needle});
}

// The customers the index gives for `needle`, or nothing when it cannot
// narrow them.
std::optional<QStringList> candidates(const QString& needle)
{
    const std::optional<SearchIndex::Candidates> found = SearchIndex::candidates(db(), "customers", needle);
    if (!found)
        return std::nullopt;
    return ids("SELECT owner_id AS id FROM (" + found->sql + ")", found->args);
}

bool holdsAll(const QStringList& among, const QStringList& wanted)
{
    return std::all_of(wanted.cbegin(), wanted.cend(), [&](const QString& id) { return among.contains(id); });
}

QJsonObject pulledProduct(const QString& id, const QString& name)
{
    return {{"id", id}, {"business_id", "b1"}, {"name", name}, {"base_unit_name", "piece"}};
}

} // namespace

class TestSearchIndex : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsEveryWrite()
    {
        TestEnv env;
        const QString rice = fixture::addProduct({.name = "Rice"});
        fixture::addProduct({.name = "Crème Brûlée"});
        const QString batch = fixture::addBatch({.product = rice, .number = "B-0001"});
        const QString ama = fixture::addCustomer({.name = "Ama Owusu"});
        checkMirrorsOwners("rows added");

        db().execute("UPDATE products SET name = 'RICE 25kg' WHERE id = ?", {rice});
        db().execute("UPDATE customers SET name = 'Ámà Owusu' WHERE id = ?", {ama}); // to beyond ASCII
        db().execute("UPDATE batches SET batch_number = 'B-0002', current_qty_base_unit = 3 WHERE id = ?", {batch});
        checkMirrorsOwners("texts changed");

        db().execute("UPDATE batches SET current_qty_base_unit = 1 WHERE id = ?", {batch}); // no text changed
        db().execute("UPDATE customers SET id = 'c-new' WHERE id = ?", {ama});
        db().execute("DELETE FROM products WHERE id = ?", {rice});
        checkMirrorsOwners("ids changed and a row deleted");

        db().insert("customers", Row{{"id", "c-new"}, {"business_id", "b1"}, {"name", "Kofi Mensah"}}); // OR REPLACE
        db().insertIfMissing("customers", Row{{"id", "c-new"}, {"business_id", "b1"}, {"name", "Ignored"}});
        checkMirrorsOwners("a row replaced");

        // A pull writes upserts of the columns it carries, on another connection.
        const QJsonArray pulled{pulledProduct("p-pulled", "Palm Oil"), pulledProduct(rice, "Rice again")};
        QCOMPARE(sync_detail::storeRecords(db(), "products", "b1", pulled).saved, 2);
        QCOMPARE(sync_detail::storeRecords(db(), "products", "b1", {pulledProduct("p-pulled", "Palm Oil 5L")}).saved,
                 1);
        checkMirrorsOwners("records pulled");

        db().exec("BEGIN");
        fixture::addCustomer({.name = "Rolled back"});
        db().exec("ROLLBACK");
        checkMirrorsOwners("a write rolled back");
        QCOMPARE(candidates("kofi"), QStringList{"c-new"});
    }

    // An existing file gets the index, filled, at its first open; a file
    // that has it keeps it as it is; one whose triggers went is built afresh.
    void aFileWithoutTheIndexGetsItFilled()
    {
        TestEnv env;
        {
            SqlDb file(env.databasePath());
            file.exec(Schema::createStatements().join(";"));
            file.exec(QStringLiteral("PRAGMA user_version = %1").arg(Schema::kVersion));
            file.exec("INSERT INTO products (id, business_id, name, base_unit_name) VALUES ('p1', 'b1', 'Rice', 'kg')");
            file.exec("INSERT INTO batches (id, business_id, purchase_id, product_id, batch_number, "
                      "initial_qty_base_unit, current_qty_base_unit, cost_per_base_unit, total_batch_cost) "
                      "VALUES ('bt1', 'b1', 'pur1', 'p1', 'B-77', 1, 1, 1, 1)");
            file.exec("INSERT INTO customers (id, business_id, name) VALUES ('c1', 'b1', 'Ama'), ('c2', 'b1', 'Esi')");
        }
        QVERIFY(SearchIndex::present(db()));
        checkMirrorsOwners("first open");
        const int layout = db().scalar("PRAGMA schema_version").toInt();
        env.reopenDatabase();
        QCOMPARE(db().scalar("PRAGMA schema_version").toInt(), layout);

        SearchIndex::drop(db());
        QVERIFY(!SearchIndex::present(db()));
        QVERIFY(!SearchIndex::candidates(db(), "customers", "ama"));
        fixture::addCustomer({.name = "Written meanwhile"});
        env.reopenDatabase();
        QVERIFY(SearchIndex::present(db()));
        checkMirrorsOwners("built again");

        // A trigger made by other code than this is made again with the rest.
        db().exec("DROP TRIGGER search_customers_update");
        db().exec("CREATE TRIGGER search_customers_update AFTER UPDATE ON customers BEGIN SELECT 1; END");
        db().execute("UPDATE customers SET name = 'Renamed meanwhile' WHERE id = 'c2'");
        env.reopenDatabase();
        checkMirrorsOwners("built as this code makes it");
    }

    // Every customer whose name holds the needle is a candidate, beyond
    // ASCII too (those lower as Qt lowers them); an ASCII name that does not
    // hold a needle of three ASCII characters or more is left out.
    void candidatesHoldEveryMatch_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("found");
        QTest::newRow("blank inside") << "Palm Oil 5L"
                                      << "M O" << true;
        QTest::newRow("quotes") << "Say \"Hi\" Traders"
                                << "\"hi\"" << true;
        QTest::newRow("percent") << "100% Juice"
                                 << "0% j" << true;
        QTest::newRow("underscore") << "J_01"
                                    << "j_0" << true;
        QTest::newRow("not held") << "Palm Oil"
                                  << "rice" << false;
        QTest::newRow("kelvin sign lowers to k") << "\u212Aofi Mensah"
                                                 << "kofi" << true;
        QTest::newRow("dotted capital I") << "\u0130stanbul Stores"
                                          << "\u0130st" << true;
        QTest::newRow("accented, typed in capitals") << "Crème Éclair"
                                                     << "ÉCLAIR" << true;
        QTest::newRow("accent missing") << "Crème"
                                        << "creme" << false;
        QTest::newRow("Greek") << "ΣΟΦΙΑ"
                               << "σοφ" << true;
        QTest::newRow("short needle") << "Rice"
                                      << "ri" << true;
    }
    void candidatesHoldEveryMatch()
    {
        QFETCH(QString, name);
        QFETCH(QString, search);
        QFETCH(bool, found);
        TestEnv env;
        const QString id = fixture::addCustomer({.name = name});
        for (const char* other : {"Ama Owusu", "Kwame Boateng", "Éric Mensah"})
            fixture::addCustomer({.name = other});
        const QString needle = search.toLower();
        QCOMPARE(matching(needle).contains(id), found);
        const std::optional<QStringList> given = candidates(needle);
        if (needle.size() < SearchIndex::kShortestNeedle) {
            QVERIFY(!given);
            return;
        }
        QVERIFY(given);
        QVERIFY(holdsAll(*given, matching(needle)));
        const bool ascii = std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii && !found)
            QVERIFY(!given->contains(id));
    }
};

QTEST_GUILESS_MAIN(TestSearchIndex)
#include "tst_search_index.moc"
