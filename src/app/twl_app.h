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
    // starts and awaits `prepare` (the refill of the offline tables, which
    // waits on the secure store), then opens the data file, installs the
    // routes and follows the router: no screen is built, and none reads those
    // tables, before `prepare` ends. Its failure is logged and the
    // application starts all the same. A data file that cannot be opened
    // shows the start-up error view instead of any screen (its "Try Again"
    // starts again from `prepare`); one that opened read-only says so there
    // first, and goes on to the screens when the user chooses.
    QCoro::Task<> startAfter(std::function<QCoro::Task<>()> prepare);

protected:
    void keyPressEvent(QKeyEvent* event) override;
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
    bool readOnlyAccepted_ = false;
    bool screensShown_ = false;
};

} // namespace twl
