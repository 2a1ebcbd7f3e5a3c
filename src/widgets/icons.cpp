#include "widgets/icons.h"

#include "widgets/theme/app_theme.h"

#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRawFont>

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

// The icon font at `pixelSize` read straight from its TrueType file, or an
// invalid font when the file is not found. Asked for by its family, the font
// database may pick one of the copies the system lists beside it, the WOFF2
// one among them, which is unpacked at every start; the glyphs are the same.
// The file stays mapped for the process's life; one font per size.
QRawFont fileFont(int pixelSize)
{
    static const QByteArray data = [] {
        auto* file = new QFile(AppTheme::fontFile(QStringLiteral("MaterialIcons-Regular.ttf")));
        const uchar* mapped = file->open(QIODevice::ReadOnly) ? file->map(0, file->size()) : nullptr;
        return mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), file->size()) : QByteArray();
    }();
    static auto* fonts = new QHash<int, QRawFont>;
    auto found = fonts->find(pixelSize);
    if (found == fonts->end())
        found = fonts->insert(pixelSize, data.isEmpty() ? QRawFont() : QRawFont(data, pixelSize));
    return *found;
}

// Draws `glyph` centred in the square of `pixelSize` as drawText with
// Qt::AlignCenter places it: by its advance and the font's line height, on
// whole pixels.
void drawGlyph(QPainter& painter, char16_t glyph, int pixelSize)
{
    const QRawFont font = fileFont(pixelSize);
    if (!font.isValid()) {
        painter.setFont(glyphFont(pixelSize));
        painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, QString(QChar(glyph)));
        return;
    }
    const QList<quint32> indexes = font.glyphIndexesForString(QString(QChar(glyph)));
    const QList<QPointF> advances = font.advancesForGlyphIndexes(indexes);
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(indexes);
    run.setPositions({QPointF()});
    const qreal advance = advances.isEmpty() ? 0 : advances.first().x();
    const QPointF origin(qRound((pixelSize - advance) / 2),
                         qRound((pixelSize - font.ascent() - font.descent()) / 2 + font.ascent()));
    painter.drawGlyphRun(origin, run);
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
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pixmap(QSize(pixelSize, pixelSize) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(color);
        drawGlyph(painter, glyph, pixelSize);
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
