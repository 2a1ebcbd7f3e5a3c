/*
 * Tests the report export path from end to end: how a report title becomes a file and sheet name,
 * how rows are laid out into PDF pages, how a report streamed from a source in windows compares
 * with one held in memory, what the workbook export writes, how page-range text is read, and how
 * the export bar drives print, share and open. Helpers build synthetic reports, run coroutines in
 * the background while the event loop keeps turning, and read the written files back through the
 * PDF and workbook probes. Each test first creates a TestEnv, whose share, opener and printer
 * fakes it then inspects. All tests use the single ExportService::instance().
 */
#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/print_service.h"
#include "core/platform/share_service.h"
#include "widgets/theme/app_theme.h"
#include "screens/reports/screens/sales_report_logic.h"
#include "screens/reports/services/export_service.h"
#include "screens/reports/widgets/export_bar.h"
#include "support/fakes/folder_will_not_open.h"
#include "support/fakes/recording_file_opener.h"
#include "support/pdf_probe.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/workbook_probe.h"
#include "widgets/dialogs.h"
#include "widgets/progress_band.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace twl;
using namespace twl::reports;

namespace {

// Three columns shared by every synthetic report: a product name, then two figure columns that
// differ only in their last flag.
const QList<ReportColumn> kColumns{{QStringLiteral("Product"), 2, true, false, false},
                                   {QStringLiteral("Qty"), 1, false, true, false},
                                   {QStringLiteral("Owed"), 1, false, true, true}};

// Builds a report of `rows` rows whose names are zero-padded to three digits, so row 7 reads "Item
// 007", "7", "Le 7.00". Zero rows gives a report with a title, subtitle and columns but no data.
ReportExport report(int rows)
{
    ReportExport r;
    r.title = QStringLiteral("Sales Report");
    r.subtitle = QStringLiteral("Sales \u00B7 All time \u00B7 %1 lines").arg(rows);
    r.columns = kColumns;
    for (int i = 1; i <= rows; ++i)
        r.rows.append({QStringLiteral("Item %1").arg(i, 3, 10, QLatin1Char('0')), QString::number(i),
                       QStringLiteral("Le %1.00").arg(i)});
    return r;
}

QString writePdf(const TestEnv& env, const QByteArray& pdf, const QString& name)
{
    // Saves the PDF bytes under the environment's documents folder so that PdfProbe can read them
    // as a file.
    return PdfProbe::writeTemp(pdf, env.documentsPath(), name);
}

// True when some font listed for the PDF has NotoSans in its name and a " yes " field, which the
// checks here take to mean the font is embedded.
bool embedsNotoSans(const QString& path)
{
    // Each entry is one line of the probe's font listing; the first match ends the search.
    for (const QString& font : PdfProbe::fonts(path)) {
        if (font.contains(QStringLiteral("NotoSans")) && font.contains(QStringLiteral(" yes ")))
            return true;
    }
    return false;
}

// A task started now and watched until it ends; its failure text is kept.
struct Running {
    bool done = false;
    QString failure;
};

// Starts `task` at once and returns state the test can poll with QTRY_VERIFY while the event loop
// runs. Only exceptions derived from std::exception are caught into `failure`. `done` is set after
// either outcome.
std::shared_ptr<Running> start(QCoro::Task<> task)
{
    auto state = std::make_shared<Running>();
    // The task and state are passed as parameters rather than captured, so the coroutine frame
    // owns copies that outlive this capture-less lambda temporary.
    [](QCoro::Task<> inner, std::shared_ptr<Running> out) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (const std::exception& e) {
            out->failure = QString::fromUtf8(e.what());
        }
        out->done = true;
    }(std::move(task), state);
    return state;
}

// A shown window with an export bar over a report of `rows` rows.
struct BarWindow {
    // The window is shown here, so tests still wait for it to be exposed or active before they
    // click or send keys.
    explicit BarWindow(int rows)
    {
        window.resize(900, 700);
        bar = new ExportBar(&window);
        // The bar pulls its report through this source, so every export from it rebuilds a fresh
        // report of `rows` rows.
        bar->setSource([rows] { return report(rows); });
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(bar);
        layout->addStretch(1);
        window.show();
    }
    QWidget window;
    ExportBar* bar;
};

