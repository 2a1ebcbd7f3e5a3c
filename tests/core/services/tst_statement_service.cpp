/*
 * Tests the statement service's customer statements and supplier payment requests: which customers
 * are listed as owing, how file names are made from party names, when a send does nothing, what
 * the PDF says, where it is written and how it reaches the share service, how failures surface,
 * and how long content flows over pages. Each test sets up a fresh TestEnv and fixture rows, runs
 * a send, then checks the share fake's recorded offers and reads text, fonts and page images back
 * out of the PDF through PdfProbe. StatementServiceTestAccess calls the PDF builders directly, so
 * some tests render documents from rows they build by hand.
 */
#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/platform/documents_folder.h"
#include "core/platform/share_service.h"
#include "core/services/statement_service.h"
#include "core/utils/formatters.h"
#include "core/utils/quantity_text.h"
#include "support/customer_fixture.h"
#include "support/pdf_probe.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <algorithm>

#include <QCoro/QCoroTask>

namespace twl {

// Forwards to StatementService's two PDF builders, so a test can render a document from rows it
// builds itself instead of going through a send.
struct StatementServiceTestAccess {
    // The argument orders differ: the supplier builder takes the payments and purchases before the
    // supplier name, while the customer builder takes the customer name second.
    static QByteArray supplierPdf(const QString& business, const Rows& payments,
                                  const QList<OutstandingEntry>& purchases, const QString& supplier, double total)
    {
        return StatementService::buildSupplierPdf(business, payments, purchases, supplier, total);
    }
    static QByteArray customerPdf(const QString& business, const QString& customer, const Rows& payments,
                                  const QList<OutstandingEntry>& sales, double total)
    {
        return StatementService::buildCustomerPdf(business, customer, payments, sales, total);
    }
};

} // namespace twl

using namespace twl;

namespace {

// Waits for a task and reports its failure text (empty on success).
QCoro::Task<QString> caught(QCoro::Task<> task)
{
    // Only std::exception is caught here; anything else the task throws leaves the returned task
    // as it is.
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
    // An empty string stands for success, which is why callers compare the result with QString().
    co_return QString();
}

QString send(const QString& business, const QString& customerId, const QString& name)
{
    // waitFor blocks until the send has finished, so every check after a call to send sees the
    // file and the share offer it produced.
    return QCoro::waitFor(caught(StatementService::instance().sendCustomerStatement(business, customerId, name)));
}

QStringList namesOf(const Rows& rows)
{
    // Names keep the row order, so the QCOMPARE on this list checks the order as well as the
    // members.
    QStringList names;
    for (const Row& row : rows)
        names << row.text(QStringLiteral("name"));
    return names;
}

QString squeezed(QString text)
{
    // simplified() trims the ends and turns every run of white space, line breaks included, into
    // one blank, so a phrase that pdftotext splits over lines can still be matched with single
    // spaces.
    return text.simplified();
}

// Without any white space: letter-spaced labels come out of pdftotext with
// blanks between some of their letters.
QString compact(QString text)
{
    // Every white space character goes, line breaks included, so a label split over lines or
    // letter-spaced still matches its joined form.
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

} // namespace

// Qt Test runs each private slot as one case; a slot ending in _data feeds its rows to the slot of
// the same name without that suffix.
class StatementServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void customersWithBalanceUsesTheBalanceRule();
    void fileNamesAreSafe_data();
    void fileNamesAreSafe();
    void nothingOutstandingSendsNothing_data();
    void nothingOutstandingSendsNothing();
    void statementListsUnpaidSalesAndPayments();
    void statementQuantitiesAndMethods();
    void sendingAgainReplacesTheFile();
    void unsafeNameStaysInTheDocumentsFolder();
    void failuresReachTheCaller();
    void longStatementFlowsOverPages();
    void tallInvoiceIsSplitOverPages();
    void paymentRequestDocument();
    void figuresAreNeverBroken_data();
    void figuresAreNeverBroken();
};

