#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

namespace twl {

// The one dark theme of the application.
struct ThemeData {
    QPalette palette;
    QString styleSheet;
    QFont font;
};

class AppTheme {
public:
    // Colours.
    static inline const QColor primary{0xC9, 0xA8, 0x4C}; // gold
    static inline const QColor onPrimary{0x0D, 0x11, 0x17};
    static inline const QColor secondary{0xE2, 0xC4, 0x7A}; // light gold
    static inline const QColor error{0xE0, 0x52, 0x52};
    static inline const QColor background{0x0D, 0x11, 0x17}; // page and input fill
    static inline const QColor surface{0x16, 0x1B, 0x22};    // cards, app bar, drawer
    static inline const QColor raised{0x1C, 0x23, 0x30};     // chips, snack bars
    static inline const QColor border{0x2A, 0x34, 0x47};
    static inline const QColor text{0xE8, 0xED, 0xF3};
    static inline const QColor textSecondary{0x8B, 0x97, 0xA8};
    static inline const QColor textMuted{0x4E, 0x5D, 0x6E};
    static inline const QColor success{0x3F, 0xB9, 0x50};
    // Meanings shared by lists, figures and the sync screens: every screen
    // takes these names rather than spelling a colour of its own.
    static inline const QColor info{0x4A, 0x9E, 0xED};     // credit, pulls, edit links
    static inline const QColor positive{0x2E, 0xA8, 0x4E}; // paid, settled, profit, done
    static inline const QColor& negative = error;          // owed, loss, failures
    static inline const QColor lilac{0xB4, 0x8E, 0xDB};    // purchases on the business home

    // Shapes and sizes (logical pixels).
    static constexpr int cardRadius = 12;
    static constexpr int buttonRadius = 8;
    static constexpr int buttonMinHeight = 46;
    static constexpr int inputRadius = 8;
    static constexpr int chipRadius = 20;
    static constexpr int snackBarRadius = 8;

    // Font families (fall back to system fonts when the files are missing).
    // Resolved once against the font database; loading fonts resolves anew.
    static QString textFamily();     // DM Sans
    static QString titleFamily();    // Playfair Display
    static QString figureFamily();   // DM Mono
    static QString documentFamily(); // Noto Sans

    static QFont titleFont(int pixelSize, int weight = 600);
    static QFont figureFont(int pixelSize, int weight = 400);
    static QFont textFont(int pixelSize, int weight = 400);

    // `color` at `alpha` (0..255) as a style-sheet rgba() value.
    static QString rgba(const QColor& color, int alpha);
    // `color` at `alpha` (0..255), for painting.
    static QColor withAlpha(QColor color, int alpha);

    // Builds the theme (a new value on each call). The style sheet is the only
    // one of the application: widgets choose their look through dynamic
    // properties, never a sheet of their own:
    //   role="danger" | "info" | "fab"  (QPushButton) red or blue action, round floating button
    //   tone="owed" | "paid" | "credit" | "muted" | "secondary" | "accent"
    //                                   (QLabel, text QPushButton) text colour by meaning
    // A property set after the widget was shown needs `AppTheme::repolish`.
    static ThemeData dark();

    // Loads the bundled font files once (best effort) and applies the theme,
    // its font and the application locale to the application.
    static void apply(QApplication& app);
    static void loadFonts();
    // The path of the font file `name` in the folders the bundled fonts are
    // loaded from, or an empty text when none holds it.
    static QString fontFile(const QString& name);

    // Applies the style sheet again after a dynamic property changed.
    static void repolish(QWidget* widget);
};

} // namespace twl
