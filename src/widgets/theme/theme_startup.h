#pragma once

class QApplication;

// Start-up's two steps of the theme (AppTheme::apply takes both in turn): the
// window shows its loading view, which draws no text, while the bundled fonts
// are registered on a worker thread and the secure store answers; the rest of
// the theme follows before the first screen is built.
namespace twl::theme_startup {

// The locale, the style and the dark palette.
void applyPalette(QApplication& app);

// The application font and style sheet, once the bundled fonts are in (it
// waits for them): what applyPalette left for later. Each step re-polishes
// the widgets that exist, so the style is not set a second time.
void applyFontAndSheet(QApplication& app);

// Registers the bundled font files on a worker thread; AppTheme::loadFonts
// (and so AppTheme::apply) waits until it is done. Later calls do nothing.
void loadFontsInBackground();

} // namespace twl::theme_startup