// Sets up one customer for each case of the balance rule. Only the two with a real debt on live
// sales of this business should come back; paid-up, settled, near-zero, deleted, voided and
// other-business cases must all drop out.
void StatementServiceTest::customersWithBalanceUsesTheBalanceRule()
{
    TestEnv env;
    CustomerFixture fx;
    const QString paidUp = fx.addCustomer(QStringLiteral("Paid Up"));
    fx.sale(paidUp, 100, 100); // paid at the counter: sale amount_paid and a payment row
    const QString partPaid = fx.addCustomer(QStringLiteral("Part Paid"), {}, QStringLiteral("pp@example.com"));
    fx.sale(partPaid, 100, 40); // owes 60, not 20
    const QString bigOwer = fx.addCustomer(QStringLiteral("Big Ower"));
    fx.sale(bigOwer, 500, 0);
    const QString settledLater = fx.addCustomer(QStringLiteral("Settled Later"));
    fx.sale(settledLater, 80, 0);
    // The later payment on account of 80 takes this customer to a balance of 0, so they are left
    // out even though the sale itself records nothing paid.
    fx.payment(settledLater, 80);
    const QString tiny = fx.addCustomer(QStringLiteral("Tiny"));
    fx.sale(tiny, 100.005, 100); // 0.005 is not above 0.01
    const QString gone = fx.addCustomer(QStringLiteral("Gone"));
    fx.sale(gone, 70, 0);
    // Deleting the customer hides them even though 70 is still unpaid on their sale.
    fx.deleteCustomer(gone);
    const QString voided = fx.addCustomer(QStringLiteral("Voided"));
    // Flagging the sale itself as deleted removes its 90 from the balance.
    fx.setColumn(QStringLiteral("sales"), fx.sale(voided, 90, 0), QStringLiteral("is_deleted"), 1);
    CustomerFixture other(QStringLiteral("biz-2"));
    // A second fixture under another business id owes 1000; it must not appear in fx's list.
    other.sale(other.addCustomer(QStringLiteral("Elsewhere")), 1000, 0);

    const Rows rows = StatementService::instance().getCustomersWithBalance(fx.businessId());
    QCOMPARE(namesOf(rows), (QStringList{"Big Ower", "Part Paid"}));
    // The columns come back in exactly this order.
    QCOMPARE(rows[0].columns(), (QStringList{"id", "name", "email", "balance"}));
    // 100 less the 40 paid at the counter: the counter payment is counted once even though it is
    // stored both on the sale and as a payment row.
    QCOMPARE(rows[1].real(QStringLiteral("balance")), 60.0);
    QCOMPARE(rows[1].text(QStringLiteral("email")), QStringLiteral("pp@example.com"));
    // Big Ower was added without an email, and the column is null, not an empty string.
    QVERIFY(rows[0].isNull(QStringLiteral("email")));

    // An empty business id gives no rows at all rather than rows from every business.
    QVERIFY(StatementService::instance().getCustomersWithBalance(QString()).isEmpty());
}

void StatementServiceTest::fileNamesAreSafe_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain") << "Ama"
                           << "Statement_Ama.pdf";
    QTest::newRow("blanks") << "Ama  K Mensah"
                            << "Statement_Ama__K_Mensah.pdf";
    QTest::newRow("separators and dots") << "A/B:..\\x"
                                         << "Statement_A_B____x.pdf";
    QTest::newRow("reserved characters") << "a*b?c\"d<e>f|g"
                                         << "Statement_a_b_c_d_e_f_g.pdf";
    QTest::newRow("control characters") << QStringLiteral("a\tb\nc") << "Statement_a_b_c.pdf";
    // A dot at the end of the name is replaced, while the single dot inside "J. Doe" below is
    // kept.
    QTest::newRow("trailing dot") << "Acme Ltd."
                                  << "Statement_Acme_Ltd_.pdf";
    QTest::newRow("single dot kept") << "J. Doe"
                                     << "Statement_J._Doe.pdf";
    // A name that is just ".." turns into "__", so the file can never point at the parent folder.
    QTest::newRow("parent folder") << ".."
                                   << "Statement___.pdf";
}

void StatementServiceTest::fileNamesAreSafe()
{
    QFETCH(QString, name);
    QFETCH(QString, fileName);
    QCOMPARE(StatementService::statementFileName(name), fileName);
    QVERIFY(isPlainFileName(fileName));
    // The payment request name keeps the same cleaned stem and only swaps the prefix: mid() drops
    // the "Statement_" part of the expected name.
    QCOMPARE(StatementService::paymentRequestFileName(name),
             QStringLiteral("PaymentRequest_") + fileName.mid(QStringLiteral("Statement_").size()));
}

void StatementServiceTest::nothingOutstandingSendsNothing_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("paid");
    // 100 less 99.995 leaves 0.005, the same amount that stays off the balance list in the first
    // test.
    QTest::newRow("0.005 outstanding") << 100.0 << 99.995;
    QTest::newRow("paid in full") << 100.0 << 100.0;
    QTest::newRow("no sale") << 0.0 << 0.0;
}

