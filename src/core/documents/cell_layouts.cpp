/*
 * Measures and draws table cell texts slot by slot, and caches each distinct text's height and
 * laid-out Paragraph so a repeated text is shaped only once. height first tries the cheap
 * surelyFits test, which uses per-character advances cached for each slot. If that fails, it finds
 * the text's Laid entry through laidOut, which keeps two generations of texts so that recently met
 * ones survive a rollover. draw reuses the same entry, so a text that height had to lay out is
 * drawn from that same Paragraph.
 */
#include "core/documents/cell_layouts.h"

#include "core/documents/paragraph.h"

namespace twl::documents {

// Each slot gets its own 256-entry advance table indexed by a Latin-1 character's code; -1 means
// not measured yet.
CellLayouts::CellLayouts(QPaintDevice* device, QString family, std::vector<CellSlot> kinds)
    : device_(device), family_(std::move(family)), kinds_(std::move(kinds)), texts_(kinds_.size()),
      advances_(kinds_.size(), std::vector<double>(0x100, -1.0))
{
    // fonts_, metrics_ and lineHeights_ are filled in the order of kinds_, so one slot index
    // addresses the same kind in all of them.
    for (const CellSlot& slot : kinds_) {
        fonts_.push_back(fontFor(family_, slot.style));
        metrics_.push_back(std::make_unique<QFontMetricsF>(fonts_.back(), device_));
        lineHeights_.push_back(lineHeightOf(slot.style, device_, family_));
    }
}

double CellLayouts::height(size_t slot, const QString& text)
{
    if (!kinds_[slot].wrap || surelyFits(slot, text))
        return lineHeights_[slot];
    Laid& laid = laidOut(slot, text);
    if (laid.height < 0) {
        const QString plain = plainText(text);
        const CellSlot& kind = kinds_[slot];
        // Measuring the whole plain text is cheaper than building a Paragraph; when its advance,
        // divided by kScale to compare with the width in points, is within width minus 0.5, the
        // cell stays one line and no Paragraph is made.
        laid.height = metrics_[slot]->horizontalAdvance(plain) / kScale <= kind.width - 0.5
            ? lineHeights_[slot]
            : paragraph(slot, text, laid).height();
    }
    return laid.height;
}

void CellLayouts::draw(QPainter& painter, size_t slot, const QString& text, double x, double y)
{
    Laid& laid = laidOut(slot, text);
    paragraph(slot, text, laid).draw(painter, x, y);
}

bool CellLayouts::surelyFits(size_t slot, const QString& text)
{
    const CellSlot& kind = kinds_[slot];
    // The cached advances leave out letter spacing, so spaced text always takes the measured path.
    if (kind.style.letterSpacing != 0)
        return false;
    const double limit = (kind.width - 0.5) * kScale;
    if (limit <= 0)
        return false;
    const double allowance = kKernAllowance * kind.style.size * kScale;
    std::vector<double>& advances = advances_[slot];
    double width = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Only printable Latin-1 characters fit the 256-entry table; control codes, C1 codes, the
        // soft hyphen and anything above 0xFF fall back to measuring.
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u > 0xFF || u == 0xAD)
            return false;
        double& advance = advances[u];
        if (advance < 0)
            advance = metrics_[slot]->horizontalAdvance(c);
        // Example: at size 10 each character adds 0.3 times kScale of allowance; the loop stops as
        // soon as the sum passes the limit.
        width += advance + allowance;
        if (width > limit)
            return false;
    }
    return true;
}

CellLayouts::Laid& CellLayouts::laidOut(size_t slot, const QString& text)
{
    Texts& texts = texts_[slot];
    const auto it = texts.recent.find(text);
    if (it != texts.recent.end())
        return *it;
    Laid met;
    const auto before = texts.older.find(text);
    if (before != texts.older.end()) {
        met = *before;
        texts.older.erase(before);
    }
    // Example: when recent already holds 128 texts and a new one arrives, recent becomes older
    // (the previous older is dropped) and the new text starts a fresh recent; a text found in
    // older moves back to recent with its measurement.
    if (texts.recent.size() >= kRecentTexts) {
        texts.older = std::move(texts.recent);
        texts.recent = {};
    }
    return *texts.recent.insert(text, std::move(met));
}

const Paragraph& CellLayouts::paragraph(size_t slot, const QString& text, Laid& laid)
{
    if (!laid.paragraph) {
        const CellSlot& kind = kinds_[slot];
        laid.paragraph = std::make_shared<const Paragraph>(text, fonts_[slot], kind.style.color, kind.width,
                                                           kind.alignment, device_, kind.wrap);
    }
    return *laid.paragraph;
}

} // namespace twl::documents
