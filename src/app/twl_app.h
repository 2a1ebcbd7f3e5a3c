#pragma once

#include <QMainWindow>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>

class QStackedWidget;

namespace twl {

// The root window: titled "Tarnwell", dark theme, one locale. The router
// places the current page into it through `setPage`. Esc that no field or
// open layer took, Alt+Left (the platform's "back" keys) and the mouse's back
// button go back from the router's page (AppRouter::navigateBack) while no
// layer is open over it.
class TwlApp : public QMainWindow {
    Q_OBJECT
public:
    explicit TwlApp(QWidget* parent = nullptr);

    static QString title() { return QStringLiteral("Tarnwell"); }

    // Shows `page` as the window's content; the window takes ownership. The
    // previous page is removed and deleted later.
    void setPage(QWidget* page);
    QWidget* page() const;

    // Shows the pages of routerProvider's router, and of each new router
    // that a change of the session brings.
    void followRouter();

    // Start-up: shows the window at once with a plain loading view, then
    // starts `prepare` (the refill of the offline tables, which waits on the
    // secure store) and opens the data file while it waits. With
    // `screensWait` (a saved session, whose first page reads those tables)
    // it awaits `prepare`, then sets the theme's font and style sheet (which
    // wait for the bundled fonts), installs the routes and follows the
    // router: no screen is built before `prepare` ends. Without it (a start
    // with no saved session, whose first page, the landing page, reads
    // neither the secure store nor those tables) the screens come as soon as
    // the theme is in and `prepare` ends behind them. Its failure is logged
    // and the application starts all the same. A data file that cannot be
    // opened shows the start-up error view instead of any screen (its "Try
    // Again" starts again from `prepare`); one that opened read-only says so
    // there first, and goes on to the screens when the user chooses.
    QCoro::Task<> startAfter(std::function<QCoro::Task<>()> prepare, bool screensWait = true);

    // The size the window opens at (its frame included, `frame` being what
    // the frame adds): the one the user last gave it, else kOpeningSize,
    // made to fit into `available` (a screen's available area) when it does
    // not; a remembered size below kMinimumSize counts as none.
    static QSize openingSize(const QRect& available, const QSize& frame);
    // Resizes the window to openingSize of its screen and places it inside
    // that screen's available area (start-up does this before showing it).
    void openAtFittedSize();

    static constexpr QSize kOpeningSize{1280, 800};
    static constexpr QSize kMinimumSize{960, 640};

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Remembers the size the user gave the window (its normal size when it
    // is maximised) for the next start.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Goes back from the router's page unless a layer is open over it.
    bool navigateBack();
    // Opens the data file and shows the screens, or the start-up error view.
    void openBooks();
    void showScreens();

    QStackedWidget* stack_;
    QMetaObject::Connection routerConnection_;
    std::function<QCoro::Task<>()> prepare_;
    bool screensWait_ = true;
    bool readOnlyAccepted_ = false;
    bool screensShown_ = false;
};

} // namespace twl
