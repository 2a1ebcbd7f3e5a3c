/*
 * Drives the desktop share service through fake desktop hooks that record every request, then
 * checks what reached the mail program, the folder view, the clipboard and the message to the
 * user. It covers a single file with and without a mail program, a missing file, a batch of seven
 * reminders gathered into one notice, which recipient addresses pass to the mail program, and
 * which names shareBytes will write under. Desk holds the fakes' switches and records; hands()
 * returns closures that capture the Desk, so a Desk must outlive any service built from its hands.
 */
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
    // What composeMail answers; false stands for no mail program and sends the service to its
    // saved-file path.
    bool hasMail = false;
    // What showFolder answers; false gives the SavedFolderNotShown outcome, while the file is
    // still saved.
    bool folderOpens = true;
    QList<QStringList> mails;   // recipient, subject, text, then the paths
    QList<QStringList> folders; // folder, then the paths
    QStringList clipboard;
    QList<ShareOutcome> told;

    DesktopHands hands()
    {
        // Each closure captures this, so the Desk must stay where it is while the service holds
        // these hooks.
        DesktopHands h;
        h.composeMail = [this](QString recipient, QString subject, QString text,
                               QStringList paths) -> QCoro::Task<bool> {
            // The attempt is recorded whether or not it succeeds, and the service tries mail
            // first, so every single share leaves one mail row, even without a mail program.
            mails.append(QStringList{recipient, subject, text} + paths);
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

// Writes a tiny PDF header into the test's documents folder and returns the path, so shareFile has
// a real file to find.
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
    void aBatchOffersEachPartyOnItsOwn_data();
    void aBatchOffersEachPartyOnItsOwn();
    void onlyPlainAddressesAreTaken_data();
    void onlyPlainAddressesAreTaken();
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
    // No recipient is passed, so the first field of the recorded mail row is empty.
    waitTask(desktop.shareFile(path, "application/pdf", "Account Statement", "Dear Ama,"));

    QCOMPARE(desk.mails,
             (QList<QStringList>{{"", "Account Statement", "Dear Ama,", QFileInfo(path).absoluteFilePath()}}));
    // The folder is opened only on the saved-file path, once, with the folder and the file's
    // absolute path.
    QCOMPARE(desk.folders.size(), hasMail ? 0 : 1);
    if (!hasMail)
        QCOMPARE(desk.folders.first(), (QStringList{folder, QFileInfo(path).absoluteFilePath()}));
    // The letter goes to the clipboard only when there is no e-mail to carry it.
    QCOMPARE(desk.clipboard, hasMail ? QStringList{} : QStringList{"Dear Ama,"});
    QCOMPARE(desk.told.size(), 1);
    QCOMPARE(int(desk.told.first().way), way);
    // Rows with %1 take the folder in native separators, the form the user sees.
    QCOMPARE(desk.told.first().message(),
             message.contains("%1") ? message.arg(QDir::toNativeSeparators(folder)) : message);
}

void ShareServiceTest::aMissingFileIsRefused()
{
    TestEnv env;
    Desk desk;
    DesktopShareService desktop(desk.hands());
    const QString path = QDir(env.documentsPath()).filePath(QStringLiteral("Statement_Ama.pdf"));
    // Without the file the share throws before any hook is called, so nothing is recorded and the
    // user is not told.
    QVERIFY_THROWS_EXCEPTION(std::exception, waitTask(desktop.shareFile(path, "application/pdf", "s", "t")));
    QVERIFY(desk.mails.isEmpty() && desk.folders.isEmpty() && desk.told.isEmpty());
}

// Seven reminders are seven offers, each to its own party with its own
// file and letter. With a mail program, seven e-mails; without one, the
// seven files saved, their folder opened once and no letter on the
// clipboard (one clipboard cannot keep seven parties' letters apart). The
// user is told once either way.
void ShareServiceTest::aBatchOffersEachPartyOnItsOwn_data()
{
    QTest::addColumn<bool>("hasMail");
    QTest::newRow("mail program") << true;
    QTest::newRow("no mail program") << false;
}

void ShareServiceTest::aBatchOffersEachPartyOnItsOwn()
{
    QFETCH(bool, hasMail);
    TestEnv env;
    Desk desk;
    desk.hasMail = hasMail;
    DesktopShareService desktop(desk.hands());
    QStringList names;
    {
        // The service lives on this frame: the batch shares it without owning it.
        ShareBatch batch(std::shared_ptr<ShareService>(&desktop, [](ShareService*) {}));
        for (int i = 1; i <= 7; ++i) {
            names << QStringLiteral("Statement_%1.pdf").arg(i);
            waitTask(desktop.shareBytes("%PDF-1.4", names.last(), "application/pdf",
                                        QStringLiteral("Statement %1").arg(i), QStringLiteral("Dear customer %1,").arg(i),
                                        QStringLiteral("c%1@example.com").arg(i)));
        }
        // While the batch is open each share composes its mail or saves its file, but neither
        // tells the user nor opens the folder; finish does both once.
        QVERIFY(desk.told.isEmpty() && desk.folders.isEmpty());
        batch.finish();
    }
    QCOMPARE(desk.mails.size(), 7);
    for (int i = 0; i < 7; ++i) {
        // Recipient, subject, letter and exactly one path: each reminder has its own e-mail.
        QCOMPARE(desk.mails[i].size(), 4);
        QCOMPARE(desk.mails[i][0], QStringLiteral("c%1@example.com").arg(i + 1));
        QCOMPARE(desk.mails[i][2], QStringLiteral("Dear customer %1,").arg(i + 1));
        // The recorded path is absolute, so only its end is compared with the name.
        QVERIFY(desk.mails[i][3].endsWith(names[i]));
    }
    QCOMPARE(desk.folders.size(), hasMail ? 0 : 1);
    QVERIFY(desk.clipboard.isEmpty());
    QCOMPARE(desk.told.size(), 1);
    // The single notice lists the names in the order they were shared, Statement_1.pdf to
    // Statement_7.pdf.
    QCOMPARE(desk.told.first().fileNames, names);
    QVERIFY(desk.told.first().message().startsWith(
        hasMail ? "7 documents are attached, each to its own e-mail" : "Saved 7 documents in "));

    // Outside a batch: told at once.
    waitTask(desktop.shareBytes("%PDF-1.4", "Backup.db", "", "TWL Database Backup", "The backup"));
    QCOMPARE(desk.mails.size(), 8);
    QCOMPARE(desk.mails.last()[1], QStringLiteral("TWL Database Backup"));
    QCOMPARE(desk.told.size(), 2);
}

// An address reaches the mail program only in the plain form: nothing that
// the command could take as an option, or a mail link as a further field.
void ShareServiceTest::onlyPlainAddressesAreTaken_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("plain");
    QTest::newRow("plain") << "ama@example.com" << true;
    QTest::newRow("sub-domain, plus") << "ama.k+shop@mail.example.co.uk" << true;
    QTest::newRow("option") << "--attach=/etc/passwd" << false;
    QTest::newRow("leading dash") << "-x@example.com" << false;
    QTest::newRow("mail link field") << "ama@example.com?attach=/etc/passwd" << false;
    QTest::newRow("two addresses") << "ama@example.com,kofi@example.com" << false;
    QTest::newRow("blank inside") << "ama @example.com" << false;
    QTest::newRow("no domain dot") << "ama@localhost" << false;
    QTest::newRow("double dot") << "ama..k@example.com" << false;
    QTest::newRow("no name") << "@example.com" << false;
    QTest::newRow("empty") << "" << false;
}

