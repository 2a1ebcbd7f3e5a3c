#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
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
    QString text; // the covering letter
};

// Hands files to the user with a MIME type, a subject and a covering text
// (the operating system's share sheet, or the desktop's mail program, where
// there is one).
class ShareService {
public:
    virtual ~ShareService() = default;

    // Offers the file at `path`, which must exist. Completes when the offer
    // has been made; throws when it cannot be made. Inside a batch the file
    // is only gathered, and offered when the batch ends.
    QCoro::Task<> shareFile(QString path, QString mimeType, QString subject, QString text);

    // Writes `bytes` to the documents folder under `fileName` (replacing a
    // file of that name) and offers that file. `fileName` must be a plain
    // file name (see isPlainFileName); anything else is refused.
    QCoro::Task<> shareBytes(QByteArray bytes, QString fileName, QString mimeType, QString subject, QString text);

    // A batch (several documents sent in one go) gathers the files offered
    // while it is open and offers them once, together, under `subject`, when
    // it ends; see ShareBatch. Batches nest: the outermost one offers.
    void beginBatch(QString subject);
    QCoro::Task<> endBatch();
    // Drops what an open batch gathered (the files stay written).
    void abandonBatch();
    bool inBatch() const { return batchDepth_ > 0; }

protected:
    // Makes one offer of `files` (one or more). `subject` and `text` are the
    // file's own for one file and the batch's for several.
    virtual QCoro::Task<> offer(QList<SharedFile> files, QString subject, QString text) = 0;

private:
    int batchDepth_ = 0;
    QString batchSubject_;
    QList<SharedFile> gathered_;
};

// Opens a batch on `service` for its lifetime; `finish` offers what it
// gathered. A batch left unfinished (a failure on the way) offers nothing.
//
//   ShareBatch batch(AppServices::shareService(), "Account Statements");
//   ... shareFile / shareBytes for each document ...
//   auto finishing = batch.finish();
//   co_await std::move(finishing);
class ShareBatch {
public:
    ShareBatch(ShareService& service, QString subject);
    ~ShareBatch();
    ShareBatch(const ShareBatch&) = delete;
    ShareBatch& operator=(const ShareBatch&) = delete;

    QCoro::Task<> finish();

private:
    ShareService& service_;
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
    // "Saved Statement_Ama.pdf in /home/ama/Documents. The covering text is
    // on the clipboard."
    QString message() const;
};

// The desktop's ways of handing a document on, each replaceable by tests.
struct DesktopHands {
    // Opens a new e-mail with the subject, the text and the files attached;
    // false when there is no mail program to take it.
    std::function<QCoro::Task<bool>(QString subject, QString text, QStringList paths)> composeMail;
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
// user's mail program with the subject, the covering text and the files
// attached. Without a mail program the files stay where they were written,
// their folder is opened once, and the covering text goes on the clipboard
// to paste into a message. Either way the user is told what happened. A
// folder that cannot be opened is said, not thrown: the files are saved.
class DesktopShareService : public ShareService {
public:
    explicit DesktopShareService(DesktopHands hands = DesktopHands::system());

    // The application's way of telling the user (see DesktopHands::tell),
    // kept by every desktop share made after it is set.
    static void setTeller(std::function<void(const ShareOutcome&)> tell);

protected:
    QCoro::Task<> offer(QList<SharedFile> files, QString subject, QString text) override;

private:
    DesktopHands hands_;
};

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