void StatementServiceTest::nothingOutstandingSendsNothing()
{
    QFETCH(double, total);
    QFETCH(double, paid);
    TestEnv env;
    CustomerFixture fx;
    const QString id = fx.addCustomer(QStringLiteral("Kofi"));
    // The "no sale" row adds no sale, so the only record is the payment below.
    if (total > 0)
        fx.sale(id, total, paid);
    fx.payment(id, 20); // payments alone never make a statement
    // An empty result means the send succeeded, yet it offered nothing and wrote no file.
    QCOMPARE(send(QStringLiteral("Shop"), id, QStringLiteral("Kofi")), QString());
    QVERIFY(env.share().offers().isEmpty());
    QVERIFY(!QFileInfo::exists(AppServices::documentsFolder().filePath(QStringLiteral("Statement_Kofi.pdf"))));
}

void StatementServiceTest::statementListsUnpaidSalesAndPayments()
{
    TestEnv env;
    CustomerFixture fx;
    const QString id = fx.addCustomer(QStringLiteral("Ama Mensah"));
    // Sets up two unpaid invoices with fixed dates, one fully paid sale and one payment on account
    // of 20. The 20 goes to the 01 Feb invoice (30 becomes 10 outstanding), the 10 Feb invoice
    // keeps 20 outstanding, and the total is 30.
    const QString first = fx.sale(id, 30, 0);
    // The date is overwritten so the invoice headings show known dates, "01 Feb 2024" and "10 Feb
    // 2024".
    fx.setColumn(QStringLiteral("sales"), first, QStringLiteral("sale_date"),
                 QStringLiteral("2024-02-01T10:00:00.000"));
    const QString second = fx.sale(id, 50, 30); // 20 outstanding, with a point-of-sale payment of 30
    fx.setColumn(QStringLiteral("sales"), second, QStringLiteral("sale_date"),
                 QStringLiteral("2024-02-10T10:00:00.000"));
    fx.sale(id, 40, 40); // paid: not listed
    // The fake clock moves an hour on before the on-account payment, so it is dated after the two
    // counter payments it follows in the payments table.
    env.clock().advanceSecs(3600);
    fx.payment(id, 20, QStringLiteral("Mobile Money"));

    QCOMPARE(send(QStringLiteral("Kamara Stores"), id, QStringLiteral("Ama Mensah")), QString());
    // One send gives exactly one share offer.
    QCOMPARE(env.share().offers().size(), 1);
    const auto offer = env.share().offers().first();
    QCOMPARE(QFileInfo(offer.path).fileName(), QStringLiteral("Statement_Ama_Mensah.pdf"));
    // The file sits directly in the documents folder, not in a folder below it.
    QCOMPARE(QFileInfo(offer.path).absolutePath(), QFileInfo(env.documentsPath()).absoluteFilePath());
    QCOMPARE(offer.mimeType, QStringLiteral("application/pdf"));
    // The subject joins its parts with an em dash, U+2014.
    QCOMPARE(offer.subject, QStringLiteral("Account Statement \u2014 Ama Mensah"));
    // Le 30.00 in the letter is the 10 plus the 20 still owed on the two listed invoices.
    QCOMPARE(offer.text,
             QStringLiteral("Dear Ama Mensah,\n\nPlease find attached your account statement from Kamara "
                            "Stores.\n\nTotal outstanding: Le 30.00\n\nKindly arrange payment at your "
                            "earliest convenience.\n\nThank you."));
    // The bytes recorded by the share fake begin with the PDF signature.
    QVERIFY(offer.contents.startsWith("%PDF"));

    const QString text = squeezed(PdfProbe::text(offer.path));
    QVERIFY2(text.contains(QStringLiteral("Kamara Stores")), qPrintable(text));
    QVERIFY(compact(text).contains(QStringLiteral("ACCOUNTSTATEMENT")));
    QVERIFY(text.contains(QStringLiteral("Customer: Ama Mensah")));
    // The prepared date is the date the payments carry, 05 Mar 2024, not either of the February
    // sale dates.
    QVERIFY(text.contains(QStringLiteral("Prepared: 05 Mar 2024")));
    // The 20 paid on account settles the oldest invoice first: the
    // invoices' outstanding figures add up to what Ama owes by the balance
    // rule, and nothing is left to take off them.
    QVERIFY(!compact(text).contains(QStringLiteral("Lesspaymentsonaccount")));
    // 10 + 20 = 30, the same figure the letter gives.
    QVERIFY(compact(text).contains(QStringLiteral("TOTALOUTSTANDINGLe30.00")));
    // Oldest invoice first, each with its paid and outstanding figures.
    const qsizetype feb1 = text.indexOf(QStringLiteral("Invoice \u2014 01 Feb 2024"));
    const qsizetype feb10 = text.indexOf(QStringLiteral("Invoice \u2014 10 Feb 2024"));
    QVERIFY(feb1 >= 0 && feb10 > feb1);
    // The 01 Feb invoice of 30 with the 20 on account applied to it.
    QVERIFY(compact(text).contains(QStringLiteral("Paid:Le20.00Outstanding:Le10.00")));
    // The 10 Feb invoice of 50 with its 30 counter payment.
    QVERIFY(compact(text).contains(QStringLiteral("Paid:Le30.00Outstanding:Le20.00")));
    // The sale paid in full at 40 gets no invoice heading, leaving exactly two.
    QCOMPARE(text.count(QStringLiteral("Invoice \u2014")), 2);
    // Every payment is listed, the point-of-sale one as well.
    QVERIFY(feb10 < text.indexOf(QStringLiteral("Paid: Le 30.00")));
    // The two counter payments show as Cash and come before the Mobile Money one, all dated 05 Mar
    // 2024.
    QVERIFY(compact(text).contains(QStringLiteral("PAYMENTSRECEIVEDDateMethodAmount05Mar2024CashLe30.00"
                                                  "05Mar2024CashLe40.0005Mar2024MobileMoneyLe20.00")));
    QVERIFY(text.contains(QStringLiteral("For queries, please contact Kamara Stores directly.")));
    // The page image goes to the test output folder; the check fails if the render fails.
    QVERIFY(PdfProbe::renderPage(offer.path, 1,
                                 QDir(TestEnv::outputDir()).filePath(QStringLiteral("statement_on_account.png"))));

    // Noto Sans regular and bold, embedded.
    const QStringList fonts = PdfProbe::fonts(offer.path);
    // Reads the font listing line by line: a font counts as embedded when a line names it, has at
    // least five fields and one of those fields is "yes".
    auto embedded = [&](const QString& name) {
        for (const QString& line : fonts) {
            const QStringList cols = line.simplified().split(QLatin1Char(' '));
            if (line.contains(name) && cols.size() >= 5 && cols.contains(QStringLiteral("yes")))
                return true;
        }
        return false;
    };
    QVERIFY2(embedded(QStringLiteral("NotoSans-Regular")), qPrintable(fonts.join('\n')));
    QVERIFY2(embedded(QStringLiteral("NotoSans-Bold")), qPrintable(fonts.join('\n')));

    // A picture of the first page for the record.
    QVERIFY(PdfProbe::renderPage(offer.path, 1,
                                 QDir(TestEnv::outputDir()).filePath(QStringLiteral("statement_page1.png"))));
}

