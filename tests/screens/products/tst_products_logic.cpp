/*
 * Exercises the product logic functions against the local database. loadProducts and
 * loadProductUnits read rows, while saveProduct, saveUnit, addUnit, deleteUnit and deleteProduct
 * write them. Each test checks the stored rows, the sync_queue entries, audit_log and the
 * dbChangeProvider counter. queue() parses each queued payload so tests can compare tables, record
 * ids, operations and exact payload keys in order. Every test starts with a TestEnv and expects
 * empty tables from it, and some advance its clock so that a rewritten timestamp can be told apart
 * from the old one. One test drives productsListProvider through authProvider sign-ins to show the
 * list following the session and the change counter.
 */
#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/platform/clock.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "providers/products_provider.h"
#include "screens/products/products_logic.h"
#include "support/products_fixture.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace twl;
using namespace twl::products;

namespace {

// The business whose products the tests expect to see. "biz-2" rows act as another shop's data
// that must stay hidden.
const QString kBusiness = QStringLiteral("biz-1");

SqlDb& db()
{
    return LocalDb::instance().db();
}

// One sync_queue row, with its JSON payload already parsed.
struct QueueEntry {
    QString table;
    QString recordId;
    QString operation;
    QJsonObject payload;
};

QList<QueueEntry> queue()
{
    QList<QueueEntry> out;
    // Rows are ordered by id, and the tests read that order as the order in which writes were
    // queued.
    for (const Row& row : db().query("SELECT * FROM sync_queue ORDER BY id")) {
        // A payload that is not a JSON object becomes an empty QJsonObject, because
        // QJsonDocument::object() returns an empty object for a null or array document.
        out.append({row.text("table_name"), row.text("record_id"), row.text("operation"),
                    QJsonDocument::fromJson(row.text("payload").toUtf8()).object()});
    }
    return out;
}

QStringList names(const Rows& rows, const QString& column)
{
    QStringList out;
    for (const Row& row : rows)
        out.append(row.text(column));
    return out;
}

ProductInput input(const QString& name, const QString& baseUnit, QList<UnitDraft> drafts = {})
{
    ProductInput in;
    in.name = name;
    in.baseUnitName = baseUnit;
    in.drafts = std::move(drafts);
    return in;
}

void signIn(const std::optional<QString>& businessId)
{
    UserSession session;
    session.id = "user-1";
    session.username = "ama";
    session.role = "Admin";
    session.businessId = businessId;
    authProvider().set(AuthState{session});
}

int rowsIn(const QString& table)
{
    // Counts every row, soft-deleted ones included, so a check that this is 0 proves nothing was
    // written at all.
    return fixture::count(QStringLiteral("SELECT COUNT(*) FROM ") + table);
}

} // namespace

class TestProductsLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsLiveProductsOfTheBusinessInByteOrder()
    {
        TestEnv env;
        // An empty business id yields no rows even before any exist.
        QVERIFY(loadProducts(QString()).isEmpty());
        fixture::addProduct(kBusiness, "apple");
        fixture::addProduct(kBusiness, "Zinc");
        fixture::addProduct(kBusiness, "Bolt");
        fixture::addProduct("biz-2", "Other shop's");
        const QString gone = fixture::addProduct(kBusiness, "Gone");
        db().execute("UPDATE products SET is_deleted=1 WHERE id=?", {gone});

        const Rows rows = loadProducts(kBusiness);
        // The order is by bytes, not by letters ignoring case: uppercase "B" and "Z" sort before
        // lowercase "a". Another business's rows and soft-deleted rows are left out.
        QCOMPARE(names(rows, "name"), (QStringList{"Bolt", "Zinc", "apple"}));
        // List rows carry base_unit_name and last_synced_at alongside the product columns.
        QVERIFY(rows.first().contains("base_unit_name"));
        QVERIFY(rows.first().contains("last_synced_at"));
    }

    void listProviderFollowsTheSessionAndTheChangeCounter()
    {
        TestEnv env;
        fixture::addProduct(kBusiness, "Nails");
        fixture::addProduct("biz-2", "Paint");
        signIn(std::nullopt);
        AsyncProvider<Rows>& list = productsListProvider();
        list.refresh();
        // With no business the provider holds data that is an empty list, not an error.
        QVERIFY(list.state().hasData());
        QVERIFY(list.state().value().isEmpty());

        signIn(kBusiness);
        // Signing in to a business makes the list read again. QTRY waits for that asynchronous
        // read.
        QTRY_COMPARE(names(list.state().value(), "name"), QStringList{"Nails"});

        // A save bumps the change counter, and the provider reads the list again because of it.
        QVERIFY(saveProduct(kBusiness, std::nullopt, input("Bolts", "Piece")));
        QTRY_COMPARE(names(list.state().value(), "name"), (QStringList{"Bolts", "Nails"}));

        signIn("biz-2");
        QTRY_COMPARE(names(list.state().value(), "name"), QStringList{"Paint"});
        // Signing out empties the list.
        authProvider().set(AuthState{});
        QTRY_VERIFY(list.state().value().isEmpty());
    }

    void newProductWithoutDraftsWritesProductAndBaseUnit_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<double>("stored");
        // A price is trimmed before it is parsed: " 12.5 " is stored as 12.5, while unreadable or
        // empty text is stored as 0.
        QTest::newRow("typed") << " 12.5 " << 12.5;
        QTest::newRow("unreadable") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
    }
    void newProductWithoutDraftsWritesProductAndBaseUnit()
    {
        QFETCH(QString, price);
        QFETCH(double, stored);
        TestEnv env;
        db();
        const int counterBefore = dbChangeProvider().value();
        // Name and base unit are stored trimmed, and a description of only spaces is stored as
        // NULL.
        ProductInput in = input("  Cement Bag ", " Bag ");
        in.basePrice = price;
        in.description = "   ";

        const Result<Row> result = saveProduct(kBusiness, std::nullopt, in);
        QVERIFY2(result, qPrintable(result.errorText()));
        // One save bumps the counter once, even though it writes two rows.
        QCOMPARE(dbChangeProvider().value(), counterBefore + 1);

        const Rows products = db().query("SELECT * FROM products");
        QCOMPARE(products.size(), 1);
        const Row& product = products.first();
        QCOMPARE(product.text("name"), QString("Cement Bag"));
        QCOMPARE(product.text("base_unit_name"), QString("Bag"));
        QCOMPARE(product.text("business_id"), kBusiness);
        QVERIFY(product.isNull("description"));
        QVERIFY(product.isNull("last_synced_at"));
        // created_at comes from the test clock through nowTimestamp.
        QCOMPARE(product.text("created_at"), nowTimestamp());

        const Rows units = db().query("SELECT * FROM product_units");
        QCOMPARE(units.size(), 1);
        const Row& base = units.first();
        QCOMPARE(base.text("product_id"), product.text("id"));
        QCOMPARE(base.text("unit_name"), QString("Bag"));
        QCOMPARE(base.real("conversion_factor"), 1.0);
        QCOMPARE(base.integer("is_base_unit"), 1);
        // The base unit row has factor 1, is_base_unit 1, and the parsed base price as its selling
        // price.
        QCOMPARE(base.real("selling_price"), stored);

        const QList<QueueEntry> q = queue();
        // The product is queued before its base unit, and the queued product payload carries the
        // same NULL description and created_at as the stored row.
        QCOMPARE(q.size(), 2);
        QCOMPARE(q[0].table, QString("products"));
        QCOMPARE(q[0].operation, QString("INSERT"));
        QCOMPARE(q[0].recordId, product.text("id"));
        QVERIFY(q[0].payload.value("description").isNull());
        QCOMPARE(q[0].payload.value("created_at").toString(), product.text("created_at"));
        QCOMPARE(q[1].table, QString("product_units"));
        QCOMPARE(q[1].recordId, base.text("id"));
        QCOMPARE(q[1].payload.value("selling_price").toDouble(), stored);
        QCOMPARE(q[1].payload.value("is_base_unit").toInt(), 1);
    }

    void draftsWithoutNameOrFactorAreDroppedAndTheRestQueuedInOrder()
    {
        TestEnv env;
        const Result<Row> result = saveProduct(
            kBusiness, std::nullopt,
            input("Iron Rod", "Length",
                  {{" Ton ", " 84 ", "1500"}, {"Half", "", "3"}, {"  ", "12", "4"}, {"Bundle", "10", "x"}}));
        QVERIFY2(result, qPrintable(result.errorText()));
        const QString productId = result.value().text("id");

        const Rows units = db().query("SELECT * FROM product_units ORDER BY rowid");
        // The base unit comes first, followed by the kept drafts in the order they were given.
        QCOMPARE(names(units, "unit_name"), (QStringList{"Length", "Ton", "Bundle"}));
        QCOMPARE(units[1].real("conversion_factor"), 84.0);
        QCOMPARE(units[1].real("selling_price"), 1500.0);
        QCOMPARE(units[1].integer("is_base_unit"), 0);
        QCOMPARE(units[2].real("selling_price"), 0.0);
        for (const Row& unit : units) {
            QCOMPARE(unit.text("product_id"), productId);
            // Every unit takes the product's created_at as both its created_at and its updated_at.
            QCOMPARE(unit.text("created_at"), result.value().text("created_at"));
            QCOMPARE(unit.text("updated_at"), result.value().text("created_at"));
        }

        const QList<QueueEntry> q = queue();
        QCOMPARE(q.size(), 4);
        QStringList queued;
        for (const QueueEntry& e : q)
            queued.append(e.table + ":" + e.payload.value("unit_name").toString());
        // A product payload has no unit_name, so its entry reads "products:".
        QCOMPARE(queued,
                 (QStringList{"products:", "product_units:Length", "product_units:Ton", "product_units:Bundle"}));
        QCOMPARE(q[2].payload.value("conversion_factor").toDouble(), 84.0);
        QCOMPARE(q[2].recordId, units[1].text("id"));

        // The same name again is a second product.
        QVERIFY(saveProduct(kBusiness, std::nullopt, input("Iron Rod", "Length")));
        QCOMPARE(rowsIn("products"), 2);
    }

    void missingNamesWriteNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("baseUnit");
        // An empty name or a blank base unit is refused with an empty error text, and nothing is
        // written.
        QTest::newRow("empty name") << ""
                                    << "Piece";
        QTest::newRow("blank base unit") << "Nails"
                                         << "   ";
    }
    void missingNamesWriteNothing()
    {
        QFETCH(QString, name);
        QFETCH(QString, baseUnit);
        TestEnv env;
        const Result<Row> result = saveProduct(kBusiness, std::nullopt, input(name, baseUnit));
        QVERIFY(!result);
        QVERIFY(result.errorText().isEmpty()); // the form says nothing
        QCOMPARE(rowsIn("products") + rowsIn("product_units") + rowsIn("sync_queue"), 0);
    }

    void draftFactorThatIsNotAPositiveNumberIsRefused_data()
    {
        QTest::addColumn<QString>("factor");
        QTest::newRow("unreadable") << "abc";
        QTest::newRow("zero") << "0";
        QTest::newRow("negative") << "-84";
        QTest::newRow("infinite") << "inf";
        QTest::newRow("nan") << "nan";
        // "1e999" overflows the range of a double and must be refused like the other rows.
        QTest::newRow("overflow") << "1e999";
    }
    void draftFactorThatIsNotAPositiveNumberIsRefused()
    {
        QFETCH(QString, factor);
        TestEnv env;
        const Result<Row> result = saveProduct(
            kBusiness, std::nullopt, input("Iron Rod", "Length", {{"Ton", "84", "0"}, {"Crate", factor, "0"}}));
        QVERIFY(!result);
        QCOMPARE(result.errorText(), QString("Conversion factor of \"Crate\" must be a number above 0."));
        QCOMPARE(rowsIn("products") + rowsIn("product_units") + rowsIn("sync_queue"), 0);
    }

    void failureAfterTheProductInsertLeavesNothingWritten()
    {
        TestEnv env;
        // The TEMP trigger exists only on this connection. RAISE(ABORT, ...) fails every
        // product_units insert, which runs after the product row has been inserted.
        db().exec("CREATE TEMP TRIGGER fail_units BEFORE INSERT ON product_units "
                  "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
        const int counterBefore = dbChangeProvider().value();
        const Result<Row> saved = saveProduct(kBusiness, std::nullopt, input("Nails", "Kg", {{"Box", "5", "1"}}));
        QVERIFY(!saved);
        QCOMPARE(saved.error().kind, ErrorKind::Storage);
        QVERIFY2(saved.errorText().contains("disk is full"), qPrintable(saved.errorText()));
        // The failure rolls back the product row already inserted and every queue entry, leaves
        // the change counter unchanged and closes the transaction.
        QCOMPARE(rowsIn("products") + rowsIn("product_units") + rowsIn("sync_queue"), 0);
        QCOMPARE(dbChangeProvider().value(), counterBefore);
        QVERIFY(!LocalDb::instance().inTransaction());
    }

    void editRenamesProductAndBaseUnitOnly()
    {
        TestEnv env;
        const QString productId = fixture::addProduct(kBusiness, "Nail", "Kg");
        const QString baseId = fixture::addUnit(kBusiness, productId, "Kg", 1.0, 25.0, true);
        const QString boxId = fixture::addUnit(kBusiness, productId, "Box", 5.0, 110.0);
        const Row product = db().queryOne("SELECT * FROM products WHERE id=?", {productId});
        // Advancing 60 s makes the new updated_at differ from created_at, so a timestamp that was
        // not rewritten can be spotted.
        env.clock().advanceSecs(60);

        ProductInput in = input(" Nails ", " Kilogram ");
        in.description = " Steel ";
        // basePrice is set to show that editing leaves the base unit's price at 25.
        in.basePrice = "999"; // the edit form never writes prices
        QVERIFY(saveProduct(kBusiness, product, in));

        const Row stored = db().queryOne("SELECT * FROM products WHERE id=?", {productId});
        QCOMPARE(stored.text("name"), QString("Nails"));
        QCOMPARE(stored.text("description"), QString("Steel"));
        QCOMPARE(stored.text("base_unit_name"), QString("Kilogram"));
        QCOMPARE(stored.text("created_at"), product.text("created_at"));
        // created_at keeps its old value while updated_at takes the current time.
        QCOMPARE(stored.text("updated_at"), nowTimestamp());
        const Row base = db().queryOne("SELECT * FROM product_units WHERE id=?", {baseId});
        QCOMPARE(base.text("unit_name"), QString("Kilogram"));
        QCOMPARE(base.real("selling_price"), 25.0);
        const Row box = db().queryOne("SELECT * FROM product_units WHERE id=?", {boxId});
        QCOMPARE(box.text("unit_name"), QString("Box"));
        // The Box unit keeps its old updated_at, which shows the edit did not rewrite it.
        QCOMPARE(box.text("updated_at"), product.text("updated_at"));

        const QList<QueueEntry> q = queue();
        QCOMPARE(q.size(), 2);
        QCOMPARE(q[0].operation, QString("UPDATE"));
        QCOMPARE(q[0].table, QString("products"));
        QVERIFY(!q[0].payload.contains("created_at"));
        QCOMPARE(q[0].payload.value("base_unit_name").toString(), QString("Kilogram"));
        QCOMPARE(q[1].table, QString("product_units"));
        QCOMPARE(q[1].recordId, baseId);
        // Only the changed columns travel, with the row's id and time.
        QCOMPARE(q[0].payload.keys(), (QStringList{"base_unit_name", "description", "id", "name", "updated_at"}));
        QCOMPARE(q[1].payload.keys(), (QStringList{"id", "unit_name", "updated_at"}));
        QCOMPARE(q[1].payload.value("unit_name").toString(), QString("Kilogram"));
    }

    void unitsListBaseUnitFirst()
    {
        TestEnv env;
        const QString productId = fixture::addProduct(kBusiness, "Rod", "Length");
        fixture::addUnit(kBusiness, productId, "Ton", 84.0, 1500.0);
        // The base unit is added after "Ton" but is still returned first. The soft-deleted "Old"
        // unit is left out.
        fixture::addUnit(kBusiness, productId, "Length", 1.0, 20.0, true);
        const QString gone = fixture::addUnit(kBusiness, productId, "Old", 2.0, 1.0);
        db().execute("UPDATE product_units SET is_deleted=1 WHERE id=?", {gone});

        const Rows units = loadProductUnits(productId);
        QCOMPARE(names(units, "unit_name"), (QStringList{"Length", "Ton"}));
        QVERIFY(isBaseUnit(units[0]));
        QVERIFY(!isBaseUnit(units[1]));
        // isBaseUnit is true for a true is_base_unit and false for a row that lacks the column.
        QVERIFY(isBaseUnit(Row{{"is_base_unit", true}}));
        QVERIFY(!isBaseUnit(Row{}));
    }

    void savingAUnitWritesNameAndPrice_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("price");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<double>("stored");
        // " 1.6k " is unreadable, so the unit is still saved under the trimmed name "Tonne" with
        // price 0. A blank name refuses the save and leaves the price at 1500.
        QTest::newRow("unreadable price") << " Tonne "
                                          << " 1.6k " << true << 0.0;
        QTest::newRow("plain") << "Tonne"
                               << "1600.5" << true << 1600.5;
        QTest::newRow("empty price") << "Tonne"
                                     << "" << true << 0.0;
        QTest::newRow("empty name") << "  "
                                    << "5" << false << 1500.0;
    }
    void savingAUnitWritesNameAndPrice()
    {
        QFETCH(QString, name);
        QFETCH(QString, price);
        QFETCH(bool, saved);
        QFETCH(double, stored);
        TestEnv env;
        const QString productId = fixture::addProduct(kBusiness, "Rod", "Length");
        const QString tonId = fixture::addUnit(kBusiness, productId, "Ton", 84.0, 1500.0);
        const Row unit = db().queryOne("SELECT * FROM product_units WHERE id=?", {tonId});
        const int counterBefore = dbChangeProvider().value();

        QCOMPARE(bool(saveUnit(unit, name, price)), saved);
        const Row after = db().queryOne("SELECT * FROM product_units WHERE id=?", {tonId});
        QCOMPARE(after.real("selling_price"), stored);
        // Saving a non-base unit leaves the change counter as it was.
        QCOMPARE(dbChangeProvider().value(), counterBefore);
        const QList<QueueEntry> q = queue();
        QCOMPARE(q.size(), saved ? 1 : 0);
        if (saved) {
            QCOMPARE(after.text("unit_name"), QString("Tonne"));
            QCOMPARE(q[0].operation, QString("UPDATE"));
            QCOMPARE(q[0].recordId, tonId);
            QCOMPARE(q[0].payload.value("unit_name").toString(), QString("Tonne"));
            QCOMPARE(q[0].payload.value("selling_price").toDouble(), stored);
            // Only the name, the price, id and updated_at are sent; conversion_factor is not.
            QCOMPARE(q[0].payload.keys(), (QStringList{"id", "selling_price", "unit_name", "updated_at"}));
        }
    }

    // Renaming the base unit renames the product's base unit with it, in one
    // transaction, queued; the product form saved as it was loaded before the
    // rename keeps the new name.
    void renamingTheBaseUnitRenamesTheProductsBaseUnit()
    {
        TestEnv env;
        const QString productId = fixture::addProduct(kBusiness, "Rod", "Length");
        const QString baseId = fixture::addUnit(kBusiness, productId, "Length", 1.0, 20.0, true);
        const Row loaded = db().queryOne("SELECT * FROM products WHERE id=?", {productId});
        const int counterBefore = dbChangeProvider().value();

        // Renaming the base unit to " Piece " also writes "Piece" to products.base_unit_name and
        // queues the product after the unit.
        QVERIFY(saveUnit(db().queryOne("SELECT * FROM product_units WHERE id=?", {baseId}), " Piece ", "20"));
        QCOMPARE(db().scalar("SELECT base_unit_name FROM products WHERE id=?", {productId}).toString(), "Piece");
        // Unlike saving a non-base unit, this rename moves the change counter.
        QVERIFY(dbChangeProvider().value() != counterBefore); // the lists read the new name
        const QList<QueueEntry> q = queue();
        QCOMPARE(q.size(), 2);
        QCOMPARE(q[1].table, QString("products"));
        QCOMPARE(q[1].payload.keys(), (QStringList{"base_unit_name", "id", "updated_at"}));
        QCOMPARE(q[1].payload.value("base_unit_name").toString(), QString("Piece"));

        // The form opened on the row read before the rename, saved unchanged.
        QVERIFY(saveProduct(kBusiness, loaded, input("Rod", "Length")));
        QCOMPARE(db().scalar("SELECT base_unit_name FROM products WHERE id=?", {productId}).toString(), "Piece");
        QCOMPARE(db().scalar("SELECT unit_name FROM product_units WHERE id=?", {baseId}).toString(), "Piece");
        // A name the form changed still wins.
        QVERIFY(saveProduct(kBusiness, loaded, input("Rod", "Metre")));
        QCOMPARE(db().scalar("SELECT base_unit_name FROM products WHERE id=?", {productId}).toString(), "Metre");
        QCOMPARE(db().scalar("SELECT unit_name FROM product_units WHERE id=?", {baseId}).toString(), "Metre");
    }

    void addingAUnitNeedsANameAndAPositiveFactor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("factor");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("refusal"); // when not saved; empty: the form says nothing
        // The same factor message is used for every bad factor. A missing name is refused with no
        // text at all.
        const QString factorRefusal = QStringLiteral("Conversion factor must be a number above 0.");
        QTest::newRow("valid") << " Ton "
                               << " 84 " << true << QString();
        QTest::newRow("fraction") << "Half"
                                  << "0.5" << true << QString();
        QTest::newRow("no name") << " "
                                 << "84" << false << QString();
        QTest::newRow("empty factor") << "Ton"
                                      << "" << false << factorRefusal;
        QTest::newRow("zero") << "Ton"
                              << "0" << false << factorRefusal;
        QTest::newRow("negative") << "Ton"
                                  << "-3" << false << factorRefusal;
        QTest::newRow("not a number") << "Ton"
                                      << "many" << false << factorRefusal;
        QTest::newRow("infinite") << "Ton"
                                  << "inf" << false << factorRefusal;
    }
    void addingAUnitNeedsANameAndAPositiveFactor()
    {
        QFETCH(QString, name);
        QFETCH(QString, factor);
        QFETCH(bool, saved);
        QFETCH(QString, refusal);
        TestEnv env;
        const QString productId = fixture::addProduct(kBusiness, "Rod", "Length");
        const Row product = db().queryOne("SELECT * FROM products WHERE id=?", {productId});

        // The price is "12" in every row, so a saved unit must hold 12.
        const Result<Row> result = addUnit(product, kBusiness, name, factor, "12");
        QCOMPARE(bool(result), saved);
        QCOMPARE(result.errorText(), refusal);
        if (!saved) {
            QCOMPARE(rowsIn("product_units") + rowsIn("sync_queue"), 0);
            return;
        }
        const Row unit = db().queryOne("SELECT * FROM product_units");
        QCOMPARE(unit.text("unit_name"), name.trimmed());
        // The factor is stored as its trimmed text parsed: " 84 " becomes 84, and "0.5" is
        // accepted.
        QCOMPARE(unit.real("conversion_factor"), factor.trimmed().toDouble());
        QCOMPARE(unit.real("selling_price"), 12.0);
        QCOMPARE(unit.integer("is_base_unit"), 0);
        QCOMPARE(unit.text("product_id"), productId);
        const QList<QueueEntry> q = queue();
        QCOMPARE(q.size(), 1);
        QCOMPARE(q[0].operation, QString("INSERT"));
        QCOMPARE(q[0].recordId, unit.text("id"));
        QCOMPARE(q[0].payload.value("created_at").toString(), unit.text("created_at"));
    }

    void unitDeletionIsRefusedWhileLiveLinesUseIt_data()
    {
        QTest::addColumn<int>("sales");
        QTest::addColumn<int>("deletedSales");
        QTest::addColumn<int>("purchases");
        QTest::addColumn<int>("deletedPurchases");
        QTest::addColumn<QString>("refusal");
        // Only live lines block a delete. The message uses singular or plural per count and joins
        // both kinds with "and": for example 1 live sale line and 3 live purchase lines give "1
        // sale item and 3 purchase items".
        QTest::newRow("unused") << 0 << 0 << 0 << 0 << QString();
        QTest::newRow("lines all deleted") << 0 << 2 << 0 << 1 << QString();
        QTest::newRow("one sale line") << 1 << 3 << 0 << 0
                                       << QString("\"Ton\" cannot be deleted — used in 1 sale item.");
        QTest::newRow("two sale lines") << 2 << 0 << 0 << 0
                                        << QString("\"Ton\" cannot be deleted — used in 2 sale items.");
        QTest::newRow("one purchase line")
            << 0 << 0 << 1 << 0 << QString("\"Ton\" cannot be deleted — used in 1 purchase item.");
        QTest::newRow("both") << 1 << 0 << 3 << 1
                              << QString("\"Ton\" cannot be deleted — used in 1 sale item and 3 purchase items.");
    }
    void unitDeletionIsRefusedWhileLiveLinesUseIt()
    {
        QFETCH(int, sales);
        QFETCH(int, deletedSales);
        QFETCH(int, purchases);
        QFETCH(int, deletedPurchases);
        QFETCH(QString, refusal);
        TestEnv env;
        const QString productId = fixture::addProduct(kBusiness, "Rod", "Length");
        const QString tonId = fixture::addUnit(kBusiness, productId, "Ton", 84.0, 1500.0);
        const QString batchId = fixture::addBatch(kBusiness, productId, 10);
        // The first `sales` lines are live and the rest are added as deleted, through the i >=
        // sales flag; purchases follow the same pattern.
        for (int i = 0; i < sales + deletedSales; ++i)
            fixture::addSaleItem(batchId, tonId, i >= sales);
        for (int i = 0; i < purchases + deletedPurchases; ++i)
            fixture::addPurchaseItem(batchId, productId, tonId, i >= purchases);
        const Row unit = db().queryOne("SELECT * FROM product_units WHERE id=?", {tonId});

        // checkUnitDelete and deleteUnit give the same refusal text, and an empty text means the
        // delete is allowed.
        QCOMPARE(checkUnitDelete(unit).errorText(), refusal);
        const int counterBefore = dbChangeProvider().value();
        QCOMPARE(deleteUnit(unit).errorText(), refusal);

        const Row after = db().queryOne("SELECT * FROM product_units WHERE id=?", {tonId});
        const QList<QueueEntry> q = queue();
        if (!refusal.isEmpty()) {
            QCOMPARE(after.integer("is_deleted"), 0);
            QVERIFY(q.isEmpty());
            return;
        }
        // The delete is soft: is_deleted becomes 1, updated_at takes the current time and the
        // counter goes up by one.
        QCOMPARE(after.integer("is_deleted"), 1);
        QCOMPARE(after.text("updated_at"), nowTimestamp());
        QCOMPARE(dbChangeProvider().value(), counterBefore + 1);
        QCOMPARE(q.size(), 1);
        QCOMPARE(q[0].operation, QString("DELETE"));
        QCOMPARE(q[0].recordId, tonId);
        // A DELETE entry carries only the id in its payload.
        QCOMPARE(q[0].payload, (QJsonObject{{"id", tonId}}));
    }

    void theBaseUnitCannotBeDeleted()
    {
        TestEnv env;
        const QString productId = fixture::addProduct(kBusiness, "Rod", "Length");
        const QString baseId = fixture::addUnit(kBusiness, productId, "Length", 1.0, 20.0, true);
        const Row base = db().queryOne("SELECT * FROM product_units WHERE id=?", {baseId});
        // The base unit is refused even though no line uses it, and nothing is queued.
        QCOMPARE(deleteUnit(base).errorText(), QString("The base unit cannot be deleted."));
        QCOMPARE(fixture::count("SELECT COUNT(*) FROM product_units WHERE is_deleted=0"), 1);
        QCOMPARE(rowsIn("sync_queue"), 0);
    }

    void deletingAProductMarksItAndAllItsUnits()
    {
        TestEnv env;
        const QString productId = fixture::addProduct(kBusiness, "Rod", "Length");
        const QString otherId = fixture::addProduct(kBusiness, "Nails", "Kg");
        fixture::addUnit(kBusiness, productId, "Length", 1.0, 20.0, true);
        const QString oldId = fixture::addUnit(kBusiness, productId, "Old", 2.0, 1.0);
        db().execute("UPDATE product_units SET is_deleted=1 WHERE id=?", {oldId});
        const QString otherUnit = fixture::addUnit(kBusiness, otherId, "Kg", 1.0, 3.0, true);
        const Row product = db().queryOne("SELECT * FROM products WHERE id=?", {productId});
        // Advancing an hour makes the new updated_at differ from the fixture's timestamps.
        env.clock().advanceSecs(3600);

        QVERIFY(deleteProduct(product, kBusiness, "user-7", "ama"));

        const Row stored = db().queryOne("SELECT * FROM products WHERE id=?", {productId});
        QCOMPARE(stored.integer("is_deleted"), 1);
        QCOMPARE(stored.text("updated_at"), nowTimestamp());
        const Rows units = db().query("SELECT * FROM product_units WHERE product_id=?", {productId});
        // Both of the product's units, including the already deleted "Old", are marked and stamped
        // with the new time.
        QCOMPARE(units.size(), 2);
        for (const Row& unit : units) {
            QCOMPARE(unit.integer("is_deleted"), 1);
            QCOMPARE(unit.text("updated_at"), nowTimestamp());
        }
        // The other product's unit keeps is_deleted at 0.
        QCOMPARE(fixture::count("SELECT is_deleted FROM product_units WHERE id=?", {otherUnit}), 0);
        QCOMPARE(names(loadProducts(kBusiness), "name"), QStringList{"Nails"});
        // The product and its live units are queued as deleted.
        QStringList queued;
        for (const QueueEntry& entry : queue())
            queued << entry.table + " " + entry.operation + " " + (entry.recordId == productId ? "product" : "unit");
        // Only the product and its one live unit are queued, both as UPDATE; the already deleted
        // "Old" unit is not queued again.
        QCOMPARE(queued, (QStringList{"products UPDATE product", "product_units UPDATE unit"}));

        const Rows audit = db().query("SELECT * FROM audit_log");
        // One audit row records who deleted which product, under the name it had, with a NULL
        // detail.
        QCOMPARE(audit.size(), 1);
        QCOMPARE(audit[0].text("action"), QString("Product deleted"));
        QCOMPARE(audit[0].text("entity_type"), QString("product"));
        QCOMPARE(audit[0].text("entity_id"), productId);
        QCOMPARE(audit[0].text("entity_name"), QString("Rod"));
        QCOMPARE(audit[0].text("business_id"), kBusiness);
        QCOMPARE(audit[0].text("user_id"), QString("user-7"));
        QCOMPARE(audit[0].text("username"), QString("ama"));
        QVERIFY(audit[0].isNull("detail"));
    }
};

// QTEST_GUILESS_MAIN fits here because these tests use no widgets, only the database and the
// providers.
QTEST_GUILESS_MAIN(TestProductsLogic)
#include "tst_products_logic.moc"
