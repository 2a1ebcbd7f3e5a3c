/*
 * Measures text for the layout on one metrics device. Font metrics are cached per text style, and
 * for plain Latin-1 text the single character advances are cached too, so a repeated short text is
 * summed rather than shaped again.
 */
#include "core/documents/layout_context.h"

#include "core/documents/paragraph.h"

namespace twl::documents {

MetricsDevice::MetricsDevice() : writer_(&buffer_)
{
    buffer_.open(QIODevice::WriteOnly);
    // The writer's resolution fixes the device units that kScale converts points into.
    writer_.setResolution(int(kDpi));
}

double LayoutContext::advance(const QString& text, const PdfTextStyle& style)
{
    return metricsFor(style).metrics->horizontalAdvance(text) / kScale;
}

double LayoutContext::quickAdvance(const QString& text, const PdfTextStyle& style)
{
    if (style.letterSpacing != 0)
        return advance(text, style);
    Metrics& m = metricsFor(style);
    if (m.latin1.empty())
        m.latin1.assign(0x100, -1.0);
    double width = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Controls, the C1 range, characters beyond Latin-1 and the soft hyphen make the whole
        // text fall back to the shaped measurement.
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u > 0xFF || u == 0xAD)
            return advance(text, style);
        double& a = m.latin1[u];
        // A negative entry marks a character not yet measured in this style.
        if (a < 0)
            a = m.metrics->horizontalAdvance(c);
        width += a;
    }
    return width / kScale;
}

LayoutContext::Metrics& LayoutContext::metricsFor(const PdfTextStyle& style)
{
    // Colour is not part of the key, so styles that differ only in colour share one metrics entry.
    const auto key = std::make_tuple(style.bold, style.size, style.letterSpacing);
    auto it = cache.find(key);
    if (it == cache.end()) {
        Metrics m;
        m.metrics = std::make_shared<QFontMetricsF>(fontFor(family, style), device);
        it = cache.emplace(key, m).first;
    }
    return it->second;
}

} // namespace twl::documents
