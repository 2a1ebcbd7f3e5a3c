#pragma once

#include <QString>
#include <QStringList>

namespace twl {

// The fonts of the documents: Noto Sans regular and bold, loaded from the
// font files shipped beside the application or installed on the system.
// Throws std::runtime_error when either file cannot be found or loaded;
// there is no fallback font.
class DocumentFonts {
public:
    static QString family();
    // Folders searched for NotoSans-Regular.ttf and NotoSans-Bold.ttf.
    static QStringList searchFolders();
};

} // namespace twl
