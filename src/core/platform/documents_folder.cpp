/*
 * Resolves the standard or a fixed documents folder, creating it on each call to path(), and joins
 * file names onto it.
 */
#include "core/platform/documents_folder.h"

#include <QDir>
#include <QStandardPaths>

namespace twl {

QString DocumentsFolder::filePath(const QString& fileName) const
{
    return QDir(path()).filePath(fileName);
}

QString StandardDocumentsFolder::path() const
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // When the system names no documents location, the home folder is used.
    if (folder.isEmpty())
        folder = QDir::homePath();
    QDir().mkpath(folder);
    return folder;
}

QString FixedDocumentsFolder::path() const
{
    QDir().mkpath(path_);
    return path_;
}

} // namespace twl
