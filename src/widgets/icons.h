/*
 * Names glyphs of the icon font and declares the calls that turn one into an icon or a label. Each
 * constant is a code point that goes as `glyph` to icon() or label(); icon() draws it at 1x and 2x
 * scale from the font's TrueType file, falling back to the font family when that file is missing,
 * and caches the result by glyph, size and colour, so a repeated call returns the first drawing.
 * label() shows icon()'s pixmap at its size in a fixed-size label that lets mouse events through.
 * family() loads the theme's fonts once before naming the family.
 */
#pragma once

// Icons drawn as glyphs of the Material Icons font. Names follow the font's
// own icon names; add a constant here when a screen needs another one.

#include <QColor>
#include <QIcon>

// Declarations are enough here because label() only hands back a pointer and takes a parent
// pointer.
class QLabel;
class QWidget;

namespace twl::icons {

// Kept in alphabetical order of name. Every value fits char16_t's 16 bits, which icon()'s cache
// key relies on: it shifts the glyph into the top 16 bits of a 64-bit key, so for `add` at 20
// pixels the key is (0xe145 << 48) | (20 << 32) | the colour's rgba. `inline constexpr` gives one
// definition shared by every file that includes this header.
inline constexpr char16_t accountBalanceWallet = 0xe850;
inline constexpr char16_t add = 0xe145;
inline constexpr char16_t addCircleOutline = 0xe148;
inline constexpr char16_t arrowBack = 0xe5c4;
inline constexpr char16_t arrowDropDown = 0xe5c5;
inline constexpr char16_t backup = 0xe864;
inline constexpr char16_t barChart = 0xe26b;
inline constexpr char16_t block = 0xe14b;
inline constexpr char16_t business = 0xe0af;
inline constexpr char16_t calendarToday = 0xe935;
inline constexpr char16_t cancel = 0xe5c9;
inline constexpr char16_t check = 0xe5ca;
inline constexpr char16_t checkCircle = 0xe86c;
inline constexpr char16_t chevronRight = 0xe5cc;
inline constexpr char16_t close = 0xe5cd;
inline constexpr char16_t cloudDone = 0xe2bf;
inline constexpr char16_t cloudDownload = 0xe2c0;
inline constexpr char16_t cloudOff = 0xe2c1;
inline constexpr char16_t cloudUpload = 0xe2c3;
inline constexpr char16_t dashboard = 0xe871;
inline constexpr char16_t dateRange = 0xe916;
// The suffix is there because `delete` is a C++ keyword and cannot name a constant.
inline constexpr char16_t deleteIcon = 0xe872; // "delete"
inline constexpr char16_t domain = 0xe7ee;
// A different code point from `cloudDownload`, so the two draw different glyphs.
inline constexpr char16_t download = 0xf090;
inline constexpr char16_t edit = 0xe3c9;
inline constexpr char16_t errorOutline = 0xe001;
inline constexpr char16_t expandMore = 0xe5cf;
inline constexpr char16_t fileUpload = 0xe2c6;
inline constexpr char16_t history = 0xe889;
inline constexpr char16_t infoOutline = 0xe88f;
inline constexpr char16_t inventory = 0xe179;
inline constexpr char16_t inventory2 = 0xe1a1;
inline constexpr char16_t localShipping = 0xe558;
inline constexpr char16_t lock = 0xe897;
inline constexpr char16_t logout = 0xe9ba;
inline constexpr char16_t mail = 0xe158;
inline constexpr char16_t manageAccounts = 0xf02e;
inline constexpr char16_t menu = 0xe5d2;
inline constexpr char16_t moreVert = 0xe5d4;
inline constexpr char16_t payment = 0xe8a1;
inline constexpr char16_t payments = 0xef63;
inline constexpr char16_t people = 0xe7fb;
inline constexpr char16_t person = 0xe7fd;
inline constexpr char16_t personAdd = 0xe7fe;
inline constexpr char16_t phoneAndroid = 0xe324;
inline constexpr char16_t pictureAsPdf = 0xe415;
inline constexpr char16_t pointOfSale = 0xf17e;
inline constexpr char16_t print = 0xe8ad;
inline constexpr char16_t receipt = 0xe8b0;
inline constexpr char16_t receiptLong = 0xef6e;
inline constexpr char16_t refresh = 0xe5d5;
inline constexpr char16_t restore = 0xe8b3;
inline constexpr char16_t search = 0xe8b6;
inline constexpr char16_t settings = 0xe8b8;
inline constexpr char16_t share = 0xe80d;
inline constexpr char16_t shoppingBag = 0xf1cc;
inline constexpr char16_t shoppingCart = 0xe8cc;
inline constexpr char16_t store = 0xe8d1;
inline constexpr char16_t swapHoriz = 0xe8d4;
inline constexpr char16_t sync = 0xe627;
inline constexpr char16_t syncProblem = 0xe629;
inline constexpr char16_t tableChart = 0xe265;
inline constexpr char16_t tune = 0xe429;
// A different code point from `fileUpload` and `cloudUpload`, so each draws its own glyph.
inline constexpr char16_t upload = 0xf09b;
inline constexpr char16_t visibility = 0xe8f4;
inline constexpr char16_t visibilityOff = 0xe8f5;
inline constexpr char16_t warning = 0xe002;
// A separate code point from `warning`; pick the one whose glyph the screen needs.
inline constexpr char16_t warningAmber = 0xf083;

// The icon font's family name ("Material Icons"), loaded on first use.
QString family();

// The glyph as an icon of `pixelSize` in `color`.
QIcon icon(char16_t glyph, const QColor& color, int pixelSize = 20);

// A label that shows the glyph.
QLabel* label(char16_t glyph, const QColor& color, int pixelSize = 20, QWidget* parent = nullptr);

} // namespace twl::icons