void StatementServiceTest::statementQuantitiesAndMethods()
{
    TestEnv env;
    CustomerFixture fx;
    const QString id = fx.addCustomer(QStringLiteral("Kofi"));
    const FixtureProduct rice = fx.addProduct(QStringLiteral("Rice"), QStringLiteral("box"), 12);
    const FixtureProduct oil = fx.addProduct(QStringLiteral("Oil"), QStringLiteral("litre"), 1);
    // Each line gives the product, whether it is sold in the product's own unit (true) or by the
    // piece (false), the quantity and the price per unit. The lines come to 2 × 50 + 1.5 × 10 + 3
    // × 5 = 130.
    fx.sale(id, {{rice, true, 2, 50}, {oil, true, 1.5, 10}, {rice, false, 3, 5}}, 0);
    fx.payment(id, 5, QVariant()); // no method

    QCOMPARE(send(QStringLiteral("Shop"), id, QStringLiteral("Kofi")), QString());
    QCOMPARE(env.share().offers().size(), 1);
    const QString text = squeezed(PdfProbe::text(env.share().offers().first().path));
    // 2 boxes at 50.00 per box make 100.00, whatever a box holds in pieces.
    QVERIFY2(text.contains(QStringLiteral("Rice 2 box Le 50.00 Le 100.00")), qPrintable(text));
    // A fractional quantity prints with two decimals (1.50), while whole ones print bare (2, 3).
    QVERIFY(text.contains(QStringLiteral("Oil 1.50 litre Le 10.00 Le 15.00")));
    QVERIFY(text.contains(QStringLiteral("Rice 3 piece Le 5.00 Le 15.00")));
    // A payment stored with no method is shown as Cash.
    QVERIFY(text.contains(QStringLiteral("Cash Le 5.00")));
    // 130 is the sum of the three line totals.
    QVERIFY(text.contains(QStringLiteral("Le 130.00")));
}

