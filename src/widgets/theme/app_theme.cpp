/*
 * Builds the application's dark look: a palette, a default font and one style sheet assembled from
 * several templates whose colour and family markers are filled from AppTheme's colours and the
 * font families found at build time. Bundled font files are registered at most once, either on a
 * worker through loadFontsInBackground or on the caller's thread through loadFonts; both share one
 * once_flag. Finishing registration moves a counter that families() compares with its cached
 * lookup, so names picked before registration are picked again afterwards. Start-up sets the
 * Fusion style and palette, then loads fonts and installs the font and the sheet.
 */
#include "widgets/theme/app_theme.h"
#include "widgets/theme/theme_startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLocale>
#include <QRegularExpression>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <utility>

namespace twl {

namespace {

// Gives #rrggbb without alpha, so any transparency in the colour is dropped; sheets that need
// alpha use rgba() or the {name@alpha} form instead.
QString css(const QColor& color)
{
    return color.name(QColor::HexRgb);
}

// How many times the bundled fonts were registered (0 or 1); the families
// are looked up again once it moves. Registration may run on a worker thread.
std::atomic<int>& fontLoads()
{
    static std::atomic<int> loads{0};
    return loads;
}

// The families the theme asks for, looked up once per registration of the
// bundled fonts: asking the font database for its families on every font
// request costs a visible share of a screen's build.
struct Families {
    QString text, title, figure, document, symbol;
    int loads = 0; // fontLoads() when they were looked up
};

std::optional<Families>& familyCache()
{
    // Empty until the first families() call, which fills it and replaces it whenever fontLoads()
    // no longer matches the count stored in it.
    static std::optional<Families> cache;
    return cache;
}

const Families& families()
{
    auto& cache = familyCache();
    // Acquire pairs with the release in registerFonts: once this thread reads 1, the fonts added
    // on the worker are visible to its font database queries.
    const int loads = fontLoads().load(std::memory_order_acquire);
    // Example: a lookup made before the worker finishes stores loads 0 with the fallbacks for
    // faces the system lacked; once the count is 1 the next call looks again and sees the bundled
    // faces.
    if (!cache || cache->loads != loads) {
        // One read of the whole family list serves all five picks.
        const QStringList known = QFontDatabase::families();
        auto pick = [&known](const QString& wanted, const QString& fallback) {
            // The wanted name is returned as written, not as the database spells it; a missing
            // face gives the fallback, which is never checked against the list.
            return known.contains(wanted, Qt::CaseInsensitive) ? wanted : fallback;
        };
        // Aggregate order matters: text, title, figure, document, symbol, then the count this
        // lookup belongs to; swapping two picks would swap the faces the sheets name.
        cache = Families{pick(QStringLiteral("DM Sans"), QStringLiteral("Sans Serif")),
                         pick(QStringLiteral("Playfair Display"), QStringLiteral("Serif")),
                         pick(QStringLiteral("DM Mono"), QStringLiteral("Monospace")),
                         pick(QStringLiteral("Noto Sans"), QStringLiteral("Sans Serif")),
                         // Pictographs drawn in one colour, like the text:
                         // without the face, the system's own fallback
                         // (a colour emoji font, slow to load).
                         pick(QStringLiteral("Noto Emoji"), pick(QStringLiteral("DM Sans"), QStringLiteral("Sans Serif"))),
                         loads};
    }
    // The reference points into the static cache, which a later refresh overwrites; the public
    // getters return copies, so callers never hold it across a refresh.
    return *cache;
}

// `sheet` with every {colour} and {colour@alpha} replaced by the theme's
// colour of that name (at alpha 0..255).
QString withColours(QString sheet)
{
    // Built once on first use. A name must match a key whole and case-sensitively, so "text" never
    // matches "textMuted" and the order of the list does not matter.
    static const QList<std::pair<QString, QColor>> colours = {
        {QStringLiteral("textSecondary"), AppTheme::textSecondary},
        {QStringLiteral("textMuted"), AppTheme::textMuted},
        {QStringLiteral("text"), AppTheme::text},
        {QStringLiteral("background"), AppTheme::background},
        {QStringLiteral("surface"), AppTheme::surface},
        {QStringLiteral("raised"), AppTheme::raised},
        {QStringLiteral("border"), AppTheme::border},
        {QStringLiteral("primary"), AppTheme::primary},
        {QStringLiteral("onPrimary"), AppTheme::onPrimary},
        {QStringLiteral("secondary"), AppTheme::secondary},
        {QStringLiteral("error"), AppTheme::error},
        {QStringLiteral("info"), AppTheme::info},
        {QStringLiteral("positive"), AppTheme::positive},
    };
    // Matches {name} and {name@digits}: {error@30} captures "error" and "30". Rule bodies open
    // with "{ " and a space, which \w+ cannot follow, so only placeholders written without spaces
    // are replaced and %n markers are left for arg.
    static const QRegularExpression token(QStringLiteral("\\{(\\w+)(?:@(\\d+))?\\}"));
    QString out;
    qsizetype from = 0;
    // Rebuilds the sheet piecewise: each pass copies the text since the previous match, then the
    // colour for this one, and moves the start past the match.
    for (QRegularExpressionMatchIterator it = token.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(sheet).mid(from, match.capturedStart() - from);
        const QString name = match.captured(1);
        const auto found =
            std::find_if(colours.begin(), colours.end(), [&name](const auto& entry) { return entry.first == name; });
        // Debug builds stop on a name missing from the list; release builds write the text colour
        // instead, so a misspelled name shows as text-coloured rather than dropping the rule.
        Q_ASSERT(found != colours.end());
        const QColor colour = found != colours.end() ? found->second : AppTheme::text;
        // Without alpha this gives #rrggbb; with one it gives rgba(r, g, b, a), the alpha passed
        // through unclamped as the 0..255 integer the sheet wrote.
        out += match.captured(2).isEmpty() ? css(colour) : AppTheme::rgba(colour, match.captured(2).toInt());
        from = match.capturedEnd();
    }
    // The tail after the last match; a sheet without placeholders comes back unchanged.
    out += QStringView(sheet).mid(from);
    return out;
}

// The looks of named pieces (object names) and of the properties that only
// a few widgets take.
QString pieceSheet()
{
    // Colours are filled first by withColours, then the %1 to %3 markers by arg: %1, used twice,
    // takes the figure family, %2 the title family and %3 the symbol face. The snackKind values 0,
    // 1 and 2 follow SnackBar::Kind's order Info, Success, Error, and twl--sync--IconButton is how
    // a Qt style sheet names the class twl::sync::IconButton.
    return withColours(QStringLiteral(R"(
QLabel[tone="error"] { color: {error}; }
QLineEdit[figure="true"] { font-family: "%1"; }
QLabel[face="title"] { font-family: "%2"; }
QLabel[face="figure"] { font-family: "%1"; }
QLabel[face="symbol"] { font-family: "%3"; }
#TitleBar QToolButton { background: transparent; border: none; border-radius: 20px; }
#TitleBar QToolButton:hover { background: {raised}; }
#TitleBar QToolButton:focus { background: {raised}; border: 2px solid {primary}; }
#DialogSurface { background: {surface}; border: 1px solid {border}; border-radius: 16px; }
#SheetPanel { background: {surface}; border: 1px solid {border}; border-bottom: none;
              border-top-left-radius: 16px; border-top-right-radius: 16px; }
#SheetScroll, #SheetScroll > QWidget > QWidget { background: transparent; }
#DrawerSurface { background: {surface}; border-right: 1px solid {border}; }
#FormErrorBox { background: {error@30}; border: 1px solid {error}; border-radius: 8px; }
#FormErrorBox QLabel { color: {error}; font-size: 13px; }
#SignInErrorBox { background: {error@26}; border: 1px solid {error}; border-radius: 8px; }
#SignInErrorBox QLabel { color: {error}; font-size: 12px; }
#OfflineBanner { background: #1A1508; border-bottom: 1px solid {primary}; }
#OfflineBanner QLabel { color: {secondary}; }
#SnackBar { border-radius: 8px; }
#SnackBar[snackKind="0"] { background: {raised}; border: 1px solid {border}; }
#SnackBar[snackKind="1"] { background: {positive}; border: 1px solid {positive}; }
#SnackBar[snackKind="2"] { background: {error}; border: 1px solid {error}; }
#SnackBar QLabel { color: #ffffff; font-size: 14px; }
#SnackBar[snackKind="0"] QLabel { color: {text}; }
#PickerCalendar #qt_calendar_navigationbar { background: {surface}; }
#PickerCalendar #qt_calendar_navigationbar QToolButton { color: {text}; background: transparent; border: none;
    padding: 4px 8px; font-weight: 600; }
#PickerCalendar QAbstractItemView { background: {surface}; selection-background-color: {primary};
    selection-color: {onPrimary}; }
QLabel#SyncIndicatorBadge { background: {primary}; color: {onPrimary}; border-radius: 7px; padding: 0 2px; }
QLabel[countBadge="true"] { background: {primary}; color: {onPrimary}; border-radius: 8px; padding: 0 3px; }
QLabel[syncTone="busy"] { color: {primary}; }
QLabel[syncTone="error"] { color: {error}; }
QLabel[syncTone="done"] { color: {positive}; }
QLabel[syncTone="idle"] { color: {textMuted}; }
QLabel[syncTone="pull"] { color: {info}; }
#MasterSyncCard { background: {surface}; border: 1px solid {border}; border-radius: 14px; }
#MasterSyncCard[syncTone="busy"] { border: 2px solid {primary}; }
#MasterSyncCard[syncTone="error"] { border: 2px solid {error}; }
#ModuleCard { background: {surface}; border: 1px solid {border}; border-radius: 12px; }
#ModuleCard[syncTone="busy"] { border-color: {primary@150}; }
#ModuleCard[syncTone="error"] { border-color: {error@150}; }
QLabel#ModuleIcon { border-radius: 10px; }
QLabel#ModuleIcon[syncTone="busy"] { background: {primary@40}; }
QLabel#ModuleIcon[syncTone="error"] { background: {error@40}; }
QLabel#ModuleIcon[syncTone="done"] { background: {positive@40}; }
QLabel#ModuleIcon[syncTone="idle"] { background: {textMuted@40}; }
QLabel#ModuleIcon[syncTone="pull"] { background: {info@40}; }
#UnsentChip { background: {primary@30}; border: 1px solid {primary@120}; border-radius: 12px; }
QLabel#UnsentChipText { color: {primary}; }
twl--sync--IconButton { border-radius: 19px; }
twl--sync--IconButton[syncTone="busy"] { background: {primary@30}; border: 1px solid {primary@90}; }
twl--sync--IconButton[syncTone="error"] { background: {error@30}; border: 1px solid {error@90}; }
twl--sync--IconButton[syncTone="done"] { background: {positive@30}; border: 1px solid {positive@90}; }
twl--sync--IconButton[syncTone="idle"] { background: {textMuted@30}; border: 1px solid {textMuted@90}; }
twl--sync--IconButton[syncTone="pull"] { background: {info@30}; border: 1px solid {info@90}; }
twl--sync--IconButton[syncTone]:disabled { background: {background}; border: 1px solid {border}; }
twl--sync--IconButton[syncTone]:focus { border: 2px solid {primary}; }
#NoBusinessNotice { background: {primary@30}; border: 1px solid {primary@110}; border-radius: 10px; }
QLabel#SyncErrorBox { color: {error}; background: {error@30}; border-radius: 8px; padding: 10px; }
QLabel#TruckBadge { background: {primary@36}; border-radius: 22px; }
QLabel#LoginTitle { color: {primary}; font-weight: 700; }
QLabel#productFormTitle, QLabel#unitsTitle { font-size: 18px; font-weight: 700; }
#LandingTopBar { background: {background}; border-bottom: 1px solid {border}; }
#StatsBar { background: {surface}; border-top: 1px solid {border}; border-bottom: 1px solid {border}; }
#Footer { background: {surface}; border-top: 1px solid {border}; }
QLabel#StepNumber { color: {primary}; border: 1.5px solid {primary}; border-radius: 22px; background: {surface}; }
)"))
        .arg(AppTheme::figureFamily(), AppTheme::titleFamily(), families().symbol);
}

} // namespace

