#pragma once

// The theme's spacing (logical pixels): between the items of a row or column
// and around a page's, a card's or a sheet's content. Screens lay out with
// these through `widgets/layout_builder.h`.

namespace twl::space {

inline constexpr int tight = 2;   // a text and the small note under it
inline constexpr int small = 8;   // chips and small fields side by side
inline constexpr int medium = 10; // the parts of a form or a card
inline constexpr int large = 12;  // the sections of a sheet
inline constexpr int side = 16;   // a page's left and right margins

} // namespace twl::space
