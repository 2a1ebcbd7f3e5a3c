/*
 * Checks file names and mail addresses, and shares files on the desktop. A file goes to the mail
 * program through xdg-email when that works; otherwise its folder is opened and the covering text
 * put on the clipboard, and the outcome is told through one process-wide callback. ShareService
 * counts nested batches. While a batch is open, DesktopShareService collects paths instead of
 * telling about each file; when the outermost batch ends it reports all composed files at once and
 * shows the saved ones together, or forgets them all if the batch was abandoned. ShareBatch ties a
 * batch to a scope, and DesktopHands bundles the desktop actions so they can be replaced.
 */
#include "core/platform/share_service.h"

#include "core/platform/app_services.h"
#include "core/platform/documents_folder.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <QCoro/QCoroProcess>

#include <chrono>
#include <stdexcept>
#include <utility>

namespace twl {

namespace {

bool isUnsafeChar(QChar c)
{
    // ASCII controls, DEL and any Unicode control character are refused.
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control)
        return true;
    switch (c.unicode()) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    // These are path separators and the characters Windows does not accept in file names.
    case '|': return true;
    default: return false;
    }
}

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

} // namespace

bool isPlainFileName(const QString& name)
{
    // Any ".", even inside the name ("a..b"), is refused, as is a name of one dot.
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return false;
    // "report." and "report " are refused; a single dot inside, as in "x.pdf", passes.
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return false;
    for (QChar c : name) {
        if (isUnsafeChar(c))
            return false;
    }
    return true;
}

// Repairs a name instead of refusing it. For example, "a/b..c." becomes "a_b__c_": the slash is
// replaced, then the dot run, then the trailing dot.
QString safeFileNamePart(const QString& name)
{
    QString out = name;
    for (QChar& c : out) {
        if (isUnsafeChar(c))
            c = QLatin1Char('_');
    }
    // Every dot of a run of two or more, so no ".." remains.
    for (qsizetype i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == QLatin1Char('.') && out[i + 1] == QLatin1Char('.')) {
            qsizetype j = i;
            while (j < out.size() && out[j] == QLatin1Char('.'))
                out[j++] = QLatin1Char('_');
            // j stops on a character that is not a dot, so the ++i that skips it misses no run.
            i = j;
        }
    }
    // Trailing dots and spaces are replaced working back from the end, so "name . " becomes
    // "name___".
    for (qsizetype i = out.size() - 1; i >= 0; --i) {
        if (out[i] != QLatin1Char('.') && out[i] != QLatin1Char(' '))
            break;
        out[i] = QLatin1Char('_');
    }
    return out;
}

bool isPlainEmailAddress(const QString& address)
{
    // Only ASCII is accepted. The local part may not start with a dot or hyphen, and the domain
    // needs at least one dot, with no label starting or ending in a hyphen, so "a@b" fails.
    static const QRegularExpression plain(
        QStringLiteral("^[A-Za-z0-9_%+][A-Za-z0-9._%+-]*@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+$"));
    if (address.size() > 254 || address.contains(QLatin1String("..")))
        return false;
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    if (at < 1 || address.at(at - 1) == QLatin1Char('.'))
        return false;
    return plain.match(address).hasMatch();
}

QCoro::Task<> ShareService::shareFile(QString path, QString mimeType, QString subject, QString text,
                                      QString recipient)
{
    recipient = recipient.trimmed();
    // An address that is not plain is dropped, and the file is still shared without a recipient.
    if (!isPlainEmailAddress(recipient))
        recipient.clear();
    SharedFile file{std::move(path), std::move(mimeType), std::move(subject), std::move(text), std::move(recipient)};
    auto offering = offer(std::move(file));
    co_await std::move(offering);
}

