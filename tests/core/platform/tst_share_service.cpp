#include "core/platform/app_services.h"
#include "core/platform/documents_folder.h"
#include "core/platform/share_service.h"
#include "support/task_wait.h"
#include "support/test_env.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace twl;

// Receives the URLs that QDesktopServices would hand to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

class ShareServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void desktopOpensTheFolder();
    void bytesAreWrittenUnderAPlainName_data();
    void bytesAreWrittenUnderAPlainName();
};

void ShareServiceTest::desktopOpensTheFolder()
{
    TestEnv env;
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    DesktopShareService desktop;
    const QString path = QDir(env.documentsPath()).filePath(QStringLiteral("Statement_Ama.pdf"));
    QVERIFY_THROWS_EXCEPTION(std::exception, waitTask(desktop.shareFile(path, "application/pdf", "s", "t")));
    QVERIFY(recorder.urls.isEmpty());

    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4");
    file.close();
    waitTask(desktop.shareFile(path, "application/pdf", "s", "t"));
    QCOMPARE(recorder.urls, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(path).absolutePath())});
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void ShareServiceTest::bytesAreWrittenUnderAPlainName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "Sales Report.pdf" << true;
    QTest::newRow("parent folder") << "../Sales.pdf" << false;
    QTest::newRow("separator") << "a/b.pdf" << false;
    QTest::newRow("backslash") << "a\\b.pdf" << false;
    QTest::newRow("drive colon") << "C:x.pdf" << false;
    QTest::newRow("trailing dot") << "report." << false;
    QTest::newRow("empty") << "" << false;
}

void ShareServiceTest::bytesAreWrittenUnderAPlainName()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    TestEnv env;
    bool thrown = false;
    try {
        waitTask(env.share().shareBytes("%PDF-1.4 x", name, "application/pdf", "Subject", "Text"));
    } catch (const std::exception&) {
        thrown = true;
    }
    QCOMPARE(!thrown, accepted);
    QCOMPARE(env.share().offers().size(), accepted ? 1 : 0);
    if (accepted) {
        const auto offer = env.share().offers().first();
        QCOMPARE(offer.path, AppServices::documentsFolder().filePath(name));
        QCOMPARE(offer.contents, QByteArray("%PDF-1.4 x"));
        QCOMPARE(offer.subject, QStringLiteral("Subject"));
    }
    // Nothing lands outside the documents folder.
    QVERIFY(!QFileInfo::exists(QDir(env.documentsPath()).filePath(QStringLiteral("../Sales.pdf"))));
}

QTEST_MAIN(ShareServiceTest)
#include "tst_share_service.moc"