void ShareServiceTest::onlyPlainAddressesAreTaken()
{
    QFETCH(QString, address);
    QFETCH(bool, plain);
    // The rule is checked on its own and then through shareFile: an address that is not plain is
    // dropped, not refused, and the e-mail is still composed with an empty recipient.
    QCOMPARE(isPlainEmailAddress(address), plain);
    TestEnv env;
    Desk desk;
    DesktopShareService desktop(desk.hands());
    waitTask(desktop.shareFile(writeFile(env, "Statement_Ama.pdf"), "application/pdf", "s", "t", address));
    QCOMPARE(desk.mails.size(), 1);
    QCOMPARE(desk.mails.first().first(), plain ? address : QString());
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
        // Refused names throw; thrown records the refusal, and env.share() keeps an offer only for
        // an accepted share.
        waitTask(env.share().shareBytes("%PDF-1.4 x", name, "application/pdf", "Subject", "Text"));
    } catch (const std::exception&) {
        thrown = true;
    }
    QCOMPARE(!thrown, accepted);
    QCOMPARE(env.share().offers().size(), accepted ? 1 : 0);
    if (accepted) {
        const auto offer = env.share().offers().first();
        // An accepted file sits directly in the documents folder under the name as given.
        QCOMPARE(offer.path, AppServices::documentsFolder().filePath(name));
        QCOMPARE(offer.contents, QByteArray("%PDF-1.4 x"));
        QCOMPARE(offer.subject, QStringLiteral("Subject"));
    }
    // Nothing lands outside the documents folder.
    QVERIFY(!QFileInfo::exists(QDir(env.documentsPath()).filePath(QStringLiteral("../Sales.pdf"))));
}

QTEST_MAIN(ShareServiceTest)
#include "tst_share_service.moc"
