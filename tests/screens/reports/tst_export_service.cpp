#include "core/platform/share_service.h"
#include "screens/reports/services/export_service.h"
#include "support/pdf_probe.h"
#include "support/task_wait.h"
#include "support/test_env.h"

#include <QtTest>

using namespace twl;
using namespace twl::reports;

namespace {

ReportExport report(int rows)
{
    ReportExport r;
    r.title = QStringLiteral("Sales Report");
    r.subtitle = QStringLiteral("Sales · All time · %1 lines").arg(rows);
    r.columns = {{QStringLiteral("Product"), 2, true, false, false},
                 {QStringLiteral("Qty"), 1, false, true, false},
                 {QStringLiteral("Owed"), 1, false, true, true}};
    for (int i = 1; i <= rows; ++i)
        r.rows.append({QStringLiteral("Item %1").arg(i), QString::number(i), QStringLiteral("Le %1.00").arg(i)});
    return r;
}

} // namespace

class ExportServiceTest : public QObject {
    Q_OBJECT

private slots:
    void fileAndSheetNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("sheetName");
        QTest::newRow("plain") << "Sales Report" << "Sales Report" << "Sales_Report";
        QTest::newRow("punctuation") << "Sales/Report: May" << "SalesReport May" << "Sales_Report__May";
        QTest::newRow("long") << QString(40, QLatin1Char('a')) << QString(40, QLatin1Char('a'))
                              << QString(31, QLatin1Char('a'));
        QTest::newRow("accents") << QStringLiteral("Caf\u00E9 ..") << "Caf" << "Caf____";
    }

    void fileAndSheetNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, fileName);
        QFETCH(QString, sheetName);
        QCOMPARE(ExportService::fileNameOf(title), fileName);
        QCOMPARE(ExportService::sheetNameOf(title), sheetName);
    }

    void pdfIsSharedUnderTheTitle()
    {
        TestEnv env;
        waitTask(ExportService::instance().exportPdf(report(3)));
        QCOMPARE(env.share().offers().size(), 1);
        const auto& offer = env.share().offers().first();
        QCOMPARE(QFileInfo(offer.path).fileName(), QStringLiteral("Sales Report.pdf"));
        QCOMPARE(offer.mimeType, QStringLiteral("application/pdf"));
        const QString text = PdfProbe::text(offer.path).simplified();
        QVERIFY2(text.contains(QStringLiteral("Item 3 3 Le 3.00")), qPrintable(text));
    }
};

QTEST_MAIN(ExportServiceTest)
#include "tst_export_service.moc"
