/*
 * Opens an existing file through QDesktopServices as an absolute file URL; a missing path or a
 * folder throws before the system is asked.
 */
#include "core/platform/file_opener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <stdexcept>

namespace twl {

QCoro::Task<bool> DesktopFileOpener::open(QString path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw std::runtime_error(QStringLiteral("File not found: %1").arg(path).toStdString());
    co_return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

} // namespace twl
