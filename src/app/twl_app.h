#pragma once

#include <QMainWindow>
#include <QPointer>

class QStackedWidget;

namespace twl {

// The root window: titled "Tarnwell", dark theme, one locale. The router
// places the current page into it through `setPage`.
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

private:
    QStackedWidget* stack_;
    QMetaObject::Connection routerConnection_;
};

} // namespace twl
