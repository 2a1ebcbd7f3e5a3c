#include "widgets/icons.h"

#include "widgets/theme/app_theme.h"

#include <QFontDatabase>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace twl::icons {

QString family()
{
    static const bool loaded = [] {
        AppTheme::loadFonts();
        return true;
    }();
    Q_UNUSED(loaded);
    return QStringLiteral("Material Icons");
}

namespace {

QFont glyphFont(int pixelSize)
{
    QFont font(family());
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

} // namespace

QIcon icon(char16_t glyph, const QColor& color, int pixelSize)
{
    // Screens ask for the same few icons each time they are built: each is
    // drawn once (QIcon is shared, so a copy costs nothing).
    // (Never destroyed: its pixmaps must not outlive the application object
    // in a static destructor.)
    static auto* drawn = new QHash<quint64, QIcon>;
    const quint64 key = (quint64(glyph) << 48) | (quint64(pixelSize & 0xFFFF) << 32) | color.rgba();
    if (const auto found = drawn->constFind(key); found != drawn->cend())
        return *found;
    QIcon result;
    const QFont font = glyphFont(pixelSize);
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pixmap(QSize(pixelSize, pixelSize) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, QString(QChar(glyph)));
        painter.end();
        result.addPixmap(pixmap);
    }
    drawn->insert(key, result);
    return result;
}

QLabel* label(char16_t glyph, const QColor& color, int pixelSize, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setPixmap(icon(glyph, color, pixelSize).pixmap(pixelSize, pixelSize));
    l->setFixedSize(pixelSize, pixelSize);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

} // namespace twl::icons