// Whether a label under `root` reads `text`.
bool showsText(const QWidget* root, const QString& text)
{
    // Searches all descendant labels, not only direct children, and compares the full text
    // exactly.
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text() == text)
            return true;
    }
    return false;
}

DialogPanel* printDialog(QWidget* window)
{
    // Looks the print dialog up by object name, so it returns null until the export has opened the
    // dialog.
    return window->findChild<DialogPanel*>(QStringLiteral("PrintRangeDialog"));
}

// The background runs down a column of pixels: 'h' header fill, 'w' white,
// 's' stripe; other pixels (grid, text) are skipped.
QString backgrounds(const QImage& image, int x)
{
    // A new letter is added only when the kind changes, so a band of many same-coloured pixels
    // counts once. For example, 10 white pixels, 20 header pixels and then 8 white pixels give
    // "whw".
    QString runs;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb p = image.pixel(x, y);
        const int g = qGreen(p);
        QChar kind;
        // Only pure grey pixels are classified; any pixel with a colour cast, such as anti-aliased
        // text, is skipped.
        if (qRed(p) != g || qBlue(p) != g)
            continue;
        if (g == 0xFF)
            kind = QLatin1Char('w');
        else if (g == 0xFA)
            kind = QLatin1Char('s');
        else if (g == 0xEE)
            kind = QLatin1Char('h');
        else
            continue;
        if (runs.isEmpty() || runs.back() != kind)
            runs.append(kind);
    }
    return runs;
}

} // namespace

class ExportServiceTest : public QObject {
    Q_OBJECT

private slots:
    // The theme is applied once before every test, so the rendered pages and widget sizes compared
    // below all use the same styling.
    void initTestCase() { AppTheme::apply(*qApp); }

