/*
 * Checks ExportAllService's whole-business export to an xlsx workbook in the documents folder, and
 * the open request it then makes. The tests sign in, seed rows through the fixtures, block on the
 * asynchronous export with waitTask, and read the workbook back with WorkbookProbe to check sheet
 * names, row counts and cell text. fileNameFor is tested on its own with a fixed date, and the
 * export tests expect that same date in the file name. The failure cases cover an empty database,
 * a role refused export, cancellation, an unreadable database, a full disk and an opener that
 * fails. Each checks the error kind or text and which files and open requests are left.
 */
#include "core/database/local_db.h"
#include "core/platform/clock.h"
#include "core/services/export_all_service.h"
#include "core/services/export_progress.h"
#include "support/fakes/recording_file_opener.h"
#include "support/file_size_limit.h"
#include "support/ledger_fixture.h"
#include "support/session_fixture.h"
#include "support/shop_fixture.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "support/workbook_probe.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace twl;

namespace {

// Writes one audit_log row by plain SQL with a fixed user, action and time; only the business and
// the entity id vary, so another business's row can be spotted in a workbook by its entity id.
void addAudit(const QString& business, const QString& entity)
{
    LocalDb::instance().db().execute(
        QStringLiteral("INSERT INTO audit_log (business_id, user_id, username, action, entity_type, entity_id, "
                       "created_at) VALUES (?, 'u1', 'ama', 'Product created', 'product', ?, '2024-03-05T10:00:00')"),
        {business, entity});
}

// Blocks until the export task is done; an empty progress pointer is passed on as it is.
ExportAllResult exportAll(const QString& business, const QString& name, std::shared_ptr<ExportProgress> progress = {})
{
    return waitTask(ExportAllService::instance().exportBusiness(business, name, std::move(progress)));
}

} // namespace

class ExportAllServiceTest : public QObject {
    Q_OBJECT

private slots:
    void fileNames_data()
    {
        QTest::addColumn<QString>("business");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << "Kamara Stores"
                               << "Kamara Stores_export_2024-03-05.xlsx";
        // The ampersand and the dot are dropped, while letters and spaces stay.
        QTest::newRow("punctuation") << "A&B Traders Ltd."
                                     << "AB Traders Ltd_export_2024-03-05.xlsx";
        // With every character dropped, the name begins with the suffix's underscore.
        QTest::newRow("nothing kept") << "&&.."
                                      << "_export_2024-03-05.xlsx";
        // A tab and a line break each become an underscore instead of being dropped.
        QTest::newRow("tab and line break") << "A\tB\nC"
                                            << "A_B_C_export_2024-03-05.xlsx";
        // Dots and slashes are removed, so no path part is left in the name.
        QTest::newRow("path") << "../../etc"
                              << "etc_export_2024-03-05.xlsx";
    }

    void fileNames()
    {
        QFETCH(QString, business);
        QFETCH(QString, fileName);
        QCOMPARE(ExportAllService::fileNameFor(business, QDate(2024, 3, 5)), fileName);
    }

    // Only the tables with rows become sheets, in the fixed order; values are
    // written as the database holds them.
    void sheetsOfTheTablesWithRows()
    {
        TestEnv env;
        signInForTest(QStringLiteral("b1"));
        ShopFixture shop(QStringLiteral("b1"));
        shop.addProduct(QStringLiteral("Rice"), QStringLiteral("bag"), 150);
        fixture::addBatch({.qty = 12.5, .cost = 150});
        fixture::addBatch({.qty = 3, .deleted = true});
        addAudit(QStringLiteral("b1"), QStringLiteral("p1"));
        // The b2 row's entity id is the text the b1 workbook must not contain.
        addAudit(QStringLiteral("b2"), QStringLiteral("other"));

        const ExportAllResult result = exportAll(QStringLiteral("b1"), QStringLiteral("Kamara Stores"));
        QVERIFY2(result, qPrintable(result.errorText()));
        // The result value is the full path in the documents folder, and the same path is the one
        // open request.
        const QString path = QDir(env.documentsPath()).filePath(QStringLiteral("Kamara Stores_export_2024-03-05.xlsx"));
        QCOMPARE(result.value(), path);
        QCOMPARE(WorkbookProbe::sheetNames(path), (QStringList{"Products", "Product Units", "Batches", "Audit Log"}));
        QCOMPARE(env.opener().requests().size(), 1);
        QCOMPARE(env.opener().requests().first().path, path);

        const QString batches = WorkbookProbe::part(path, QStringLiteral("xl/worksheets/sheet3.xml"));
        QCOMPARE(batches.count(QStringLiteral("<row ")), 2); // header + the live batch
        QVERIFY(!batches.contains(QStringLiteral("<f>")));
        const QStringList strings = WorkbookProbe::strings(path);
        QVERIFY(strings.contains(QStringLiteral("current_qty_base_unit")));
        // Numbers are found among the shared strings in the form the database gives them, so the
        // cost appears as 150.0.
        QVERIFY(strings.contains(QStringLiteral("12.5")));
        QVERIFY(strings.contains(QStringLiteral("150.0")));
        QVERIFY(!strings.contains(QStringLiteral("other")));
        const QString styles = WorkbookProbe::part(path, QStringLiteral("xl/styles.xml"));
        QVERIFY(styles.contains(QStringLiteral("FF1C2128")));
        QVERIFY(styles.contains(QStringLiteral("FFD4A843")));
        QVERIFY(batches.contains(QStringLiteral("width=\"18.")));
    }

