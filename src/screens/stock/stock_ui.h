#pragma once

// Glyphs of the stock adjustment screen and its sheet not named in
// widgets/icons.h.

namespace twl::stock {

inline constexpr char16_t kTuneGlyph = 0xe429;
inline constexpr char16_t kRemoveCircleGlyph = 0xe15c;

} // namespace twl::stock
