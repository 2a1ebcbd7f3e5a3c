#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <stdexcept>

namespace twl {

// An offer that wrote its file but could not show it (the desktop could not
// open the folder that holds it): the file is kept at `path()`, so for the
// user the work is done.
class SavedNotShownError : public std::runtime_error {
public:
    SavedNotShownError(QString path, const QString& message)
        : std::runtime_error(message.toStdString()), path_(std::move(path))
    {}
    const QString& path() const { return path_; }

private:
    QString path_;
};

// One document of an offer, with what goes with it.
struct SharedFile {
    QString path;
    QString mimeType;
    QString subject;
    QString text;      // the covering letter
    QString recipient; // the party's e-mail address, or empty
};

// Hands files to the user with a MIME type, a subject and a covering text
// (the operating system's share sheet, or the desktop's mail program, where
// there is one). Every file is its own offer, addressed to its own
// recipient: documents for several parties never travel together.
class ShareService {
public:
    virtual ~ShareService() = default;

    // Offers the file at `path`, which must exist, addressed to `recipient`
    // when given (an address that isPlainEmailAddress refuses is left out).
    // Completes when the offer has been made; throws when it cannot be made.
    QCoro::Task<> shareFile(QString path, QString mimeType, QString subject, QString text,
                            QString recipient = QString());

    // Writes `bytes` to the documents folder under `fileName` (replacing a
    // file of that name) and offers that file. `fileName` must be a plain
    // file name (see isPlainFileName); anything else is refused.
    QCoro::Task<> shareBytes(QByteArray bytes, QString fileName, QString mimeType, QString subject, QString text,
                             QString recipient = QString());

    // A batch (a document for each of several parties) still offers each
    // document on its own; it only lets the service say once, at the end,
    // what became of them all (one folder window rather than one a party).
    // Batches nest: the outermost one ends. See ShareBatch.
    void beginBatch();
    void endBatch();
    // Ends an open batch on a failure on the way (what was offered stays
    // offered).
    void abandonBatch();
    bool inBatch() const { return batchDepth_ > 0; }

protected:
    // Makes one offer of one file.
    virtual QCoro::Task<> offer(SharedFile file) = 0;
    // The outermost batch has ended (`abandoned` on a failure on the way).
    virtual void batchEnded(bool abandoned);

private:
    int batchDepth_ = 0;
};

// Opens a batch on `service` for its lifetime; `finish` ends it.
//
//   ShareBatch batch(AppServices::shareService());
//   ... shareFile / shareBytes for each party's document ...
//   batch.finish();
class ShareBatch {
public:
    explicit ShareBatch(std::shared_ptr<ShareService> service);
    ~ShareBatch();
    ShareBatch(const ShareBatch&) = delete;
    ShareBatch& operator=(const ShareBatch&) = delete;

    void finish();

private:
    std::shared_ptr<ShareService> service_;
    bool open_ = true;
};

// What the desktop share did, for the user to be told.
struct ShareOutcome {
    enum class Way {
        Composed,            // a new e-mail in the mail program holds the files
        Saved,               // the files are in their folder, which was opened
        SavedFolderNotShown, // the files are in their folder, which could not be opened
    };
    Way way = Way::Saved;
    QStringList fileNames;
    QString folder;
    bool textOnClipboard = false;

    // "Statement_Ama.pdf is attached to a new e-mail in your mail program.",
    // "3 documents are attached, each to its own e-mail, in your mail
    // program.", "Saved Statement_Ama.pdf in /home/ama/Documents. The
    // covering text is on the clipboard."
    QString message() const;
};

// The desktop's ways of handing a document on, each replaceable by tests.
struct DesktopHands {
    // Opens a new e-mail to `recipient` (a plain address, or empty for none)
    // with the subject, the text and the files attached; false when there is
    // no mail program to take it.
    std::function<QCoro::Task<bool>(QString recipient, QString subject, QString text, QStringList paths)>
        composeMail;
    // Shows the folder that holds the files (selecting them where the
    // desktop allows); false when it could not be opened.
    std::function<bool(QString folder, QStringList paths)> showFolder;
    std::function<void(QString text)> setClipboardText;
    // Told what was done, to say it to the user (the application shows it
    // on the main window); may be empty.
    std::function<void(const ShareOutcome&)> tell;

    // The real ones: `xdg-email` where it is installed (Linux and other
    // free desktops) for mail, the file manager for the folder, the
    // system clipboard. No mail program elsewhere, for now.
    static DesktopHands system();
};

// The desktop form, as desktop users send a document: a new e-mail in the
// user's mail program, addressed to the party, with the subject, the
// covering text and the file attached. Without a mail program the file stays
// where it was written, its folder is opened, and the covering text goes on
// the clipboard to paste into a message. Either way the user is told what
// happened. A folder that cannot be opened is said, not thrown: the file is
// saved. Inside a batch the saved files' folder is opened once, and the user
// told once, when the batch ends; no letter goes on the clipboard then, as
// one clipboard cannot keep several parties' letters apart.
class DesktopShareService : public ShareService {
public:
    explicit DesktopShareService(DesktopHands hands = DesktopHands::system());

    // The application's way of telling the user (see DesktopHands::tell),
    // kept by every desktop share made after it is set.
    static void setTeller(std::function<void(const ShareOutcome&)> tell);

protected:
    QCoro::Task<> offer(SharedFile file) override;
    void batchEnded(bool abandoned) override;

private:
    void showSaved(QStringList paths, QString letter);

    DesktopHands hands_;
    QStringList composedInBatch_;
    QStringList savedInBatch_;
};

// An address of the plain form name@host.domain: letters, digits and
// ". _ % + -" before the "@" (not first, no ".."), a dotted host name after
// it; nothing a command line could take as an option or a mail link as a
// further field.
bool isPlainEmailAddress(const QString& address);

// A file name without folders, "..", characters that Windows or other file
// systems refuse (":", "*", "?", '"', "<", ">", "|", control characters),
// and without a trailing dot or blank.
bool isPlainFileName(const QString& name);

// `name` with every character that a file name cannot safely hold replaced
// by "_": path separators, ":", "*", "?", '"', "<", ">", "|", control
// characters, the dots of "..", and trailing dots and blanks. The result is
// never empty, never "." and always passes isPlainFileName.
QString safeFileNamePart(const QString& name);

} // namespace twl