void StatementServiceTest::sendingAgainReplacesTheFile()
{
    TestEnv env;
    CustomerFixture fx;
    const QString id = fx.addCustomer(QStringLiteral("Kofi"));
    fx.sale(id, 30, 0);
    QCOMPARE(send(QStringLiteral("Shop"), id, QStringLiteral("Kofi")), QString());
    // The second sale raises what is owed from 30 to 75 before the second send.
    fx.sale(id, 45, 0);
    QCOMPARE(send(QStringLiteral("Shop"), id, QStringLiteral("Kofi")), QString());
    QCOMPARE(env.share().offers().size(), 2);
    // Both sends use the same path, so the second file overwrites the first.
    QCOMPARE(env.share().offers()[0].path, env.share().offers()[1].path);
    // Only one PDF remains in the documents folder.
    QCOMPARE(QDir(env.documentsPath()).entryList({QStringLiteral("*.pdf")}), QStringList{"Statement_Kofi.pdf"});
    QFile file(env.share().offers()[1].path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file on disk holds the bytes of the second offer, not the first.
    QCOMPARE(file.readAll(), env.share().offers()[1].contents);
    // 30 + 45 = 75, so the file on disk is the newer statement.
    QVERIFY(squeezed(PdfProbe::text(file.fileName())).contains(QStringLiteral("Le 75.00")));
}

void StatementServiceTest::unsafeNameStaysInTheDocumentsFolder()
{
    TestEnv env;
    CustomerFixture fx;
    const QString name = QStringLiteral("A/B:..\\x");
    const QString id = fx.addCustomer(name);
    fx.sale(id, 30, 0);
    QCOMPARE(send(QStringLiteral("Shop"), id, name), QString());
    QCOMPARE(env.share().offers().size(), 1);
    const auto offer = env.share().offers().first();
    QCOMPARE(QFileInfo(offer.path).fileName(), QStringLiteral("Statement_A_B____x.pdf"));
    // Among the entries of the documents folder, only the cleaned file name contains ".pdf".
    QCOMPARE(QDir(env.documentsPath()).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Dirs).filter(".pdf"),
             QStringList{"Statement_A_B____x.pdf"});
    // The name itself is shown as typed.
    QCOMPARE(offer.subject, QStringLiteral("Account Statement \u2014 ") + name);
    // The raw name, with its slashes and dots, still appears in the subject and the document; only
    // the file name is cleaned.
    QVERIFY(squeezed(PdfProbe::text(offer.path)).contains(QStringLiteral("Customer: ") + name));
}

void StatementServiceTest::failuresReachTheCaller()
{
    TestEnv env;
    CustomerFixture fx;
    const QString id = fx.addCustomer(QStringLiteral("Kofi"));
    const QString sale = fx.sale(id, 30, 0);

    // The share fake is set to fail with this message, and send returns that same text.
    env.share().failWith(QStringLiteral("no share sheet"));
    QCOMPARE(send(QStringLiteral("Shop"), id, QStringLiteral("Kofi")), QStringLiteral("no share sheet"));
    // The written file stays.
    QVERIFY(QFileInfo::exists(AppServices::documentsFolder().filePath(QStringLiteral("Statement_Kofi.pdf"))));

    // An amount that is not a number fails the build; nothing is written.
    env.share().failWith(QString());
    const QString other = fx.addCustomer(QStringLiteral("Esi"));
    const QString bad = fx.sale(other, 30, 0);
    // Raw SQL puts text into a numeric price column; building the PDF then fails with a message
    // containing "not a number".
    LocalDb::instance().db().execute(
        QStringLiteral("UPDATE sale_items SET selling_price_per_unit = 'lots' WHERE sale_id = ?"), {bad});
    QVERIFY(send(QStringLiteral("Shop"), other, QStringLiteral("Esi")).contains(QStringLiteral("not a number")));
    QVERIFY(!QFileInfo::exists(AppServices::documentsFolder().filePath(QStringLiteral("Statement_Esi.pdf"))));
    // No offers at all: Kofi's failed share was not recorded either, and Esi's build failed before
    // any share.
    QVERIFY(env.share().offers().isEmpty());
    Q_UNUSED(sale);
}