    void fileAndSheetNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("sheetName");
        // Plain titles keep their spaces in the file name, while the sheet name turns each space
        // into an underscore.
        QTest::newRow("plain") << "Sales Report"
                               << "Sales Report"
                               << "Sales_Report";
        // Slash and colon are dropped from the file name but each becomes an underscore in the
        // sheet name, and so does the space: "Sales/Report: May" gives "Sales_Report__May".
        QTest::newRow("punctuation") << "Sales/Report: May"
                                     << "SalesReport May"
                                     << "Sales_Report__May";
        // A 40-character title keeps its full length as a file name, but the sheet name is cut to
        // 31 characters, the workbook's sheet-name limit.
        QTest::newRow("long") << QString(40, QLatin1Char('a')) << QString(40, QLatin1Char('a'))
                              << QString(31, QLatin1Char('a'));
        // For "Café ..", the file name drops the accented letter and the trailing space and dots,
        // leaving "Caf". The sheet name replaces é, the space and both dots with underscores,
        // giving "Caf" plus four underscores.
        QTest::newRow("accents") << QStringLiteral("Caf\u00E9 ..") << "Caf"
                                 << "Caf____";
    }

    void fileAndSheetNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, fileName);
        QFETCH(QString, sheetName);
        QCOMPARE(ExportService::fileNameOf(title), fileName);
        QCOMPARE(ExportService::sheetNameOf(title), sheetName);
    }

    // Rows flow onto the pages they need; every page has the page line and
    // the header row.
    void pdfPages_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("pages");
        // Even an empty report produces one page, carrying the title, page line and header.
        QTest::newRow("none") << 0 << 1;
        // The expected counts agree with 28 unwrapped rows a page: 29 rows need 2 pages, and 100
        // rows need 4 because 100/28 rounds up.
        QTest::newRow("28 fit one page") << 28 << 1;
        QTest::newRow("29") << 29 << 2;
        QTest::newRow("35") << 35 << 2;
        QTest::newRow("100") << 100 << 4;
    }

    void pdfPages()
    {
        QFETCH(int, rows);
        QFETCH(int, pages);
        TestEnv env;
        const ReportExport r = report(rows);
        QCOMPARE(ExportService::instance().pageCount(r), pages);
        // pageCount is checked against the page count of the built document, so the dialog's page
        // total and the real layout must agree.
        const QString path = writePdf(env, ExportService::instance().buildPdf(r), QStringLiteral("r.pdf"));
        QCOMPARE(PdfProbe::pageCount(path), pages);
        int seen = 0;
        for (int p = 1; p <= pages; ++p) {
            const QString text = PdfProbe::text(path, p).simplified();
            QVERIFY2(text.contains(QStringLiteral("Sales Report")), qPrintable(text));
            QVERIFY(text.contains(r.subtitle));
            // The page line must carry the page number, the page count and the report's full
            // record count on every page, along with a fixed time stamp, so the time the export
            // reads is the same in every run.
            QVERIFY2(
                text.contains(
                    QStringLiteral("Page %1/%2 \u00B7 %3 records \u00B7 2024-03-05 14:07").arg(p).arg(pages).arg(rows)),
                qPrintable(text));
            QVERIFY(text.contains(QStringLiteral("Product Qty Owed")));
            // Adding up "Item " across all pages checks that each row appears exactly once, with
            // none lost or repeated at a page break.
            seen += int(text.count(QStringLiteral("Item ")));
        }
        QCOMPARE(seen, rows);
    }

    void pdfLooks()
    {
        TestEnv env;
        ReportExport r = report(60);
        // Row 0 holds markup-like text plus enough words to wrap. The check below expects it to
        // appear literally, so cell text must not be treated as markup.
        r.rows[0][0] = QStringLiteral("<b>x</b> &amp; a product name long enough to wrap onto a second line "
                                      "of its cell in the document, and then some more words to be sure of it, "
                                      "since the column is wide");
        // A formula-looking cell must also come through in the PDF as plain text.
        r.rows[1][0] = QStringLiteral("=HYPERLINK(\"http://x\")");
        r.rows[0][0] += QStringLiteral(" (the figures beside it take only what they need, so it is long)");
        // Row 2 copies the long row 0, so page 1 holds two wrapped rows. The comment below counts
        // them as leaving 27 rows on that page.
        r.rows[2][0] = r.rows[0][0];
        const QString path = writePdf(env, ExportService::instance().buildPdf(r), QStringLiteral("looks.pdf"));
        const QString text = PdfProbe::text(path).simplified();
        QVERIFY2(text.contains(QStringLiteral("<b>x</b> &amp; a product name")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("=HYPERLINK(\"http://x\")")));
        QVERIFY2(embedsNotoSans(path), qPrintable(PdfProbe::fonts(path).join(QLatin1Char('\n'))));

        // Stripes count per page: two wrapped rows leave 27 rows on page 1,
        // yet the first row of page 2 is plain and the second striped.
        const QString png1 = QDir(TestEnv::outputDir()).filePath(QStringLiteral("report_pdf_page1.png"));
        const QString png2 = QDir(TestEnv::outputDir()).filePath(QStringLiteral("report_pdf_page2.png"));
        QVERIFY(PdfProbe::renderPage(path, 1, png1, 72));
        QVERIFY(PdfProbe::renderPage(path, 2, png2, 72));
        // Column 22 of the 72 dpi render is sampled; the pattern expected after it starts with a
        // white margin, then the header, then alternating white and striped rows.
        const QString page1 = backgrounds(QImage(png1), 22);
        const QString page2 = backgrounds(QImage(png2), 22);
        QVERIFY2(page1.startsWith(QStringLiteral("whwswsws")), qPrintable(page1));
        QVERIFY2(page2.startsWith(QStringLiteral("whwswsws")), qPrintable(page2));
        // Each row has exactly one "Le " amount, so counting that prefix counts the rows on page
        // 1. An odd count means page 1 ends on a white row, yet page 2 still starts plain after
        // its header.
        const qsizetype firstPageRows = PdfProbe::text(path, 1).count(QStringLiteral("Le ")); // one "Le" per row
        QVERIFY2(firstPageRows % 2 == 1, qPrintable(QString::number(firstPageRows)));
    }

    // The sales report's figures stay whole on one line however large, held
    // or read a window at a time (the text columns give up their width
    // first); names wrap between their words and read back without
    // ligatures.
    void figuresNeverBreak_data()
    {
        QTest::addColumn<QString>("money");
        QTest::addColumn<QString>("qty");
        // The quantity column also receives large, grouped and fractional values, and the third
        // case puts a minus sign before the currency.
        QTest::newRow("a billion") << "Le 1,000,000,000.00" << "1,000,000,000";
        QTest::newRow("ten billion") << "Le 9,999,999,999.99" << "1,234,567,890.50";
        QTest::newRow("negative") << "-Le 1,234,567,890.12" << "12";
    }

    void figuresNeverBreak()
    {
        QFETCH(QString, money);
        QFETCH(QString, qty);
        TestEnv env;
        ReportExport held;
        held.title = QStringLiteral("Sales Report");
        held.subtitle = QStringLiteral("Sales \u00B7 All time");
        // The real sales-report columns are used here. Each row below supplies 13 cells in their
        // order, with the seven amount columns between the quantity and the name.
        held.columns = salesreport::columns();
        for (int i = 0; i < 40; ++i)
            held.rows.append({QStringLiteral("Diesel Generator"), QStringLiteral("B-0115"), QStringLiteral("piece"), qty,
                              money, money, money, money, money, money, money, QStringLiteral("Kofi Boateng"),
                              QStringLiteral("15 Jan 2024")});
        // A final row of small figures differs from the 40 large rows, so the large amounts appear
        // exactly 280 times.
        held.rows.append({QStringLiteral("Office Chair"), QStringLiteral("B-2"), QStringLiteral("piece"),
                          QStringLiteral("1"), QStringLiteral("Le 5.00"), QStringLiteral("Le 4.00"),
                          QStringLiteral("Le 4.00"), QStringLiteral("Le 5.00"), QStringLiteral("Le 1.00"),
                          QStringLiteral("Le 5.00"), QStringLiteral("Le 0.00"), QStringLiteral("Efua"),
                          QStringLiteral("16 Jan 2024")});
        // The streamed copy has no rows in memory and must read all 41 rows through countRows and
        // openRows.
        ReportExport streamed = held;
        streamed.rows.clear();
        const QList<QStringList> source = held.rows;
        streamed.countRows = [source](SqlDb&) { return qint64(source.size()); };
        streamed.openRows = [source](SqlDb&) -> ReportExport::NextWindow {
            // The cursor is held in a shared_ptr so it survives copies of the returned function
            // and advances across calls. With 41 rows the windows are 10, 10, 10, 10 and 1,
            // followed by empty lists.
            auto at = std::make_shared<qsizetype>(0);
            return [source, at] {
                const QList<QStringList> window = source.mid(*at, 10);
                *at += window.size();
                return window;
            };
        };
        const QString heldPath = QDir(env.documentsPath()).filePath(QStringLiteral("held.pdf"));
        const QString streamedPath = QDir(env.documentsPath()).filePath(QStringLiteral("streamed.pdf"));
        ExportService::instance().writePdf(heldPath, held);
        // Only the streamed export is given a database handle. The source lambdas ignore it, but
        // they are called with it.
        ExportService::instance().writePdf(streamedPath, streamed, &LocalDb::instance().db());
        const QString text = PdfProbe::text(heldPath);
        // The text of the whole streamed document must match the held one exactly, page breaks
        // included.
        QCOMPARE(PdfProbe::text(streamedPath), text);
        const QStringList lines = text.split(QLatin1Char('\n'));
        // A piece counts as unbroken when it appears whole on a single extracted line. A figure
        // split across lines, or a name broken inside a word, would fail this check.
        for (const QString& piece : {money, qty, QStringLiteral("Diesel"), QStringLiteral("Generator"),
                                     QStringLiteral("Kofi"), QStringLiteral("Boateng"), QStringLiteral("Office")}) {
            const bool found =
                std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(piece); });
            QVERIFY2(found, qPrintable(piece + QStringLiteral(" broken in:\n") + text));
        }
        // Every row's figures: seven amounts a row, each whole.
        QCOMPARE(text.count(money), 40 * 7);
        // Only the ten-billion case saves a picture of page 1, as a visual record of the widest
        // figures.
        if (QString(QTest::currentDataTag()) == QLatin1String("ten billion"))
            QVERIFY(PdfProbe::renderPage(heldPath, 1,
                                         QDir(TestEnv::outputDir()).filePath(QStringLiteral("report_billions.png")),
                                         72));
    }

    // A report read from its source a window at a time is written a page at
    // a time: the same pages, texts, wrapped rows and stripes as the held one.
    void streamedPdfMatchesHeld_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("wrapEvery"); // 0: none wraps
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("one page") << 28 << 0;
        QTest::newRow("a row over") << 29 << 0;
        // With 95 rows and a wrapped row every 7th, rows 0, 7, …, 91 (14 rows) wrap, so page
        // breaks fall at points that plain row counting would not predict.
        QTest::newRow("wrapped rows over pages") << 95 << 7;
    }

    void streamedPdfMatchesHeld()
    {
        QFETCH(int, rows);
        QFETCH(int, wrapEvery);
        TestEnv env;
        ReportExport held = report(rows);
        for (int i = 0; wrapEvery > 0 && i < rows; i += wrapEvery)
            held.rows[i][0] =
                QStringLiteral("A product name long enough to wrap onto a second line of its cell, and then some "
                               "more words to be sure of it, since the column is wide %1")
                    .arg(i);
        ReportExport streamed = held;
        streamed.rows.clear();
        const QList<QStringList> source = held.rows;
        streamed.countRows = [source](SqlDb&) { return qint64(source.size()); };
        streamed.openRows = [source](SqlDb&) -> ReportExport::NextWindow {
            auto at = std::make_shared<qsizetype>(0);
            return [source, at] {
                const QList<QStringList> window = source.mid(*at, 10);
                *at += window.size();
                return window;
            };
        };
        const QString streamedPath = QDir(env.documentsPath()).filePath(QStringLiteral("streamed.pdf"));
        const QString heldPath = QDir(env.documentsPath()).filePath(QStringLiteral("held.pdf"));
        // Streamed is written before held here, the reverse of figuresNeverBreak, so a result that
        // depends on which export runs first would show up.
        ExportService::instance().writePdf(streamedPath, streamed, &LocalDb::instance().db());
        ExportService::instance().writePdf(heldPath, held);
        const int pages = PdfProbe::pageCount(heldPath);
        QCOMPARE(PdfProbe::pageCount(streamedPath), pages);
        QCOMPARE(pages, ExportService::instance().pageCount(held));
        for (int p = 1; p <= pages; ++p) {
            QCOMPARE(PdfProbe::text(streamedPath, p), PdfProbe::text(heldPath, p));
            // Both renders reuse the same two file names on every page; each page is compared
            // before the next one overwrites them.
            const QString streamedPng = QDir(TestEnv::outputDir()).filePath(QStringLiteral("streamed_pdf_page.png"));
            const QString heldPng = QDir(TestEnv::outputDir()).filePath(QStringLiteral("held_pdf_page.png"));
            QVERIFY(PdfProbe::renderPage(streamedPath, p, streamedPng, 72));
            QVERIFY(PdfProbe::renderPage(heldPath, p, heldPng, 72));
            // Pixel-for-pixel equality of the renders covers stripes, wrapping and layout, which a
            // text comparison alone would miss.
            QVERIFY2(QImage(streamedPng) == QImage(heldPng), qPrintable(QStringLiteral("page %1").arg(p)));
        }
    }

    // The document is laid out and written on a worker thread, with the
    // document fonts all the same; the export ends once it is shared.
    void pdfIsMadeAsideAndSharedUnderTheTitle()
    {
        TestEnv env;
        auto running = start(ExportService::instance().exportPdf(report(3)));
        // The task must not have finished by the time start returns, so exportPdf has suspended
        // rather than completing synchronously.
        QVERIFY(!running->done);
        QTRY_VERIFY(running->done);
        QVERIFY2(running->failure.isEmpty(), qPrintable(running->failure));
        // Exactly one share offer is expected, named after the report title and given the PDF MIME
        // type.
        QCOMPARE(env.share().offers().size(), 1);
        const auto& offer = env.share().offers().first();
        QCOMPARE(QFileInfo(offer.path).fileName(), QStringLiteral("Sales Report.pdf"));
        QCOMPARE(offer.mimeType, QStringLiteral("application/pdf"));
        const QString text = PdfProbe::text(offer.path).simplified();
        // Simplified text joins the cells of the last row with single spaces, so this checks that
        // the row's content and order survive.
        QVERIFY2(text.contains(QStringLiteral("Item 003 3 Le 3.00")), qPrintable(text));
        QVERIFY2(embedsNotoSans(offer.path), qPrintable(PdfProbe::fonts(offer.path).join(QLatin1Char('\n'))));
    }

    void workbook()
    {
        TestEnv env;
        ReportExport r = report(2);
        // The title holds a slash and a colon, so the file name and sheet name must follow the
        // same rules as in fileAndSheetNames.
        r.title = QStringLiteral("Sales/Report: May");
        // Cells that start with =, +, -, @ or look like a number must all stay text. The sheet has
        // no formula elements, and every cell is an inline string.
        r.rows.append({QStringLiteral("=1+1"), QStringLiteral("+1"), QStringLiteral("-1")});
        // 32768 characters is one over the cell limit, and the strings check below expects 32767
        // to be stored.
        r.rows.append({QStringLiteral("@A1"), QStringLiteral("1e5"), QString(32768, QLatin1Char('z'))});
        for (int round = 0; round < 2; ++round) // the second replaces the first
            waitTask(ExportService::instance().exportExcel(r));
        const QString path = QDir(env.documentsPath()).filePath(QStringLiteral("SalesReport May.xlsx"));
        // Each round asks the opener to open the file, so there are two requests, the last for the
        // expected path.
        QCOMPARE(env.opener().requests().size(), 2);
        QCOMPARE(env.opener().requests().last().path, path);
        QCOMPARE(WorkbookProbe::sheetNames(path), QStringList{QStringLiteral("Sales_Report__May")});
        const QString sheet = WorkbookProbe::part(path, QStringLiteral("xl/worksheets/sheet1.xml"));
        QVERIFY(!sheet.contains(QStringLiteral("<f")));
        // Header plus 2 item rows plus the 2 added rows is 5 rows of 3 cells, all written as
        // inline strings.
        QCOMPARE(sheet.count(QStringLiteral("t=\"inlineStr\"")), 3 * 5);
        // The sheet must declare a column width that starts with 36.
        QVERIFY(sheet.contains(QStringLiteral("width=\"36.")));
        const QStringList strings = WorkbookProbe::strings(path);
        for (const QString& text :
             {QStringLiteral("Product"), QStringLiteral("Item 001"), QStringLiteral("Le 2.00"), QStringLiteral("=1+1"),
              QStringLiteral("+1"), QStringLiteral("-1"), QStringLiteral("@A1"), QString(32767, QLatin1Char('z'))})
            QVERIFY2(strings.contains(text), qPrintable(text.left(20)));
        const QString styles = WorkbookProbe::part(path, QStringLiteral("xl/styles.xml"));
        QVERIFY(styles.contains(QStringLiteral("FFDC2626")));
        QVERIFY(styles.contains(QStringLiteral("FFF3F4F6")));
        // Hidden files are included in the count, so a temporary file left beside the workbook
        // would also fail this check.
        QCOMPARE(QDir(env.documentsPath()).entryList({QStringLiteral("*.xlsx")}, QDir::Files | QDir::Hidden).size(), 1);
    }

    void workbookFailures()
    {
        TestEnv env;
        // The opener fake answers that nothing could open the file, which the export must report
        // as an exception with that text.
        env.opener().answer(false);
        try {
            waitTask(ExportService::instance().exportExcel(report(1)));
            QFAIL("no failure");
        } catch (const std::exception& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("no application could open it")), e.what());
        }
        // The file is there all the same.
        QVERIFY(QFileInfo::exists(QDir(env.documentsPath()).filePath(QStringLiteral("Sales Report.xlsx"))));
    }

    void pageRanges_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("untouched") << "1"
                                   << "3" << 1 << 3;
        // The data shows the reading rules: From below 1 or not a number becomes 1, and To above
        // the total or not a number becomes the total (3 here).
        QTest::newRow("zero") << "0"
                              << "3" << 1 << 3;
        QTest::newRow("letter in From") << "a"
                                        << "2" << 1 << 2;
        QTest::newRow("beyond in To") << "2"
                                      << "50" << 2 << 3;
        QTest::newRow("letter in To") << "2"
                                      << "x" << 2 << 3;
        QTest::newRow("empty") << ""
                               << "" << 1 << 3;
        // From above To is returned unchanged as 3 and 2; the print dialog responds to that pair
        // by disabling Print.
        QTest::newRow("From above To") << "3"
                                       << "2" << 3 << 2;
    }

    void pageRanges()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, first);
        QFETCH(int, last);
        const PageRange range = pageRangeOf(from, to, 3);
        QCOMPARE(range.from, first);
        QCOMPARE(range.to, last);
    }

    // 100 rows printed from page 2 to 3 send the rows that the document lays
    // out on its pages 2 and 3, numbered anew.
    void printsTheChosenPages()
    {
        TestEnv env;
        BarWindow shown(100);
        QWidget& window = shown.window;
        ExportBar* bar = shown.bar;
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The export runs in the background so the test can work the dialog that it opens.
        auto running = start(bar->runExport(ExportKind::Print));
        QTRY_VERIFY(printDialog(&window));
        DialogPanel* dialog = printDialog(&window);
        QVERIFY(bar->isExporting());
        // While busy, the bar hides its export buttons; the PDF button is shown again once the
        // export ends.
        QVERIFY(!bar->button(ExportKind::Pdf)->isVisible());
        // 100 rows lay out on 4 pages, so the dialog offers 1 to 4 by default.
        QVERIFY(showsText(dialog, QStringLiteral("4 pages total")));
        auto* from = dialog->findChild<QLineEdit*>(QStringLiteral("PrintFrom"));
        auto* to = dialog->findChild<QLineEdit*>(QStringLiteral("PrintTo"));
        QCOMPARE(from->text(), QStringLiteral("1"));
        QCOMPARE(to->text(), QStringLiteral("4"));
        QPushButton* print = dialog->button(QStringLiteral("Print"));
        from->setText(QStringLiteral("3"));
        to->setText(QStringLiteral("2"));
        QVERIFY(!print->isEnabled()); // From above To
        from->setText(QStringLiteral("2"));
        to->setText(QStringLiteral("3"));
        QVERIFY(print->isEnabled());
        QTest::mouseClick(print, Qt::LeftButton);
        QTRY_VERIFY(running->done);
        QVERIFY2(running->failure.isEmpty(), qPrintable(running->failure));
        QVERIFY(!bar->isExporting());
        QVERIFY(bar->button(ExportKind::Pdf)->isVisible());

        QCOMPARE(env.printer().jobs().size(), 1);
        const auto& job = env.printer().jobs().first();
        QCOMPARE(job.name, QStringLiteral("Sales Report"));
        // The expected rows are taken from pages 2 and 3 of the whole 100-row document, so the
        // chosen range follows the real layout rather than a fixed row count.
        const QString whole = writePdf(env, ExportService::instance().buildPdf(report(100)), QStringLiteral("all.pdf"));
        QStringList expected;
        for (int p = 2; p <= 3; ++p) {
            const QString pageText = PdfProbe::text(whole, p);
            for (const auto& m : QRegularExpression(QStringLiteral("Item \\d+")).globalMatch(pageText))
                expected << m.captured(0);
        }
        // Two full pages hold at least 28 rows each, so more than 50 rows confirms that two real
        // pages were taken.
        QVERIFY(expected.size() > 50);
        // Both the document handed to the printer and what it reports as printed must carry the
        // same rows, the range in the title, and pages renumbered as 1 of 2.
        for (const QByteArray& bytes : {job.pdf, job.printed}) {
            const QString path = writePdf(env, bytes, QStringLiteral("printed.pdf"));
            const QString text = PdfProbe::text(path).simplified();
            QStringList items;
            for (const auto& m : QRegularExpression(QStringLiteral("Item \\d+")).globalMatch(text))
                items << m.captured(0);
            QCOMPARE(items, expected);
            QVERIFY(text.contains(QStringLiteral("Sales Report (pages 2\u20133)")));
            QVERIFY2(text.contains(QStringLiteral("Page 1/2 \u00B7 %1 records").arg(expected.size())),
                     qPrintable(text));
            QCOMPARE(PdfProbe::pageCount(path), 2);
        }
    }

    void cancelledPrintPrintsNothing()
    {
        TestEnv env;
        BarWindow shown(3);
        QWidget& window = shown.window;
        ExportBar* bar = shown.bar;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto running = start(bar->runExport(ExportKind::Print));
        QTRY_VERIFY(printDialog(&window));
        // Three rows fit on one page, so the dialog uses the singular wording.
        QVERIFY(showsText(printDialog(&window), QStringLiteral("1 page total")));
        QTest::mouseClick(printDialog(&window)->button(QStringLiteral("Cancel")), Qt::LeftButton);
        QTRY_VERIFY(running->done);
        QVERIFY(env.printer().jobs().isEmpty());
        QVERIFY(!bar->isExporting());
    }

    // A failed export ends the busy state and shows its text in red.
    void failureEndsTheBusyState()
    {
        TestEnv env;
        BarWindow shown(3);
        QWidget& window = shown.window;
        ExportBar* bar = shown.bar;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The share fake fails, so the export throws after the PDF is built, and the bar must show
        // the error and leave its busy state.
        env.share().failWith(QStringLiteral("The disk is full."));
        QSignalSpy busy(bar, &ExportBar::exportingChanged);
        QTest::mouseClick(bar->button(ExportKind::Pdf), Qt::LeftButton);
        // Two signals are expected: one for entering the busy state and one for leaving it.
        QTRY_COMPARE(busy.size(), 2);
        QVERIFY(!bar->isExporting());
        QVERIFY(bar->button(ExportKind::Excel)->isVisible());
        QCOMPARE(testing::lastSnack(bar), QStringLiteral("The disk is full."));
        window.grab().save(QDir(TestEnv::outputDir()).filePath(QStringLiteral("report_export_bar.png")));
    }

    // Pressed from the keyboard, an export keeps the keyboard's place:
    // "Cancel" while it runs, the button pressed once it ends.
    void exportKeepsTheKeyboardsPlace_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("PDF") << int(ExportKind::Pdf);
        QTest::newRow("workbook") << int(ExportKind::Excel);
    }
    void exportKeepsTheKeyboardsPlace()
    {
        QFETCH(int, kind);
        TestEnv env;
        BarWindow shown(3);
        ExportBar* bar = shown.bar;
        shown.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        QPushButton* pressed = bar->button(ExportKind(kind));
        pressed->setFocus();
        QList<QWidget*> focusWhenBusy;
        // The focus is recorded at the moment the busy state begins. The connection is made before
        // the click, so it sees that moment.
        connect(bar, &ExportBar::exportingChanged, bar, [&focusWhenBusy](bool exporting) {
            if (exporting)
                focusWhenBusy.append(QApplication::focusWidget());
        });
        QSignalSpy busy(bar, &ExportBar::exportingChanged);
        QTest::keyClick(pressed, Qt::Key_Space);
        QTRY_COMPARE(busy.size(), 2);
        // While busy, the focus is on the progress band's Cancel button. Afterwards it returns to
        // the button that was pressed.
        QCOMPARE(focusWhenBusy, QList<QWidget*>{bar->progressBand()->cancelButton()});
        QCOMPARE(QApplication::focusWidget(), pressed);
    }

    // A document written is a success naming the file, in the success
    // colour, also when its folder (a PDF) or no application (a workbook)
    // would open it.
    void savedButNotShownIsASuccess_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("PDF, folder will not open") << int(ExportKind::Pdf) << ".pdf";
        QTest::newRow("workbook, no application") << int(ExportKind::Excel) << ".xlsx";
    }
    void savedButNotShownIsASuccess()
    {
        QFETCH(int, kind);
        QFETCH(QString, suffix);
        TestEnv env;
        // Replacing the share service after TestEnv is created makes opening the folder fail for
        // the PDF case. Together with the opener's refusal, this covers both kinds.
        AppServices::setShareService(std::make_shared<FolderWillNotOpen>());
        env.opener().answer(false);
        BarWindow shown(3);
        ExportBar* bar = shown.bar;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QSignalSpy busy(bar, &ExportBar::exportingChanged);
        QTest::mouseClick(bar->button(ExportKind(kind)), Qt::LeftButton);
        QTRY_COMPARE(busy.size(), 2);
        const QString text = testing::lastSnack(bar);
        QVERIFY2(text.startsWith(QStringLiteral("Saved to ")) && text.endsWith(suffix), qPrintable(text));
        // mid(9) drops the nine characters of "Saved to ", leaving the written path, which must
        // exist.
        QVERIFY(QFile::exists(text.mid(9)));
        QCOMPARE(testing::snackKind(&shown.window), int(SnackBar::Kind::Success));
    }
};

// The class is a Q_OBJECT in this .cpp, so the moc output is included below. QTEST_MAIN supplies
// the application object that the widget tests need.
QTEST_MAIN(ExportServiceTest)
#include "tst_export_service.moc"
