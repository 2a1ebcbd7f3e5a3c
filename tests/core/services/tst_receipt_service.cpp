/*
 * Builds receipt PDFs from a sample sale and checks them end to end. The PDF probe reads back
 * their text, page size and fonts, the recording fake print service receives print jobs, and
 * render() draws onto a short page made by the test. Each test builds a TestEnv first, which gives
 * the documents folder and the fake printer. Each recorded job holds the page layout, the PDF
 * handed over and what was printed. The expected strings fix the money format, the row order and
 * which balance row appears, so a change to the receipt layout must be matched here.
 */
#include "widgets/platform/system_print_service.h"
#include "core/services/receipt_service.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "support/fakes/print_service.h"
#include "support/pdf_probe.h"
#include "support/task_wait.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace twl;

namespace {

// Two lines that total 48. The balance argument is taken off the amount paid, so sample(20) pays
// 28 and owes 20. A negative balance means change: sample(-0.5) pays 48.5.
ReceiptContent sample(double balance = 0)
{
    ReceiptContent receipt;
    receipt.businessName = "Kamara Stores";
    receipt.customerName = "Walk-in";
    // Each line is name, unit, quantity, price and amount: 3 × 10 = 30 and 1.5 × 12 = 18, which
    // add up to the total set below.
    receipt.items = {{"Rice", "pcs", 3, 10, 30}, {"Palm Oil", "bottle", 1.5, 12, 18}};
    receipt.dateText = "05 Mar 2024, 14:07";
    // The tests expect the first eight characters of this id as the receipt number, in upper case
    // in the footer and as given in the print job name.
    receipt.saleId = "3f2a9c1d-7b6e-4c1a-9d2f-0a1b2c3d4e5f";
    receipt.total = 48;
    receipt.amountPaid = 48 - balance;
    receipt.balance = balance;
    receipt.servedBy = "ama";
    return receipt;
}

// The text of a PDF, read from a folder of this call's own (tests run side by
// side, and a shared temporary folder would let them overwrite each other).
QString textOf(const QByteArray& pdf, const QString& name, int page = 0)
{
    QTemporaryDir folder;
    const QString path = PdfProbe::writeTemp(pdf, folder.path(), name);
    // simplified() folds line breaks and runs of spaces into single spaces, so a whole receipt row
    // can be matched as one string. The folder is removed when the function returns, after the
    // text has been read.
    return PdfProbe::text(path, page).simplified();
}

} // namespace