void StatementServiceTest::longStatementFlowsOverPages()
{
    TestEnv env;
    CustomerFixture fx;
    const QString id = fx.addCustomer(QStringLiteral("Kofi"));
    // Creates 40 unpaid sales of 10 + i, one a day from 1 Jan 2023. They come to 400 + (0 + … +
    // 39) = 400 + 780 = 1,180, and the last one, i = 39, falls on 09 Feb 2023.
    for (int i = 0; i < 40; ++i) {
        const QString sale = fx.sale(id, 10 + i, 0);
        fx.setColumn(
            QStringLiteral("sales"), sale, QStringLiteral("sale_date"),
            QDateTime(QDate(2023, 1, 1).addDays(i), QTime(9, 0)).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    }
    fx.payment(id, 5); // on account: settles 5 of the oldest invoice; 1,180 of invoices less 5
    QCOMPARE(send(QStringLiteral("Shop"), id, QStringLiteral("Kofi")), QString());
    const QString path = env.share().offers().first().path;
    const int pages = PdfProbe::pageCount(path);
    // The page count is printed if the check fails.
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    QCOMPARE(squeezed(PdfProbe::text(path)).count(QStringLiteral("Invoice \u2014")), 40);
    // The total and the closing note follow the last invoice on the last page.
    const QString last = squeezed(PdfProbe::text(path, pages));
    QVERIFY2(last.contains(QStringLiteral("Invoice \u2014 09 Feb 2023")), qPrintable(last));
    QVERIFY(compact(last).contains(QStringLiteral("TOTALOUTSTANDINGLe1,175.00")));
    // The 5 is applied to the oldest invoice, so no page has a separate line that takes payments
    // off the total.
    QVERIFY(!compact(PdfProbe::text(path)).contains(QStringLiteral("Lesspaymentsonaccount")));
    QVERIFY(last.contains(QStringLiteral("directly.")));
    // The closing note appears only after the total, never on the first page.
    QVERIFY(!squeezed(PdfProbe::text(path, 1)).contains(QStringLiteral("directly.")));
    QVERIFY(PdfProbe::renderPage(path, 2, QDir(TestEnv::outputDir()).filePath(QStringLiteral("statement_page2.png"))));
}

void StatementServiceTest::tallInvoiceIsSplitOverPages()
{
    TestEnv env;
    CustomerFixture fx;
    const QString id = fx.addCustomer(QStringLiteral("Kofi"));
    const FixtureProduct rice = fx.addProduct();
    QList<FixtureLine> lines;
    // Builds 90 lines of Rice in boxes with quantities 1 to 90 at 1.00 each, so the single invoice
    // totals 90 × 91 / 2 = 4,095 and is too tall for one page.
    for (int i = 0; i < 90; ++i)
        lines.append({rice, true, double(i + 1), 1});
    fx.sale(id, lines, 0);
    QCOMPARE(send(QStringLiteral("Shop"), id, QStringLiteral("Kofi")), QString());
    const QString path = env.share().offers().first().path;
    const int pages = PdfProbe::pageCount(path);
    QVERIFY(pages >= 2);
    const QString text = squeezed(PdfProbe::text(path));
    // Each of the 90 lines appears once across the pages; none is lost or repeated at the page
    // break.
    QCOMPARE(text.count(QStringLiteral(" box Le 1.00 ")), 90);
    // The first line stays on page 1, and the total below ends up on the last page.
    QVERIFY(squeezed(PdfProbe::text(path, 1)).contains(QStringLiteral("Rice 1 box Le 1.00 Le 1.00")));
    QVERIFY(compact(PdfProbe::text(path, pages)).contains(QStringLiteral("TOTALOUTSTANDINGLe4,095.00")));
    QVERIFY(PdfProbe::renderPage(path, 2,
                                 QDir(TestEnv::outputDir()).filePath(QStringLiteral("statement_split_page2.png"))));
}

void StatementServiceTest::paymentRequestDocument()
{
    TestEnv env;
    // Two purchases: p1 of 300 with 100 paid and no reference, so 200 outstanding, and p2 of 50
    // with a null amount paid and reference INV-77. Together they leave the 250 passed in as the
    // total.
    const QList<OutstandingEntry> purchases = {
        {Row{{"id", "p1"},
             {"purchase_date", "2024-01-15T09:00:00.000"},
             {"total_amount", 300.0},
             {"amount_paid", 100.0},
             {"reference_no", QVariant()},
             {"outstanding", 200.0}},
         {Row{{"product_name", "Rice"},
              {"unit_name", "bag"},
              {"qty_purchased", 3.0},
              {"cost_per_unit", 100.0},
              {"line_total", 300.0},
              {"batch_number", "B-0115"}}}},
        {Row{{"id", "p2"},
             {"purchase_date", "2024-02-01T09:00:00.000"},
             {"total_amount", 50.0},
             {"amount_paid", QVariant()},
             {"reference_no", "INV-77"},
             {"outstanding", 50.0}},
         {Row{{"product_name", "Oil"},
              {"unit_name", "litre"},
              {"qty_purchased", 2.5},
              {"cost_per_unit", 20.0},
              {"line_total", 50.0},
              {"batch_number", "B-0201"}}}},
    };
    // One payment of 100 with a null method, which the document shows as Cash.
    const Rows payments = {
        Row{{"amount", 100.0}, {"payment_method", QVariant()}, {"payment_date", "2024-01-15T09:00:00.000"}}};
    const QByteArray pdf = StatementServiceTestAccess::supplierPdf(QStringLiteral("Kamara Stores"), payments, purchases,
                                                                   QStringLiteral("Agro Ltd"), 250);
    // Writes the bytes to a file in the documents folder so PdfProbe can read them back.
    const QString path = PdfProbe::writeTemp(pdf, env.documentsPath(), QStringLiteral("request.pdf"));
    const QString text = squeezed(PdfProbe::text(path));
    QVERIFY2(text.contains(QStringLiteral("Supplier: Agro Ltd")), qPrintable(text));
    QVERIFY(compact(text).contains(QStringLiteral("PAYMENTSCHEDULE")));
    QVERIFY(compact(text).contains(QStringLiteral("OUTSTANDINGPURCHASEORDERS")));
    QVERIFY(compact(text).contains(QStringLiteral("PAYMENTSMADEDateMethodAmount15Jan2024CashLe100.00")));
    // Without a reference, the heading goes straight from the date to the total.
    QVERIFY(text.contains(QStringLiteral("PO \u2014 15 Jan 2024 Total: Le 300.00")));
    // A reference follows the date after a middle dot, U+00B7.
    QVERIFY(text.contains(QStringLiteral("PO \u2014 01 Feb 2024 \u00B7 INV-77")));
    // The batch number appears in brackets after the product name.
    QVERIFY(text.contains(QStringLiteral("Rice (B-0115) 3 bag Le 100.00 Le 300.00")));
    QVERIFY(text.contains(QStringLiteral("Oil (B-0201) 2.50 litre Le 20.00 Le 50.00")));
    // p2's null amount paid is printed as 0.00.
    QVERIFY(text.contains(QStringLiteral("Paid: Le 0.00")));
    QVERIFY(text.contains(QStringLiteral("Cash Le 100.00")));
    QVERIFY(text.contains(QStringLiteral("Le 250.00")));
    // The supplier document has no closing note telling the reader to contact the business.
    QVERIFY(!text.contains(QStringLiteral("directly.")));

    // Without payments there is no payments section; a statement without
    // payments has none either.
    const QString bare = PdfProbe::writeTemp(
        StatementServiceTestAccess::supplierPdf(QStringLiteral("Shop"), {}, purchases, QStringLiteral("Agro"), 250),
        env.documentsPath(), QStringLiteral("bare.pdf"));
    QVERIFY(!compact(PdfProbe::text(bare)).contains(QStringLiteral("PAYMENTSMADE")));
    // With no payments section, the total follows straight after p2's 50.00 outstanding.
    QVERIFY(compact(PdfProbe::text(bare)).contains(QStringLiteral("Le50.00TOTALOUTSTANDINGLe250.00")));
    const QString statement = PdfProbe::writeTemp(
        StatementServiceTestAccess::customerPdf(QStringLiteral("Shop"), QStringLiteral("Kofi"), {}, {}, 0),
        env.documentsPath(), QStringLiteral("statement.pdf"));
    const QString statementText = squeezed(PdfProbe::text(statement));
    // A customer statement with no sales prints this line in place of invoices.
    QVERIFY(statementText.contains(QStringLiteral("No outstanding invoices.")));
    QVERIFY(!compact(statementText).contains(QStringLiteral("PAYMENTSRECEIVED")));
    QVERIFY(PdfProbe::renderPage(path, 1,
                                 QDir(TestEnv::outputDir()).filePath(QStringLiteral("payment_request_page1.png"))));
}

// Amounts and quantities stay whole on one line of both documents, however
// large; names wrap between their words; text reads back without ligatures
// (a search for "Kofi" finds it).
void StatementServiceTest::figuresAreNeverBroken_data()
{
    QTest::addColumn<double>("qty");
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("product");
    // 1 × 1,000,000,000.
    QTest::newRow("a billion") << 1.0 << 1000000000.0 << "Diesel Generator";
    // 10 × 999,999,999.99 = 9,999,999,999.90, together with a product name long enough to wrap.
    QTest::newRow("ten billion") << 10.0 << 999999999.99 << "Office Fittings and Fixtures for the Whole Floor";
    // 1,234,567,890.5 × 1.25 = 1,543,209,863.125; "Kofi" must read back as plain letters in the
    // text.
    QTest::newRow("large quantity") << 1234567890.5 << 1.25 << "Kofi's Rice";
}

void StatementServiceTest::figuresAreNeverBroken()
{
    QFETCH(double, qty);
    QFETCH(double, price);
    QFETCH(QString, product);
    TestEnv env;
    const double total = qty * price;
    // One header row carries both a sale date and a purchase date, so the same row can head a
    // customer invoice and a supplier order.
    const Row header{{"id", "e1"},           {"sale_date", "2024-01-15T09:00:00.000"},
                     {"purchase_date", "2024-01-15T09:00:00.000"},
                     {"total_amount", total}, {"amount_paid", 0.0},
                     {"reference_no", QVariant()}, {"outstanding", total}};
    const Row sold{{"product_name", product}, {"unit_name", "pieces"}, {"qty_sold", qty},
                   {"selling_price_per_unit", price}, {"line_total", total}};
    const Row bought{{"product_name", product}, {"unit_name", "pieces"}, {"qty_purchased", qty},
                     {"cost_per_unit", price}, {"line_total", total}, {"batch_number", "B-0115"}};
    // The payment equals the whole total, so the large figure is also printed in the payments
    // table.
    const Rows payments{Row{{"amount", total}, {"payment_method", "Bank Transfer"},
                            {"payment_date", "2024-01-20T09:00:00.000"}}};
    const QByteArray documents[] = {
        StatementServiceTestAccess::customerPdf("Kamara Stores", "Kofi Boateng", payments, {{header, {sold}}}, total),
        StatementServiceTestAccess::supplierPdf("Kamara Stores", payments, {{header, {bought}}}, "Kofi Boateng",
                                                total)};
    // The expected strings come from formatQuantity and formatMoney, so the checks are about each
    // figure staying on one line, not about how it is formatted.
    const QString quantity = formatQuantity(qty);
    for (const QByteArray& pdf : documents) {
        const QString path = PdfProbe::writeTemp(pdf, env.documentsPath(), QStringLiteral("figures.pdf"));
        // Each line of the extracted text is searched on its own, so a figure split over two lines
        // is not found.
        const QStringList lines = PdfProbe::text(path).split(QLatin1Char('\n'));
        QStringList whole{formatMoney(price), formatMoney(total), quantity + QStringLiteral(" pieces"),
                          QStringLiteral("Kofi Boateng")};
        // The product name is checked word by word, since it may wrap between its words but no
        // word may break.
        whole += product.split(QLatin1Char(' '));
        for (const QString& piece : whole) {
            const bool found =
                std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(piece); });
            QVERIFY2(found, qPrintable(piece + QStringLiteral(" broken in:\n") + lines.join(QLatin1Char('\n'))));
        }
    }
    // Only the ten-billion row saves a page image.
    if (QString(QTest::currentDataTag()) == QLatin1String("ten billion"))
        QVERIFY(PdfProbe::renderPage(PdfProbe::writeTemp(documents[0], env.documentsPath(), QStringLiteral("big.pdf")),
                                     1, QDir(TestEnv::outputDir()).filePath(QStringLiteral("statement_billions.png"))));
}

QTEST_MAIN(StatementServiceTest)
#include "tst_statement_service.moc"