    // Lines follow their parent's business; the line's own mark decides, a
    // missing value is an empty cell, and a second export replaces the first.
    void linesAndMissingValues()
    {
        TestEnv env;
        signInForTest(QStringLiteral("b1"), QStringLiteral("Shop"), QStringLiteral("Account"));
        const QString batch = fixture::addBatch({.qty = 10, .cost = 2});
        const QString voided = fixture::addSale({.total = 30, .deleted = true, .id = QStringLiteral("sale-void")});
        // This line stays live though its sale is deleted, so it is still exported: only the
        // line's own deleted mark removes a line.
        fixture::addSaleLine(voided, batch, 1);
        const QString live = fixture::addSale({.total = 20, .id = QStringLiteral("sale-live")});
        fixture::addSaleLine(live, batch, 2);
        fixture::addSaleLine(live, batch, 3, true);

        QVERIFY(exportAll(QStringLiteral("b1"), QStringLiteral("Shop")));
        const QString path = QDir(env.documentsPath()).filePath(QStringLiteral("Shop_export_2024-03-05.xlsx"));
        QCOMPARE(WorkbookProbe::sheetNames(path), (QStringList{"Sales", "Sale Items", "Batches"}));
        const QString sales = WorkbookProbe::part(path, QStringLiteral("xl/worksheets/sheet1.xml"));
        // The header plus the live sale; the voided sale is left out.
        QCOMPARE(sales.count(QStringLiteral("<row ")), 2);
        const QString lines = WorkbookProbe::part(path, QStringLiteral("xl/worksheets/sheet2.xml"));
        QCOMPARE(lines.count(QStringLiteral("<row ")), 3); // both lines of live rows, the deleted one not
        // A missing value (customer_id, among others) is an empty cell.
        const Row stored =
            LocalDb::instance().db().queryOne(QStringLiteral("SELECT * FROM sales WHERE id = 'sale-live'"));
        QVERIFY(stored.isNull(QStringLiteral("customer_id")));
        // Counts the live sale's null columns; each must be a cell missing from its sheet row.
        int missing = 0;
        for (const QVariant& value : stored.values())
            missing += value.isNull() ? 1 : 0;
        // Splitting the sheet XML at </row> gives the header row as piece 0 and the live sale's
        // row as piece 1; the header has a cell for every column.
        const int headerCells = int(sales.section(QStringLiteral("</row>"), 0, 0).count(QStringLiteral("<c ")));
        const int rowCells = int(sales.section(QStringLiteral("</row>"), 1, 1).count(QStringLiteral("<c ")));
        QCOMPARE(headerCells, stored.size());
        QCOMPARE(rowCells, stored.size() - missing);

        // The new sale makes the re-export's Sales sheet 3 rows while the folder still holds one
        // xlsx, so the same file was replaced.
        fixture::addSale({.total = 5});
        QVERIFY(exportAll(QStringLiteral("b1"), QStringLiteral("Shop")));
        QCOMPARE(WorkbookProbe::part(path, QStringLiteral("xl/worksheets/sheet1.xml")).count(QStringLiteral("<row ")),
                 3);
        QCOMPARE(QDir(env.documentsPath()).entryList({QStringLiteral("*.xlsx")}, QDir::Files).size(), 1);
    }

