/*
 * Tests sending a supplier statement from start to finish. Fixtures create a supplier, purchases
 * and supplier payments for business b1, send is called under the name Kamara Stores, and the test
 * checks the share fake's offer, the file in the documents folder and the PDF's text. Cases cover
 * which purchases are listed, sending nothing when nothing is owed, a supplier name with path
 * characters, and a share failure.
 */
#include "core/database/local_db.h"
#include "core/platform/share_service.h"
#include "core/services/statement_service.h"
#include "support/fakes/share_service.h"
#include "support/ledger_fixture.h"
#include "support/pdf_probe.h"
#include "support/supplier_fixture.h"
#include "support/task_wait.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace twl;

namespace {

const QString kBusiness = QStringLiteral("b1");

SqlDb& db()
{
    return LocalDb::instance().db();
}

void send(const QString& supplierId, const QString& name)
{
    // No error is caught here; the share-failure test expects this call itself to throw.
    waitTask(StatementService::instance().sendSupplierStatement(QStringLiteral("Kamara Stores"), supplierId, name));
}

} // namespace

class TestSupplierStatement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sharesTheUnpaidPurchasesWithLetterAndSubject();
    void nothingOutstandingOnThePurchasesSendsNothing();
    void nameWithPathCharactersStaysInTheDocumentsFolder();
    void failedShareReachesTheCaller();
};

void TestSupplierStatement::sharesTheUnpaidPurchasesWithLetterAndSubject()
{
    TestEnv env;
    const QString supplier = fixture::addSupplier(kBusiness, "Agro Ltd");
    // The first sale is 4 × 25 = 100 with 60 paid, leaving 40; the next is 2 × 25 = 50 unpaid,
    // which the 15 on account brings to 35.
    const QString partPaid = fixture::buyFrom(kBusiness, supplier, {{4, 25}}, 60, "2024-02-01T09:00:00.000", "PO-2");
    fixture::buyFrom(kBusiness, supplier, {{2, 25}}, 0, "2024-01-01T09:00:00.000");
    // 100 with 99.995 paid leaves 0.005: too little for the order to be listed, yet 35 + 40 +
    // 0.005 = 75.005 shows as 75.01.
    fixture::buyFrom(kBusiness, supplier, {{1, 100}}, 99.995, "2024-01-15T09:00:00.000", "PO-NEARLY");
    const QString voided = fixture::buyFrom(kBusiness, supplier, {{1, 700}}, 0, "2024-01-20T09:00:00.000", "PO-VOID");
    // Once the 700 purchase is flagged as deleted, it appears neither in the list nor in the
    // total.
    db().execute("UPDATE purchases SET is_deleted=1 WHERE id=?", {voided});
    fixture::addSupplierPayment({.business = kBusiness, .party = supplier, .amount = 15});

    send(supplier, "Agro Ltd");

    QCOMPARE(env.share().offers().size(), 1);
    const RecordingShareService::Offer offer = env.share().offers().first();
    QCOMPARE(offer.path, QDir(env.documentsPath()).filePath("PaymentRequest_Agro_Ltd.pdf"));
    QCOMPARE(offer.mimeType, QStringLiteral("application/pdf"));
    QCOMPARE(offer.subject, QStringLiteral("Payment Request \u2014 Agro Ltd"));
    // The 15 paid on account settles the oldest purchase first: 35 + 40
    // outstanding (and the 0.005 left on PO-NEARLY): what is owed by the
    // balance rule.
    QCOMPARE(offer.text,
             QStringLiteral("Dear Agro Ltd,\n\nPlease find attached our payment schedule for outstanding "
                            "purchases from Kamara Stores.\n\nTotal outstanding: Le 75.01\n\nThank you."));

    // Letter-spaced labels come out of pdftotext with blanks inside them, so
    // the text is compared without any white space.
    QString text = PdfProbe::text(offer.path);
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    // The batch number is read from the database for the part-paid purchase and then expected in
    // brackets before its quantity.
    const QString batch = db().scalar("SELECT batch_number FROM batches WHERE purchase_id=?", {partPaid}).toString();
    for (const QString& expected :
         QStringList{"KamaraStores", "PAYMENTSCHEDULE", "Supplier:AgroLtd", "OUTSTANDINGPURCHASEORDERS", "PO-2",
                     "PAYMENTSMADE", "TOTALOUTSTANDINGLe75.01", "Paid:Le15.00Outstanding:Le35.00",
                     "Paid:Le60.00Outstanding:Le40.00", "(" + batch + ")4bag"})
        QVERIFY2(text.contains(expected), qPrintable(expected));
    QVERIFY(!text.contains("Lesspaymentsonaccount"));
    QVERIFY(!text.contains("PO-NEARLY"));
    QVERIFY(!text.contains("PO-VOID"));
    // Oldest first.
    QVERIFY(text.indexOf("01Jan2024") < text.indexOf("01Feb2024"));
}

void TestSupplierStatement::nothingOutstandingOnThePurchasesSendsNothing()
{
    TestEnv env;
    const QString supplier = fixture::addSupplier(kBusiness, "Paid Up");
    fixture::buyFrom(kBusiness, supplier, {{1, 100}}, 100);
    // The purchase is paid in full, so the extra 20 on account leaves nothing to list.
    fixture::addSupplierPayment({.business = kBusiness, .party = supplier, .amount = 20});
    send(supplier, "Paid Up");
    send(fixture::addSupplier(kBusiness, "Never Bought"), "Never Bought");
    QVERIFY(env.share().offers().isEmpty());
    // No PDF is written for either supplier.
    QVERIFY(QDir(env.documentsPath()).entryList({"*.pdf"}).isEmpty());
}

void TestSupplierStatement::nameWithPathCharactersStaysInTheDocumentsFolder()
{
    TestEnv env;
    const QString name = QStringLiteral("../A/B: Co");
    const QString supplier = fixture::addSupplier(kBusiness, name);
    fixture::buyFrom(kBusiness, supplier, {{1, 10}}, 0);
    send(supplier, name);
    QCOMPARE(env.share().offers().size(), 1);
    const QFileInfo file(env.share().offers().first().path);
    QCOMPARE(file.absolutePath(), QDir(env.documentsPath()).absolutePath());
    // The file name is the same cleaned name the service gives this supplier, and it has no slash.
    QCOMPARE(file.fileName(), StatementService::paymentRequestFileName(name));
    QVERIFY(!file.fileName().contains('/'));
    // The subject shows the name exactly as typed.
    QCOMPARE(env.share().offers().first().subject, QStringLiteral("Payment Request \u2014 ../A/B: Co"));
}

void TestSupplierStatement::failedShareReachesTheCaller()
{
    TestEnv env;
    const QString supplier = fixture::addSupplier(kBusiness, "Agro");
    fixture::buyFrom(kBusiness, supplier, {{1, 10}}, 0);
    env.share().failWith("no share sheet");
    // The share failure reaches the caller as a thrown exception.
    QVERIFY_THROWS_EXCEPTION(std::exception, send(supplier, "Agro"));
    // The PDF written before the share step is kept.
    QVERIFY(QFile::exists(QDir(env.documentsPath()).filePath("PaymentRequest_Agro.pdf")));
}

QTEST_MAIN(TestSupplierStatement)
#include "tst_supplier_statement.moc"