QCoro::Task<> ShareService::shareBytes(QByteArray bytes, QString fileName, QString mimeType, QString subject,
                                       QString text, QString recipient)
{
    // A plain name cannot hold separators or "..", so the file stays inside the documents folder.
    if (!isPlainFileName(fileName))
        fail(QStringLiteral("Not a plain file name: %1").arg(fileName));
    const QString path = AppServices::documentsFolder().filePath(fileName);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        fail(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    auto sharing = shareFile(path, std::move(mimeType), std::move(subject), std::move(text), std::move(recipient));
    co_await std::move(sharing);
}

// Does nothing by default; DesktopShareService overrides it to report the batch.
void ShareService::batchEnded(bool) {}

void ShareService::beginBatch()
{
    ++batchDepth_;
}

void ShareService::abandonBatch()
{
    // An end without a matching begin is ignored, and only the outermost end calls batchEnded.
    if (batchDepth_ > 0 && --batchDepth_ == 0)
        batchEnded(true);
}

void ShareService::endBatch()
{
    if (batchDepth_ > 0 && --batchDepth_ == 0)
        batchEnded(false);
}

// The service is held by shared_ptr, so it outlives a replacement in AppServices until the batch
// is done.
ShareBatch::ShareBatch(std::shared_ptr<ShareService> service) : service_(std::move(service))
{
    service_->beginBatch();
}

ShareBatch::~ShareBatch()
{
    // A batch left without finish() is abandoned.
    if (open_)
        service_->abandonBatch();
}

void ShareBatch::finish()
{
    // Calling finish() a second time does nothing.
    if (!open_)
        return;
    open_ = false;
    service_->endBatch();
}

QString ShareOutcome::message() const
{
    // One file is named; several are counted, as in "3 documents".
    const QString what =
        fileNames.size() == 1 ? fileNames.first() : QStringLiteral("%1 documents").arg(fileNames.size());
    QString text;
    switch (way) {
    // Composed returns early, so its message never carries the clipboard note.
    case Way::Composed:
        if (fileNames.size() == 1)
            return QStringLiteral("%1 is attached to a new e-mail in your mail program.").arg(what);
        return QStringLiteral("%1 are attached, each to its own e-mail, in your mail program.").arg(what);
    case Way::Saved: text = QStringLiteral("Saved %1 in %2.").arg(what, QDir::toNativeSeparators(folder)); break;
    case Way::SavedFolderNotShown:
        text = QStringLiteral("Saved %1 in %2 (the folder could not be opened).")
                   .arg(what, QDir::toNativeSeparators(folder));
        break;
    }
    if (textOnClipboard)
        text += QStringLiteral(" The covering text is on the clipboard, to paste into your message.");
    return text;
}

namespace {

std::function<void(const ShareOutcome&)>& teller()
{
    // A single static, so setTeller applies to every DesktopShareService, including ones created
    // before it was called.
    static std::function<void(const ShareOutcome&)> tell;
    return tell;
}

// A mail program that keeps `xdg-email` waiting longer than this is taken
// to have opened the message.
constexpr auto kComposeWait = std::chrono::seconds(20);

// Gives false when xdg-email is missing, fails to start, crashes or exits non-zero. Gives true
// when it exits with 0 or is still running after kComposeWait.
QCoro::Task<bool> composeWithXdgEmail(QString recipient, QString subject, QString text, QStringList paths)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty())
        co_return false;
    // Arguments go to the program as they are, never through a shell; the
    // address, the one argument without an option before it, is checked
    // plain, so it can never be read as an option or a mail link's field.
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--body"),
                          text};
    for (const QString& path : paths)
        arguments << QStringLiteral("--attach") << path;
    if (isPlainEmailAddress(recipient))
        arguments << recipient;
    // Parenting to the application keeps the process object owned if it never finishes.
    auto* process = new QProcess(QCoreApplication::instance());
    process->start(program, arguments);
    auto starting = qCoro(process).waitForStarted();
    if (!co_await std::move(starting)) {
        process->deleteLater();
        co_return false;
    }
    auto finishing = qCoro(process).waitForFinished(kComposeWait);
    if (!co_await std::move(finishing)) {
        // Still running: a mail program in the foreground has the message.
        // The process deletes itself once it ends.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return true;
    }
    const bool composed = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    process->deleteLater();
    co_return composed;
}

} // namespace

