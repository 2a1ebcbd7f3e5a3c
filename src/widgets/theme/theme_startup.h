#pragma once

class QApplication;

// Start-up's two steps of the theme (AppTheme::apply does both at once): the
// window shows its loading view, which draws no text, while the bundled fonts
// are registered on a worker thread and the secure store answers; the whole
// theme follows before the first screen is built.
namespace twl::theme_startup {

// The locale, the style and the dark palette alone, as AppTheme::apply sets
// them.
void applyPalette(QApplication& app);

// Registers the bundled font files on a worker thread; AppTheme::loadFonts
// (and so AppTheme::apply) waits until it is done. Later calls do nothing.
void loadFontsInBackground();

} // namespace twl::theme_startup
