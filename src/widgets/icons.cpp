#include "widgets/icons.h"

#include "core/theme/app_theme.h"

#include <QFontDatabase>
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
    QIcon result;
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pixmap(QSize(pixelSize, pixelSize) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(glyphFont(pixelSize));
        painter.setPen(color);
        painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, QString(QChar(glyph)));
        painter.end();
        result.addPixmap(pixmap);
    }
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