// Each hand performs the real desktop action.
DesktopHands DesktopHands::system()
{
    DesktopHands hands;
    hands.composeMail = [](QString recipient, QString subject, QString text, QStringList paths) {
        return composeWithXdgEmail(std::move(recipient), std::move(subject), std::move(text), std::move(paths));
    };
    hands.showFolder = [](QString folder, QStringList) {
        // The list of paths is ignored; only the folder is opened.
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    hands.setClipboardText = [](QString text) {
        // There is no clipboard without a GUI application, and then nothing is copied.
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    };
    hands.tell = [](const ShareOutcome& outcome) {
        // The teller is looked up at each call, so a later setTeller still takes effect.
        if (teller())
            teller()(outcome);
    };
    return hands;
}

DesktopShareService::DesktopShareService(DesktopHands hands) : hands_(std::move(hands)) {}

void DesktopShareService::setTeller(std::function<void(const ShareOutcome&)> tell)
{
    teller() = std::move(tell);
}

QCoro::Task<> DesktopShareService::offer(SharedFile file)
{
    const QFileInfo info(file.path);
    if (!info.isFile())
        fail(QStringLiteral("File not found: %1").arg(file.path));
    const QString path = info.absoluteFilePath();

    bool composed = false;
    if (hands_.composeMail) {
        // Mail is tried first for each file, one file per message.
        auto composing = hands_.composeMail(file.recipient, file.subject, file.text, QStringList{path});
        composed = co_await std::move(composing);
    }
    // Inside a batch only the path is kept, so the covering text of a saved file is not put on the
    // clipboard when the batch ends.
    if (inBatch()) {
        (composed ? composedInBatch_ : savedInBatch_).append(path);
        co_return;
    }
    if (composed) {
        ShareOutcome outcome;
        outcome.way = ShareOutcome::Way::Composed;
        outcome.fileNames = QStringList{info.fileName()};
        outcome.folder = info.absolutePath();
        if (hands_.tell)
            hands_.tell(outcome);
        co_return;
    }
    // Not composed, or no composeMail hand: the folder is shown instead.
    showSaved(QStringList{path}, file.text);
}

void DesktopShareService::showSaved(QStringList paths, QString letter)
{
    ShareOutcome outcome;
    for (const QString& path : paths)
        outcome.fileNames.append(QFileInfo(path).fileName());
    // The folder comes from the first path alone.
    outcome.folder = QFileInfo(paths.first()).absolutePath();
    // One folder window for all, and the letter to paste.
    const bool shown = hands_.showFolder && hands_.showFolder(outcome.folder, paths);
    outcome.way = shown ? ShareOutcome::Way::Saved : ShareOutcome::Way::SavedFolderNotShown;
    // Text that is empty or only whitespace is not copied.
    if (!letter.trimmed().isEmpty() && hands_.setClipboardText) {
        hands_.setClipboardText(letter);
        outcome.textOnClipboard = true;
    }
    if (hands_.tell)
        hands_.tell(outcome);
}

void DesktopShareService::batchEnded(bool abandoned)
{
    const QStringList composed = std::exchange(composedInBatch_, {});
    const QStringList saved = std::exchange(savedInBatch_, {});
    // The lists are cleared before the abandoned check, so an abandoned batch forgets its files.
    if (abandoned)
        return;
    if (!composed.isEmpty() && hands_.tell) {
        ShareOutcome outcome;
        outcome.way = ShareOutcome::Way::Composed;
        for (const QString& path : composed)
            outcome.fileNames.append(QFileInfo(path).fileName());
        outcome.folder = QFileInfo(composed.first()).absolutePath();
        hands_.tell(outcome);
    }
    // Composed files are told about before the saved ones are shown.
    if (!saved.isEmpty())
        showSaved(saved, QString());
}

} // namespace twl
