#pragma once

#include <QWidget>

namespace twl {

// The page of everyone who is not signed in (route "/"): fixed texts that
// present the product, and buttons that all go to "/login".
class LandingScreen : public QWidget {
    Q_OBJECT
public:
    explicit LandingScreen(QWidget* parent = nullptr);

    // The footer's rights line for a year.
    static QString rightsNotice(int year);

    // Builds now the sections below the first view, which otherwise come
    // just after the page's first paint.
    void finishBuilding();

private:
    class Page;
    Page* page_;
};

} // namespace twl