    void failures()
    {
        TestEnv env;
        signInForTest(QStringLiteral("b1"));
        LocalDb::instance().db(); // an empty database
        ExportAllResult result = exportAll(QStringLiteral("b1"), QStringLiteral("Shop"));
        QVERIFY(!result);
        QCOMPARE(result.errorText(), QStringLiteral("No data to export for this business."));
        QCOMPARE(QDir(env.documentsPath()).entryList({QStringLiteral("*.xlsx")}, QDir::Files).size(), 0);
        QVERIFY(env.opener().requests().isEmpty());

        // Every cost and debt: refused to "Sales".
        fixture::addSale({.total = 5});
        // The sale gives data to export, so the refusal below comes from the Sales role and not
        // from an empty database.
        signInForTest(QStringLiteral("b1"), QStringLiteral("Shop"), QStringLiteral("Sales"));
        result = exportAll(QStringLiteral("b1"), QStringLiteral("Shop"));
        QVERIFY(!result);
        QCOMPARE(result.error().kind, ErrorKind::Forbidden);
        QCOMPARE(result.errorText(), QStringLiteral("Only the account owner or an admin can export all data."));
        QCOMPARE(QDir(env.documentsPath()).entryList({QStringLiteral("*.xlsx")}, QDir::Files).size(), 0);

        // Cancelled: no file, no application asked, nothing to show.
        signInForTest(QStringLiteral("b1"));
        auto cancelled = std::make_shared<ExportProgress>();
        // Cancelled before the call, so the result carries the Cancelled kind with an empty text.
        cancelled->cancel();
        result = exportAll(QStringLiteral("b1"), QStringLiteral("Shop"), cancelled);
        QVERIFY(!result);
        QCOMPARE(result.error().kind, ErrorKind::Cancelled);
        QCOMPARE(result.errorText(), QString());
        QCOMPARE(QDir(env.documentsPath()).entryList({QStringLiteral("*.xlsx")}, QDir::Files).size(), 0);
        QVERIFY(env.opener().requests().isEmpty());

        // A database that cannot be read.
        signInForTest(QStringLiteral("b1"));
        env.reopenDatabase();
        // Only the "Export failed: " prefix is fixed; the rest of the text is not checked.
        fixture::makeDatabaseUnreadable(env.databasePath());
        result = exportAll(QStringLiteral("b1"), QStringLiteral("Shop"));
        QVERIFY(!result);
        QVERIFY2(result.errorText().startsWith(QStringLiteral("Export failed: ")), qPrintable(result.errorText()));
    }

    // The workbook does not fit on the disk (here: the file size limit):
    // the export says the disk is full, names it and what to free, and
    // leaves no file behind.
    void aFullDiskIsToldAsThat()
    {
        TestEnv env;
        signInForTest(QStringLiteral("b1"));
        fixture::addSale({.total = 5});
        const QStringList before = QDir(env.documentsPath()).entryList(QDir::Files);
        // The optional holds the result across the block, so it can be checked after the
        // FileSizeLimit is gone.
        std::optional<ExportAllResult> result;
        {
            // The 1024-byte limit lives only as long as this block, so it covers just the export.
            const FileSizeLimit full(1024);
            result = exportAll(QStringLiteral("b1"), QStringLiteral("Shop"));
        }
        QVERIFY(!*result);
        const QString text = result->errorText();
        // The message names the documents folder with native separators; only this opening is
        // checked.
        QVERIFY2(text.startsWith(QStringLiteral("Export failed: The disk that holds %1 is full. Free some space")
                                     .arg(QDir::toNativeSeparators(env.documentsPath()))),
                 qPrintable(text));
        QVERIFY(env.opener().requests().isEmpty());
        // Comparing with the list taken before shows that no workbook, whole or partial, is left
        // behind.
        QCOMPARE(QDir(env.documentsPath()).entryList(QDir::Files), before);
    }

    void openingFails()
    {
        TestEnv env;
        signInForTest(QStringLiteral("b1"));
        fixture::addSale({.total = 5});
        // The opener's failure text is returned after the "Export failed: " prefix.
        env.opener().failWith(QStringLiteral("no desktop"));
        const ExportAllResult result = exportAll(QStringLiteral("b1"), QStringLiteral("Shop"));
        QVERIFY(!result);
        QCOMPARE(result.errorText(), QStringLiteral("Export failed: no desktop"));
    }
};

QTEST_MAIN(ExportAllServiceTest)
#include "tst_export_all_service.moc"
