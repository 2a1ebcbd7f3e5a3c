#include "core/platform/app_services.h"
#include "core/platform/documents_folder.h"
#include "core/platform/share_service.h"
#include "support/task_wait.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace twl;

namespace {

// What the desktop's hands were asked to do.
struct Desk {
    bool hasMail = false;
    bool folderOpens = true;
    QList<QStringList> mails;   // subject, text, then the paths
    QList<QStringList> folders; // folder, then the paths
    QStringList clipboard;
    QList<ShareOutcome> told;

    DesktopHands hands()
    {
        DesktopHands h;
        h.composeMail = [this](QString subject, QString text, QStringList paths) -> QCoro::Task<bool> {
            mails.append(QStringList{subject, text} + paths);
            co_return hasMail;
        };
        h.showFolder = [this](QString folder, QStringList paths) {
            folders.append(QStringList{folder} + paths);
            return folderOpens;
        };
        h.setClipboardText = [this](QString text) { clipboard.append(text); };
        h.tell = [this](const ShareOutcome& outcome) { told.append(outcome); };
        return h;
    }
};

QString writeFile(const TestEnv& env, const QString& name)
{
    const QString path = QDir(env.documentsPath()).filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("%PDF-1.4");
    return path;
}

} // namespace

class ShareServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void desktopSharesAsAMailOrASavedFile_data();
    void desktopSharesAsAMailOrASavedFile();
    void aMissingFileIsRefused();
    void aBatchSharesOnce();
    void bytesAreWrittenUnderAPlainName_data();
    void bytesAreWrittenUnderAPlainName();
};

// With a mail program: a new e-mail with the subject, the letter and the
// file. Without one: the folder opened once, the letter on the clipboard.
// Either way the user is told; a folder that will not open is said, and the
// file is saved all the same.
void ShareServiceTest::desktopSharesAsAMailOrASavedFile_data()
{
    QTest::addColumn<bool>("hasMail");
    QTest::addColumn<bool>("folderOpens");
    QTest::addColumn<int>("way");
    QTest::addColumn<QString>("message");
    QTest::newRow("mail program") << true << true << int(ShareOutcome::Way::Composed)
                                  << "Statement_Ama.pdf is attached to a new e-mail in your mail program.";
    QTest::newRow("no mail program") << false << true << int(ShareOutcome::Way::Saved)
                                     << "Saved Statement_Ama.pdf in %1. The covering text is on the clipboard, to "
                                        "paste into your message.";
    QTest::newRow("folder will not open") << false << false << int(ShareOutcome::Way::SavedFolderNotShown)
                                          << "Saved Statement_Ama.pdf in %1 (the folder could not be opened). The "
                                             "covering text is on the clipboard, to paste into your message.";
}

void ShareServiceTest::desktopSharesAsAMailOrASavedFile()
{
    QFETCH(bool, hasMail);
    QFETCH(bool, folderOpens);
    QFETCH(int, way);
    QFETCH(QString, message);
    TestEnv env;
    Desk desk;
    desk.hasMail = hasMail;
    desk.folderOpens = folderOpens;
    DesktopShareService desktop(desk.hands());
    const QString path = writeFile(env, QStringLiteral("Statement_Ama.pdf"));
    const QString folder = QFileInfo(path).absolutePath();
    waitTask(desktop.shareFile(path, "application/pdf", "Account Statement", "Dear Ama,"));

    QCOMPARE(desk.mails, (QList<QStringList>{{"Account Statement", "Dear Ama,", QFileInfo(path).absoluteFilePath()}}));
    QCOMPARE(desk.folders.size(), hasMail ? 0 : 1);
    if (!hasMail)
        QCOMPARE(desk.folders.first(), (QStringList{folder, QFileInfo(path).absoluteFilePath()}));
    QCOMPARE(desk.clipboard, hasMail ? QStringList{} : QStringList{"Dear Ama,"});
    QCOMPARE(desk.told.size(), 1);
    QCOMPARE(int(desk.told.first().way), way);
    QCOMPARE(desk.told.first().message(),
             message.contains("%1") ? message.arg(QDir::toNativeSeparators(folder)) : message);
}

void ShareServiceTest::aMissingFileIsRefused()
{
    TestEnv env;
    Desk desk;
    DesktopShareService desktop(desk.hands());
    const QString path = QDir(env.documentsPath()).filePath(QStringLiteral("Statement_Ama.pdf"));
    QVERIFY_THROWS_EXCEPTION(std::exception, waitTask(desktop.shareFile(path, "application/pdf", "s", "t")));
    QVERIFY(desk.mails.isEmpty() && desk.folders.isEmpty() && desk.told.isEmpty());
}

// Seven reminders are one offer (one e-mail, or one folder window), each
// letter under its document's name; an abandoned batch offers nothing.
void ShareServiceTest::aBatchSharesOnce()
{
    TestEnv env;
    Desk desk;
    DesktopShareService desktop(desk.hands());
    QStringList names;
    {
        ShareBatch batch(desktop, QStringLiteral("Account Statements \u2014 Kamara Stores"));
        for (int i = 1; i <= 7; ++i) {
            names << QStringLiteral("Statement_%1.pdf").arg(i);
            waitTask(desktop.shareBytes("%PDF-1.4", names.last(), "application/pdf", "Statement",
                                        QStringLiteral("Dear customer %1,").arg(i)));
        }
        QVERIFY(desk.mails.isEmpty());
        waitTask(batch.finish());
    }
    QCOMPARE(desk.mails.size(), 1);
    QCOMPARE(desk.mails.first().size(), 2 + 7);
    QCOMPARE(desk.mails.first().first(), QStringLiteral("Account Statements \u2014 Kamara Stores"));
    QVERIFY(desk.mails.first()[1].contains("\u2014 Statement_7.pdf \u2014\nDear customer 7,"));
    QCOMPARE(desk.folders.size(), 1);
    QCOMPARE(desk.clipboard.size(), 1);
    QCOMPARE(desk.told.size(), 1);
    QCOMPARE(desk.told.first().fileNames, names);
    QVERIFY(desk.told.first().message().startsWith("Saved 7 documents in "));

    {
        ShareBatch abandoned(desktop, QStringLiteral("Payment Requests"));
        waitTask(desktop.shareBytes("%PDF-1.4", "PaymentRequest_A.pdf", "application/pdf", "Request", "Dear A,"));
    }
    QCOMPARE(desk.mails.size(), 1);
    waitTask(desktop.shareBytes("%PDF-1.4", "Backup.db", "", "TWL Database Backup", "The backup"));
    QCOMPARE(desk.mails.size(), 2); // outside a batch: at once
    QCOMPARE(desk.mails.last().first(), QStringLiteral("TWL Database Backup"));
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
