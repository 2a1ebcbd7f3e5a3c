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
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <QCoro/QCoroProcess>

#include <chrono>
#include <stdexcept>

namespace twl {

namespace {

bool isUnsafeChar(QChar c)
{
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
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return false;
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return false;
    for (QChar c : name) {
        if (isUnsafeChar(c))
            return false;
    }
    return true;
}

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
            i = j;
        }
    }
    for (qsizetype i = out.size() - 1; i >= 0; --i) {
        if (out[i] != QLatin1Char('.') && out[i] != QLatin1Char(' '))
            break;
        out[i] = QLatin1Char('_');
    }
    return out;
}

QCoro::Task<> ShareService::shareFile(QString path, QString mimeType, QString subject, QString text)
{
    if (inBatch()) {
        gathered_.append({std::move(path), std::move(mimeType), std::move(subject), std::move(text)});
        co_return;
    }
    QList<SharedFile> one{{path, mimeType, subject, text}};
    auto offering = offer(std::move(one), std::move(subject), std::move(text));
    co_await std::move(offering);
}

QCoro::Task<> ShareService::shareBytes(QByteArray bytes, QString fileName, QString mimeType, QString subject,
                                       QString text)
{
    if (!isPlainFileName(fileName))
        fail(QStringLiteral("Not a plain file name: %1").arg(fileName));
    const QString path = AppServices::documentsFolder().filePath(fileName);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        fail(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    auto sharing = shareFile(path, std::move(mimeType), std::move(subject), std::move(text));
    co_await std::move(sharing);
}

void ShareService::beginBatch(QString subject)
{
    if (batchDepth_++ == 0) {
        batchSubject_ = std::move(subject);
        gathered_.clear();
    }
}

void ShareService::abandonBatch()
{
    if (batchDepth_ > 0 && --batchDepth_ == 0)
        gathered_.clear();
}

QCoro::Task<> ShareService::endBatch()
{
    if (batchDepth_ == 0 || --batchDepth_ > 0)
        co_return;
    QList<SharedFile> files = std::move(gathered_);
    gathered_.clear();
    if (files.isEmpty())
        co_return;
    QString subject = files.first().subject;
    QString text = files.first().text;
    if (files.size() > 1) {
        // Each covering letter under the name of its document.
        subject = batchSubject_;
        QStringList letters;
        for (const SharedFile& file : files)
            letters.append(QStringLiteral("\u2014 %1 \u2014\n%2").arg(QFileInfo(file.path).fileName(), file.text));
        text = letters.join(QStringLiteral("\n\n"));
    }
    auto offering = offer(std::move(files), std::move(subject), std::move(text));
    co_await std::move(offering);
}

ShareBatch::ShareBatch(ShareService& service, QString subject) : service_(service)
{
    service_.beginBatch(std::move(subject));
}

ShareBatch::~ShareBatch()
{
    if (open_)
        service_.abandonBatch();
}

QCoro::Task<> ShareBatch::finish()
{
    if (!open_)
        co_return;
    open_ = false;
    auto ending = service_.endBatch();
    co_await std::move(ending);
}

QString ShareOutcome::message() const
{
    const QString what =
        fileNames.size() == 1 ? fileNames.first() : QStringLiteral("%1 documents").arg(fileNames.size());
    QString text;
    switch (way) {
    case Way::Composed:
        return QStringLiteral("%1 %2 attached to a new e-mail in your mail program.")
            .arg(what, fileNames.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"));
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
    static std::function<void(const ShareOutcome&)> tell;
    return tell;
}

// A mail program that keeps `xdg-email` waiting longer than this is taken
// to have opened the message.
constexpr auto kComposeWait = std::chrono::seconds(20);

QCoro::Task<bool> composeWithXdgEmail(QString subject, QString text, QStringList paths)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty())
        co_return false;
    // Arguments go to the program as they are, never through a shell.
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--body"),
                          text};
    for (const QString& path : paths)
        arguments << QStringLiteral("--attach") << path;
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

DesktopHands DesktopHands::system()
{
    DesktopHands hands;
    hands.composeMail = [](QString subject, QString text, QStringList paths) {
        return composeWithXdgEmail(std::move(subject), std::move(text), std::move(paths));
    };
    hands.showFolder = [](QString folder, QStringList) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    hands.setClipboardText = [](QString text) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    };
    hands.tell = [](const ShareOutcome& outcome) {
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

QCoro::Task<> DesktopShareService::offer(QList<SharedFile> files, QString subject, QString text)
{
    ShareOutcome outcome;
    QStringList paths;
    for (const SharedFile& file : files) {
        const QFileInfo info(file.path);
        if (!info.isFile())
            fail(QStringLiteral("File not found: %1").arg(file.path));
        paths.append(info.absoluteFilePath());
        outcome.fileNames.append(info.fileName());
    }
    if (paths.isEmpty())
        co_return;
    outcome.folder = QFileInfo(paths.first()).absolutePath();

    bool composed = false;
    if (hands_.composeMail) {
        auto composing = hands_.composeMail(subject, text, paths);
        composed = co_await std::move(composing);
    }
    if (composed) {
        outcome.way = ShareOutcome::Way::Composed;
    } else {
        // One folder window for the whole offer, and the letter to paste.
        const bool shown = hands_.showFolder && hands_.showFolder(outcome.folder, paths);
        outcome.way = shown ? ShareOutcome::Way::Saved : ShareOutcome::Way::SavedFolderNotShown;
        if (!text.trimmed().isEmpty() && hands_.setClipboardText) {
            hands_.setClipboardText(text);
            outcome.textOnClipboard = true;
        }
    }
    if (hands_.tell)
        hands_.tell(outcome);
}

} // namespace twl