QString AppTheme::rgba(const QColor& color, int alpha)
{
    // Writes the four channels as integers; alpha is whatever the caller passes, 0..255 in the
    // sheets, with no clamping: rgba(primary, 40) gives the primary colour's channels and 40.
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

QColor AppTheme::withAlpha(QColor color, int alpha)
{
    // The colour is taken by value, so the caller's copy keeps its alpha; setAlpha works on
    // 0..255.
    color.setAlpha(alpha);
    return color;
}

void AppTheme::repolish(QWidget* widget)
{
    // A style sheet applies property selectors when a widget is polished, so after a dynamic
    // property changes the widget is unpolished and polished again to pick up the matching rule,
    // then repainted.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

namespace {

// The faces the screens use: the weights they ask for (400 to 700) and the
// one italic; the fetched families hold many more, each of which would cost
// start-up time and memory to register.
const QStringList& screenFaces()
{
    // The names are exact and serve as entry-list patterns, so a file not named here is never
    // registered, even inside a font folder.
    static const QStringList faces = {
        QStringLiteral("DMSans_400Regular.ttf"),
        QStringLiteral("DMSans_400Regular_Italic.ttf"),
        QStringLiteral("DMSans_500Medium.ttf"),
        QStringLiteral("DMSans_600SemiBold.ttf"),
        QStringLiteral("DMSans_700Bold.ttf"),
        QStringLiteral("PlayfairDisplay_400Regular.ttf"),
        QStringLiteral("PlayfairDisplay_500Medium.ttf"),
        QStringLiteral("PlayfairDisplay_600SemiBold.ttf"),
        QStringLiteral("PlayfairDisplay_700Bold.ttf"),
        QStringLiteral("NotoEmoji_400Regular.ttf"),
        QStringLiteral("DMMono_400Regular.ttf"),
        QStringLiteral("DMMono_500Medium.ttf"),
        QStringLiteral("MaterialIcons-Regular.ttf"),
    };
    return faces;
}

const QStringList& documentFaces()
{
    // Used only for a folder whose path ends in "noto"; the folders beside the program are
    // searched with screenFaces(), which names no NotoSans file.
    static const QStringList faces = {QStringLiteral("NotoSans-Regular.ttf"), QStringLiteral("NotoSans-Bold.ttf")};
    return faces;
}

// Where the bundled font files may be: beside the program (its build tree)
// and the system's folders of the two packaged families.
QStringList fontFolders()
{
    // Searched in this order; fontFile returns the first folder holding the file, so a copy beside
    // the program wins over the system's.
    const QString appDir = QCoreApplication::applicationDirPath();
    return {
        appDir + QStringLiteral("/fonts"),
        appDir + QStringLiteral("/../fonts"),
        appDir + QStringLiteral("/../../fonts"),
        QStringLiteral("/usr/share/fonts/truetype/noto"),
        QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont"),
    };
}

// Registers the font files found in `folders` (best effort). The font
// database is thread-safe: start-up runs this on a worker thread.
void registerFonts(const QStringList& folders)
{
    for (const QString& folder : folders) {
        QDir dir(folder);
        // A missing folder is skipped; with none present nothing is added, the count still moves
        // to 1 and families() keeps the fallbacks.
        if (!dir.exists())
            continue;
        // The face list depends on the folder: only the noto folder takes documentFaces(); every
        // other folder, the icon font's included, takes screenFaces().
        const QStringList& patterns = folder.endsWith(QLatin1String("noto")) ? documentFaces() : screenFaces();
        for (const QFileInfo& file : dir.entryInfoList(patterns, QDir::Files))
            QFontDatabase::addApplicationFont(file.absoluteFilePath());
    }
    // Each added file leaves the font database to be read again from the
    // system's fonts on its next use: that reading is done here too, so that
    // the UI thread's first font does not wait for it.
    QFontDatabase::families();
    // Release comes after every addition and the families() read above, pairing with the acquire
    // in families(). The once_flag lets this run once, so the count is only ever 0 or 1.
    fontLoads().fetch_add(1, std::memory_order_release);
}

// The one registration: a call made while another thread registers waits
// until it is done.
std::once_flag& fontsOnce()
{
    static std::once_flag once;
    return once;
}

} // namespace

void AppTheme::loadFonts()
{
    // fontFolders() is evaluated on every call, even when registration is done. While the worker
    // from loadFontsInBackground holds the flag, this blocks until it finishes; after that it
    // returns at once.
    std::call_once(fontsOnce(), registerFonts, fontFolders());
}

QString AppTheme::fontFile(const QString& name)
{
    // Any file name is looked up, not only the registered faces; the first folder holding it wins,
    // and an empty QString means none does.
    for (const QString& folder : fontFolders()) {
        const QFileInfo file(QDir(folder).filePath(name));
        if (file.isFile())
            return file.absoluteFilePath();
    }
    return QString();
}

// Each getter copies a name out of families(), so a call after registration finishes may trigger
// one fresh lookup.
QString AppTheme::textFamily()
{
    return families().text;
}

QString AppTheme::titleFamily()
{
    return families().title;
}

QString AppTheme::figureFamily()
{
    return families().figure;
}

QString AppTheme::documentFamily()
{
    return families().document;
}

QFont AppTheme::titleFont(int pixelSize, int weight)
{
    // Explicit pixel size and weight; the int is cast to QFont::Weight, on Qt's 100..900 scale
    // where 400 is regular and 700 bold.
    QFont font(titleFamily());
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

QFont AppTheme::figureFont(int pixelSize, int weight)
{
    QFont font(figureFamily());
    // The hint asks font matching for a fixed-pitch face when the figure family itself cannot be
    // found.
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

QFont AppTheme::textFont(int pixelSize, int weight)
{
    QFont font(textFamily());
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

namespace {

QPalette darkPalette()
{
    using C = AppTheme;
    // A default palette; only the roles set below are themed, the rest keep Qt's values.
    QPalette p;
    // Active and Inactive get the same colours, so a window keeps its look when it loses focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, C::background);
        p.setColor(group, QPalette::WindowText, C::text);
        p.setColor(group, QPalette::Base, C::background);
        p.setColor(group, QPalette::AlternateBase, C::surface);
        p.setColor(group, QPalette::ToolTipBase, C::raised);
        p.setColor(group, QPalette::ToolTipText, C::text);
        p.setColor(group, QPalette::PlaceholderText, C::textMuted);
        p.setColor(group, QPalette::Text, C::text);
        p.setColor(group, QPalette::Button, C::surface);
        p.setColor(group, QPalette::ButtonText, C::text);
        p.setColor(group, QPalette::BrightText, C::error);
        p.setColor(group, QPalette::Highlight, C::primary);
        p.setColor(group, QPalette::HighlightedText, C::onPrimary);
        p.setColor(group, QPalette::Link, C::primary);
        p.setColor(group, QPalette::Mid, C::border);
        p.setColor(group, QPalette::Dark, C::background);
        p.setColor(group, QPalette::Light, C::raised);
    }
    // The Disabled group changes only these six roles: the three text roles grey to textMuted, the
    // backgrounds stay as when enabled; Highlight and the other roles keep Qt's disabled defaults.
    p.setColor(QPalette::Disabled, QPalette::WindowText, C::textMuted);
    p.setColor(QPalette::Disabled, QPalette::Text, C::textMuted);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, C::textMuted);
    p.setColor(QPalette::Disabled, QPalette::Window, C::background);
    p.setColor(QPalette::Disabled, QPalette::Base, C::background);
    p.setColor(QPalette::Disabled, QPalette::Button, C::surface);

    return p;
}

} // namespace

ThemeData AppTheme::dark()
{
    // The sheet is assembled from five parts. The first four are raw templates filled by
    // QString::arg, which fills the lowest-numbered markers left first: the first call fills %1 to
    // %11 with colours, so the second call's three families land in %12, %13 and %14. In the
    // second part QLabel[tone="owed"] takes negative, "paid" positive and "credit" info; in the
    // fourth part a second call fills %10 with background and %11 with primary.
    ThemeData theme;
    theme.palette = darkPalette();
    // textFamily() is read here, so a theme built before font registration names the fallback
    // face, as does every family marker in the sheet.
    theme.font = QFont(textFamily());
    theme.font.setPixelSize(14);

    // Named object classes used by screens: QFrame#card, QPushButton[kind=...],
    // QLabel[role=...]. Widgets opt in through object names and properties.
    theme.styleSheet =
        QStringLiteral(R"(
QWidget { color: %1; font-family: "%12"; }
QMainWindow, QDialog { background: %2; }
QFrame[card="true"] { background: %3; border: 1px solid %4; border-radius: 12px; }
QToolBar, QFrame[appBar="true"] { background: %3; border: none; }
QLabel[appBarTitle="true"] { font-size: 18px; font-weight: 600; color: %1; }
QLabel[muted="true"] { color: %5; }
QLabel[secondary="true"] { color: %6; }
QLabel[error="true"] { color: %7; }
QLabel[title="true"] { font-family: "%13"; font-weight: 600; }
QLabel[figure="true"] { font-family: "%14"; }
QPushButton { min-height: 46px; border-radius: 8px; padding: 0 16px; font-size: 14px; font-weight: 600;
              background: %8; color: %9; border: none; outline: none; }
QPushButton:hover, QPushButton:pressed, QPushButton:checked { background: %10; color: %9; border: none; }
QPushButton:disabled { background: %4; color: %5; border: none; }
QPushButton[kind="outlined"], QPushButton[kind="outlined"]:default, QPushButton[kind="outlined"]:checked {
    background: transparent; color: %6; border: 1px solid %4; }
QPushButton[kind="outlined"]:hover, QPushButton[kind="outlined"]:focus { background: transparent; border: 1px solid %8; }
QPushButton[kind="outlined"]:pressed { background: %11; border: 1px solid %8; }
QPushButton[kind="outlined"]:disabled { background: transparent; color: %5; border: 1px solid %4; }
QPushButton[kind="text"], QPushButton[kind="text"]:hover, QPushButton[kind="text"]:focus,
QPushButton[kind="text"]:pressed, QPushButton[kind="text"]:default {
    background: transparent; color: %8; border: none; min-height: 36px; padding: 0 8px; }
QPushButton[kind="text"]:hover, QPushButton[kind="text"]:focus { color: %10; }
QPushButton[kind="text"]:disabled { background: transparent; color: %5; }
QPushButton[kind="danger"], QPushButton[kind="danger"]:hover, QPushButton[kind="danger"]:focus,
QPushButton[kind="danger"]:pressed, QPushButton[kind="danger"]:default { background: %7; color: #000000; border: none; }
QPushButton:focus, QPushButton:hover:focus, QPushButton:checked:focus, QPushButton[kind="danger"]:focus {
    border: 2px solid %1; }
QPushButton[kind="outlined"]:focus, QPushButton[kind="outlined"]:hover:focus { border: 2px solid %8; }
QPushButton[kind="text"]:focus, QPushButton[kind="text"]:hover:focus { border: 1px solid %8; border-radius: 8px; }
QToolButton { border: 1px solid transparent; border-radius: 8px; background: transparent; }
QToolButton:hover { background: %11; }
QToolButton:focus { border: 1px solid %8; background: %11; }
QCheckBox, QRadioButton { border: 1px solid transparent; border-radius: 6px; padding: 2px 4px; }
QCheckBox:focus, QRadioButton:focus { border: 1px solid %8; }
QTabBar:focus { outline: none; }
QTabBar::tab:focus { background: %11; }
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QDateEdit, QSpinBox, QDoubleSpinBox {
    background: %2; border: 1px solid %4; border-radius: 8px; padding: 12px 14px; color: %1;
    selection-background-color: %8; selection-color: %9; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus, QDateEdit:focus {
    border: 1.5px solid %8; }
QLineEdit[invalid="true"] { border: 1px solid %7; }
QLineEdit { lineedit-password-character: 8226; }
QComboBox { padding-right: 34px; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 30px;
                       border: none; background: transparent; }
QComboBox::down-arrow { image: url(":/theme/combo_arrow.png"); width: 10px; height: 6px; }
QComboBox QAbstractItemView { background: %3; border: 1px solid %4; selection-background-color: %11; }
QLabel[inputLabel="true"] { color: %5; font-size: 13px; }
QFrame[divider="true"] { background: %4; max-height: 1px; min-height: 1px; border: none; }
QScrollArea { background: transparent; border: none; }
QScrollBar:vertical { background: %2; width: 8px; }
QScrollBar::handle:vertical { background: %4; border-radius: 4px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QListView, QTreeView, QTableView, #ReportList { background: %2; border: none; alternate-background-color: %3; }
QHeaderView::section { background: %3; color: %6; border: none; border-bottom: 1px solid %4; padding: 6px; }
QTabBar::tab { background: transparent; color: %6; padding: 10px 16px; border-bottom: 2px solid transparent; }
QTabBar::tab:selected { color: %8; border-bottom: 2px solid %8; }
QMenu { background: %11; border: 1px solid %4; }
QMenu::item:selected { background: %4; }
QToolTip { background: %11; color: %1; border: 1px solid %4; }
QCheckBox::indicator, QRadioButton::indicator { width: 18px; height: 18px; }
)")
            .arg(css(text), css(background), css(surface), css(border), css(textMuted), css(textSecondary), css(error),
                 css(primary), css(onPrimary), css(secondary), css(raised))
            .arg(textFamily(), titleFamily(), figureFamily());
    // Looks chosen by dynamic properties (see the header).
    theme.styleSheet +=
        QStringLiteral(R"(
QLabel[tone="owed"], QPushButton[tone="owed"] { color: %1; }
QLabel[tone="paid"], QPushButton[tone="paid"] { color: %2; }
QLabel[tone="credit"], QPushButton[tone="credit"] { color: %3; }
QLabel[tone="accent"], QPushButton[tone="accent"] { color: %4; }
QLabel[tone="secondary"], QPushButton[tone="secondary"] { color: %5; }
QLabel[tone="muted"], QPushButton[tone="muted"] { color: %6; }
QPushButton[role="danger"] { background: %1; color: %7; }
QPushButton[role="info"] { background: %3; color: %7; }
QPushButton[role="fab"] { min-height: 52px; border-radius: 26px; padding: 0 22px; }
QFrame[card="true"]:focus { border: 1px solid %4; }
QListView[recordList="true"]:focus { border: 1px solid %4; border-radius: 8px; }
QListView[recordList="true"] { background: transparent; border: none; }
QWidget[listPage="true"] { background: transparent; }
#ExportBar QPushButton[tone="owed"] { border-color: %1; }
#ExportBar QPushButton[tone="paid"] { border-color: %2; }
#ExportBar QPushButton[tone="accent"] { border-color: %4; }
QPushButton[kind="outlined"][tone="accent"] { border-color: %4; }
QPushButton[kind="outlined"][tone="accent"]:disabled { color: %6; border-color: %9; }
QLabel[badge="true"] { background: %8; color: %4; border-radius: 20px; }
QProgressBar { background: %9; border: none; border-radius: 1px; }
QProgressBar::chunk { background: %4; }
QFrame[chip="true"] { background: %11; border: 1px solid %9; border-radius: 20px; }
QFrame[chip="true"][highlighted="true"] { background: %10; border-color: %4; }
QFrame[chip="true"] QLabel { color: %5; font-size: 12px; background: transparent; border: none; }
QFrame[chip="true"][highlighted="true"] QLabel { color: %4; }
QFrame[chip="true"] QToolButton { background: transparent; border: none; }
QFrame[chip="true"]:focus { border: 2px solid %4; }
)")
            .arg(css(negative), css(positive), css(info), css(primary), css(textSecondary), css(textMuted),
                 css(onPrimary), rgba(primary, 40), css(border), rgba(primary, 38), css(raised));
    // The homes: the payment cards, the quick actions, the figures and the
    // business home's drawer. Each rule names every state the generic button
    // rules above name, so that those never show through.
    theme.styleSheet += QStringLiteral(R"(
QPushButton[paymentCard="true"], QPushButton[paymentCard="true"]:hover, QPushButton[paymentCard="true"]:pressed,
QPushButton[paymentCard="true"]:checked, QPushButton[paymentCard="true"]:disabled {
    background: %1; border: 1px solid %2; border-radius: 12px; }
QPushButton[paymentCard="true"][paymentTone="accent"]:hover { border-color: %3; }
QPushButton[paymentCard="true"][paymentTone="owed"]:hover { border-color: %4; }
QPushButton[paymentCard="true"]:focus, QPushButton[paymentCard="true"]:hover:focus,
QPushButton[paymentCard="true"]:checked:focus { border: 2px solid %3; }
QToolButton[quickAction="true"], QToolButton[quickAction="true"]:hover, QToolButton[quickAction="true"]:focus {
    background: %1; border: 1px solid %2; border-radius: 12px; color: %5; padding: 10px; }
QToolButton[quickAction="true"]:hover { border-color: %3; }
QToolButton[quickAction="true"]:focus { border: 2px solid %3; }
QLabel[figureTone="today"], QFrame[chip="true"] QLabel[figureTone="today"] { color: %6; font-weight: 700; }
QLabel[figureTone="month"], QFrame[chip="true"] QLabel[figureTone="month"] { color: %3; font-weight: 700; }
QLabel[figureTone="owed"], QFrame[chip="true"] QLabel[figureTone="owed"] { color: %7; font-weight: 700; }
QLabel[figureTone="settled"], QFrame[chip="true"] QLabel[figureTone="settled"] { color: %8; font-weight: 700; }
QLabel[figureTone="stock"], QFrame[chip="true"] QLabel[figureTone="stock"] { color: %5; font-weight: 700; }
QLabel[figureTone="alarm"], QFrame[chip="true"] QLabel[figureTone="alarm"] { color: %4; font-weight: 700; }
QLabel#drawerRole { color: %3; background: %9; border: 1px solid %3; border-radius: 6px; padding: 2px 8px; }
QPushButton[drawerEntry="true"], QPushButton[drawerEntry="true"]:hover, QPushButton[drawerEntry="true"]:pressed,
QPushButton[drawerEntry="true"]:checked, QPushButton[drawerEntry="true"]:disabled {
    text-align: left; padding: 0 12px; border: none; border-radius: 8px; background: transparent; color: %5;
    font-weight: 400; min-height: 44px; }
QPushButton[drawerEntry="true"]:hover { background: %10; }
QPushButton[drawerEntry="true"][current="true"], QPushButton[drawerEntry="true"][current="true"]:hover,
QPushButton[drawerEntry="true"][current="true"]:pressed, QPushButton[drawerEntry="true"][current="true"]:checked,
QPushButton[drawerEntry="true"][current="true"]:disabled { background: %9; color: %7; font-weight: 600; }
QPushButton[drawerEntry="true"]:focus, QPushButton[drawerEntry="true"]:hover:focus,
QPushButton[drawerEntry="true"]:checked:focus { border: 1px solid %3; }
)")
                            .arg(css(surface), css(border), css(primary), css(negative), css(text), css(positive),
                                 css(secondary), css(textMuted), rgba(primary, 38), css(raised));
    // The entry pages (the counter, a purchase): the bottom section of their
    // frame, the error banners, note boxes and the supplier chip.
    theme.styleSheet += QStringLiteral(R"(
QFrame#bottomSection { background: %1; border-top: 1px solid %2; }
#NewSaleScreen QFrame#errorBanner { background: %3; border-radius: 8px; }
#NewPurchaseScreen QFrame#errorBanner { background: %4; }
#NewSaleScreen QFrame#lowStockNote { background: %5; border: 1px solid %6; border-radius: 8px; }
#NewSaleScreen QFrame#overpaymentBox { background: %7; border: 1px solid %8; border-radius: 8px; }
#NewSaleScreen QLabel#balanceDue { color: %9; }
#NewSaleScreen QPushButton#addItem { border-radius: 16px; padding: 0 20px; }
QPushButton#supplierChip { background: %10; border: 1px solid %11; border-radius: 8px; padding: 0; }
QPushButton#supplierChip[chosen="true"] { border: 1px solid %2; }
QPushButton#supplierChip:focus { border: 2px solid %11; }
)")
                            .arg(css(surface), css(border), rgba(error, 36), rgba(negative, 30), rgba(primary, 30),
                                 rgba(primary, 110), rgba(info, 30), rgba(info, 110), css(secondary))
                            .arg(css(background), css(primary));
    // pieceSheet goes last and fills its colours through {name} placeholders rather than %n
    // markers, then its three families by arg.
    theme.styleSheet += pieceSheet();
    return theme;
}

void AppTheme::apply(QApplication& app)
{
    // The same as running the two theme_startup steps back to back; the palette does not depend on
    // fonts, the font and sheet do.
    theme_startup::applyPalette(app);
    theme_startup::applyFontAndSheet(app);
}

namespace theme_startup {

void applyPalette(QApplication& app)
{
    // Every QLocale built without arguments afterwards is US English, so numbers and dates do not
    // follow the system locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QPalette palette = darkPalette();
    // The style goes first: setting an application style can put the palette back to defaults, so
    // the dark palette is set after it.
    app.setStyle(QStringLiteral("Fusion"));
    app.setPalette(palette);
}

void applyFontAndSheet(QApplication& app)
{
    // Registers fonts now unless that is already done; while the background worker is registering,
    // this waits for it, so the font and sheet below name the families registration made
    // available.
    AppTheme::loadFonts();
    const ThemeData theme = AppTheme::dark();
    app.setFont(theme.font);
    app.setStyleSheet(theme.styleSheet);
}

void loadFontsInBackground()
{
    // Static, so the first call starts the worker and keeps its future; later calls find it valid
    // and return, and at most one worker starts. A std::async future waits in its destructor, so
    // at exit this static blocks until registration ends.
    static std::future<void> loading;
    if (loading.valid())
        return;
    loading = std::async(std::launch::async,
                         [folders = fontFolders()] { std::call_once(fontsOnce(), registerFonts, folders); });
}

} // namespace theme_startup

} // namespace twl
