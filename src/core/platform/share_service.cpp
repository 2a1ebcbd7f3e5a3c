#include "core/platform/share_service.h"

#include "core/platform/app_services.h"
#include "core/platform/documents_folder.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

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

QCoro::Task<> ShareService::shareBytes(QByteArray bytes, QString fileName, QString mimeType, QString subject,
                                       QString text)
{
    if (!isPlainFileName(fileName))
        fail(QStringLiteral("Not a plain file name: %1").arg(fileName));
    const QString path = AppServices::documentsFolder().filePath(fileName);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        fail(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    co_await shareFile(path, std::move(mimeType), std::move(subject), std::move(text));
}

QCoro::Task<> DesktopShareService::shareFile(QString path, QString, QString, QString)
{
    const QFileInfo info(path);
    if (!info.isFile())
        fail(QStringLiteral("File not found: %1").arg(path));
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath())))
        throw SavedNotShownError(
            info.absoluteFilePath(),
            QStringLiteral("Saved to %1, but its folder could not be opened.").arg(info.absoluteFilePath()));
    co_return;
}

} // namespace twl