class TestReceiptService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rollReceipt()
    {
        TestEnv env;
        const ReceiptContent receipt = sample(20);
        const QByteArray pdf = ReceiptService::instance().buildPdf(receipt);
        // The PDF is written into the documents folder of this test's TestEnv.
        const QString path = PdfProbe::writeTemp(pdf, env.documentsPath(), "receipt.pdf");

        QCOMPARE(PdfProbe::pageCount(path), 1);
        const QSizeF page = PdfProbe::pageSize(path);
        // 80 mm; the PDF writer stores the page in whole points.
        QVERIFY2(qAbs(page.width() - 226.77) <= 0.5, qPrintable(QString::number(page.width())));
        // The single page must be as tall as the service's own computed height for this sale, and
        // the bounds below keep that height within a plausible range for two lines.
        QVERIFY(qAbs(page.height() - ReceiptService::instance().pageHeight(receipt)) <= 0.5);
        QVERIFY(page.height() > 150 && page.height() < 600);

        const QString text = PdfProbe::text(path).simplified();
        // Each expected string is a full row after simplification. Quantities show one decimal and
        // the unit, money carries the Le prefix and two decimals, and paid is 48 − 20 = 28.
        for (const QString expected : {"Kamara Stores", "Date: 05 Mar 2024, 14:07", "Customer: Walk-in",
                                       "Served by: ama", "Item Qty Price Amount", "Rice 3.0 pcs Le 10.00 Le 30.00",
                                       "Palm Oil 1.5 bottle Le 12.00 Le 18.00", "Total: Le 48.00", "Paid: Le 28.00",
                                       "Balance Due: Le 20.00", "Thank you for your business!", "Receipt #3F2A9C1D"}) {
            QVERIFY2(text.contains(expected), qPrintable(expected + " in: " + text));
        }
        // With a positive balance only the due row appears, never the change row.
        QVERIFY(!text.contains("Change:"));
        // The order checks run header before date, lines in the order they were added, totals
        // after the lines, and the receipt number after the thank-you line.
        QVERIFY(text.indexOf("Kamara Stores") < text.indexOf("Date:"));
        QVERIFY(text.indexOf("Rice") < text.indexOf("Palm Oil"));
        QVERIFY(text.indexOf("Palm Oil") < text.indexOf("Total:"));
        QVERIFY(text.indexOf("Thank you") < text.indexOf("Receipt #"));

        const QStringList fonts = PdfProbe::fonts(path);
        QVERIFY(!fonts.isEmpty());
        for (const QString& font : fonts) {
            // Every font listed must be a NotoSans face.
            QVERIFY2(font.contains("NotoSans"), qPrintable(font));
            QVERIFY2(font.contains(" yes "), qPrintable(font)); // embedded
        }
        // Page 1 is also rendered to an image in the test output folder; the test only checks that
        // rendering succeeded.
        QVERIFY(PdfProbe::renderPage(path, 1, QDir(TestEnv::outputDir()).filePath("receipt.png"), 200));
    }

    void balanceRows_data()
    {
        QTest::addColumn<double>("balance");
        QTest::addColumn<QString>("due");
        QTest::addColumn<QString>("change");
        // These rows fix the edges of the balance rows. A balance of 0.01 shows no row, but 0.011
        // shows as due and rounds to Le 0.01. A balance of -0.0005 shows nothing, while -0.5 shows
        // as change. An empty expectation means that row must be absent.
        QTest::newRow("0.01 is no balance") << 0.01 << ""
                                            << "";
        QTest::newRow("0.011 is due") << 0.011 << "Balance Due: Le 0.01"
                                      << "";
        QTest::newRow("settled") << 0.0 << ""
                                 << "";
        QTest::newRow("-0.0005 is nothing") << -0.0005 << ""
                                            << "";
        QTest::newRow("-0.5 is change") << -0.5 << ""
                                        << "Change: Le 0.50";
    }

    void balanceRows()
    {
        QFETCH(double, balance);
        QFETCH(QString, due);
        QFETCH(QString, change);
        TestEnv env;
        const QString text = textOf(ReceiptService::instance().buildPdf(sample(balance)), "balance.pdf");
        // Whether each label is present must match whether a row is expected, so both labels are
        // checked even when the expectation is empty.
        QCOMPARE(text.contains("Balance Due:"), !due.isEmpty());
        QCOMPARE(text.contains("Change:"), !change.isEmpty());
        if (!due.isEmpty())
            QVERIFY2(text.contains(due), qPrintable(text));
        if (!change.isEmpty())
            QVERIFY2(text.contains(change), qPrintable(text));
    }

    void noLinesAndPlainNames()
    {
        TestEnv env;
        ReceiptContent receipt = sample();
        // No lines and zero totals: the table header, the totals and the footer must still be
        // printed.
        receipt.items.clear();
        receipt.total = receipt.amountPaid = 0;
        // Markup and the ampersand must come out as literal text. The newline in the customer name
        // is accepted when it reads back as a space.
        receipt.businessName = "<b>Kamara</b> & Sons";
        receipt.customerName = "Fatu\nBangura";
        const QString text = textOf(ReceiptService::instance().buildPdf(receipt), "empty.pdf");
        for (const QString expected :
             {"<b>Kamara</b> & Sons", "Customer: Fatu Bangura", "Item Qty Price Amount", "Total: Le 0.00",
              "Paid: Le 0.00", "Thank you for your business!", "Receipt #3F2A9C1D"}) {
            QVERIFY2(text.contains(expected), qPrintable(expected + " in: " + text));
        }
    }

    void printsThroughTheService()
    {
        TestEnv env;
        // waitTask blocks until the print task finishes, and exactly one job must reach the fake
        // printer.
        waitTask(ReceiptService::instance().printReceipt(sample(5)));
        QCOMPARE(env.printer().jobs().size(), 1);
        const RecordingPrintService::Record& job = env.printer().jobs().first();
        // The job name is "Receipt_" plus the first eight characters of the sale id as given.
        QCOMPARE(job.name, QString("Receipt_3f2a9c1d"));
        const QSizeF paper = job.pageLayout.fullRect(QPageLayout::Millimeter).size();
        QVERIFY2(qAbs(paper.width() - 80) < 0.001, qPrintable(QString::number(paper.width())));
        // The paper height in millimetres × 72 / 25.4 gives points, which must equal the service's
        // page height for the same sale. The width must be 80 mm.
        QVERIFY(qAbs(paper.height() * 72 / 25.4 - ReceiptService::instance().pageHeight(sample(5))) < 0.001);

        // The PDF handed over and what the printer was given hold the same receipt.
        const QString pdfText = textOf(job.pdf, "job.pdf");
        const QString printed = textOf(job.printed, "printed.pdf");
        QVERIFY(pdfText.contains("Rice 3.0 pcs Le 10.00 Le 30.00"));
        QVERIFY(pdfText.contains("Balance Due: Le 5.00"));
        // The whole simplified text must match, not only the two rows checked above.
        QCOMPARE(printed, pdfText);
    }

    // A line's quantity, price and amount stay whole on one line of the roll,
    // however large (past a quarter of the roll they go on a line of their
    // own under the name); a name wraps between its words, and its words and
    // the unit are never broken. Text reads back without ligatures.
    void amountsNeverWrap_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("qty");
        QTest::addColumn<double>("price");
        QTest::newRow("small") << "Rice" << "bundle" << 3.0 << 10.0;
        QTest::newRow("hundreds") << "Sugar" << "bundle" << 3.0 << 240.0;
        // The rows widen the figures step by step, from a small price up to a quantity of a
        // billion and a price near a billion, with one long multi-word name among them.
        QTest::newRow("millions") << "Cement" << "bundle" << 1200.0 << 1234.5;
        QTest::newRow("long name") << "Galvanised Roofing Sheet Extra Long Grade" << "bundle" << 12.5 << 240.0;
        QTest::newRow("a billion") << "Diesel Generator" << "piece" << 1.0 << 1000000000.0;
        QTest::newRow("ten billion") << "Office Fittings" << "pieces" << 12.0 << 999999999.99;
        QTest::newRow("large quantity") << "Kofi's Rice" << "kg" << 1000000000.0 << 1.5;
    }

    void amountsNeverWrap()
    {
        QFETCH(QString, product);
        QFETCH(QString, unit);
        QFETCH(double, qty);
        QFETCH(double, price);
        TestEnv env;
        ReceiptContent receipt = sample();
        // One line whose amount is quantity × price, with total and paid equal so that no balance
        // row appears.
        receipt.items = {{product, unit, qty, price, qty * price}};
        receipt.total = receipt.amountPaid = qty * price;
        waitTask(ReceiptService::instance().printReceipt(receipt));
        const RecordingPrintService::Record& job = env.printer().jobs().first();
        // Both the PDF handed to the printer and the printed copy must keep every piece whole.
        for (const QByteArray& pdf : {job.pdf, job.printed}) {
            const QString path = PdfProbe::writeTemp(pdf, env.documentsPath(), "amounts.pdf");
            // The text is split on raw line breaks rather than simplified, so a piece only counts
            // as unbroken if it appears inside a single extracted line.
            const QStringList lines = PdfProbe::text(path).split('\n');
            // The pieces that must not be split are the formatted price, the formatted amount, the
            // quantity in its shortest form joined to its unit, and each word of the product name.
            QStringList whole{formatMoney(price), formatMoney(qty * price), shortestPlain(qty) + ' ' + unit};
            whole += product.split(' ');
            for (const QString& piece : whole) {
                const bool found =
                    std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(piece); });
                QVERIFY2(found, qPrintable(piece + " broken in:\n" + lines.join('\n')));
            }
        }
        const QString tag = QTest::currentDataTag();
        // Only these two rows save an image, one showing the long name's wrap and one showing the
        // billion-sized figures.
        if (tag == "long name" || tag == "a billion")
            QVERIFY(PdfProbe::renderPage(PdfProbe::writeTemp(job.pdf, env.documentsPath(), "long.pdf"), 1,
                                         QDir(TestEnv::outputDir()).filePath("receipt_" + QString(tag).replace(' ', '_')
                                                                             + ".png"),
                                         200));
    }

    // The print dialog hands back the printer with the paper of its choice;
    // the roll page is given to it again before the receipt is drawn.
    void theRollPageGoesToThePrinter()
    {
        TestEnv env;
        waitTask(ReceiptService::instance().printReceipt(sample()));
        const QPageLayout roll = env.printer().jobs().first().pageLayout;
        // A PDF-format QPrinter is set to Letter, as the dialog leaves it, and is then given the
        // roll layout that the service recorded for its job.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QDir(env.documentsPath()).filePath("printer.pdf"));
        printer.setPageSize(QPageSize(QPageSize::Letter)); // as the dialog leaves it
        // applyPaper must report success and leave an 80 mm width, the roll's height and full-page
        // mode, so that drawing starts at the paper's corner rather than inside printer margins.
        QVERIFY(SystemPrintService::applyPaper(printer, roll));
        const QSizeF paper = printer.pageLayout().fullRect(QPageLayout::Millimeter).size();
        QVERIFY2(qAbs(paper.width() - 80) < 0.01, qPrintable(QString::number(paper.width())));
        QVERIFY(qAbs(paper.height() - roll.fullRect(QPageLayout::Millimeter).height()) < 0.01);
        QVERIFY(printer.fullPage());
    }

    void printerWithShorterPaperGetsMorePages()
    {
        TestEnv env;
        ReceiptContent receipt = sample();
        // Sixty extra one-unit lines, on top of the two sample lines, make the receipt taller than
        // the 120 mm page.
        for (int i = 0; i < 60; ++i)
            receipt.items.append({QString("Item %1").arg(i), "pcs", 1, 1, 1});
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // render() is called directly with a QPdfWriter that writes to memory, at a resolution of
        // 300 and on an 80 × 120 mm page with no margins.
        QPdfWriter printer(&buffer);
        printer.setResolution(300);
        printer.setPageLayout(QPageLayout(QPageSize(QSizeF(80, 120), QPageSize::Millimeter), QPageLayout::Portrait,
                                          QMarginsF(0, 0, 0, 0)));
        ReceiptService::instance().render(receipt, printer);
        buffer.close();

        // The bytes are written out only after render returns and the buffer is closed.
        const QString path = PdfProbe::writeTemp(bytes, env.documentsPath(), "short.pdf");
        QVERIFY(PdfProbe::pageCount(path) > 1);
        const QString text = PdfProbe::text(path).simplified();
        // The trailing spaces stop a shorter item number from matching as the prefix of a longer
        // one, like "Item 5" inside "Item 59". So the first line, the last line and the footer
        // must all survive the page breaks.
        QVERIFY(text.contains("Item 0 "));
        QVERIFY(text.contains("Item 59 "));
        QVERIFY(text.contains("Receipt #3F2A9C1D"));
    }

    void failuresReachTheCaller()
    {
        TestEnv env;
        // The fake printer fails with this message, which must reach the caller unchanged as the
        // exception text; no job may be recorded.
        env.printer().failWith("The printer is offline.");
        try {
            waitTask(ReceiptService::instance().printReceipt(sample()));
            // Reached only if printReceipt finished without throwing.
            QFAIL("no failure");
        } catch (const std::exception& failure) {
            QCOMPARE(QString(failure.what()), QString("The printer is offline."));
        }
        QVERIFY(env.printer().jobs().isEmpty());
    }
};

// Generates main() for this single test class.
QTEST_MAIN(TestReceiptService)
#include "tst_receipt_service.moc"
