/*
 * Finds and registers the document fonts once per process. Each of the two Noto Sans files is
 * looked for in the search folders in order and added to the application font database. The family
 * found is cached and returned by every later call.
 */
#include "core/documents/fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>

#include <stdexcept>

namespace twl {

QStringList DocumentFonts::searchFolders()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    return {
        appDir + QStringLiteral("/fonts"),
        appDir + QStringLiteral("/../fonts"),
        appDir + QStringLiteral("/../../fonts"),
        QStringLiteral("/usr/share/fonts/truetype/noto"),
    };
}

QString DocumentFonts::family()
{
    // Set only after both files load; a failed attempt leaves it empty, so the next call searches
    // again from the start.
    static QString loaded;
    if (!loaded.isEmpty())
        return loaded;
    // The font database needs a QGuiApplication, so without one this throws before any file is
    // touched.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw std::runtime_error("Documents can only be built in the running application.");
    QString family;
    for (const QString& file : {QStringLiteral("NotoSans-Regular.ttf"), QStringLiteral("NotoSans-Bold.ttf")}) {
        int id = -1;
        for (const QString& folder : searchFolders()) {
            const QString path = QDir(folder).filePath(file);
            // The first folder whose copy exists and registers wins; a file that exists but fails
            // to register lets the search go on to the next folder.
            if (QFileInfo::exists(path) && (id = QFontDatabase::addApplicationFont(path)) >= 0)
                break;
        }
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList{};
        if (families.isEmpty())
            throw std::runtime_error(
                QStringLiteral("The document font %1 could not be loaded.").arg(file).toStdString());
        // The family returned is the bold file's, since it comes second in the list.
        family = families.first();
    }
    loaded = family;
    return loaded;
}

} // namespace twl
