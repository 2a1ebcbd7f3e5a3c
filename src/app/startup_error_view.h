#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace twl {

// The one view that start-up shows in place of the screens when the data
// file cannot be used as it should: the file's path, what happened in plain
// words and what to do, with one way on. A failure offers "Try Again" (the
// open is tried afresh: the other program closed, space freed); a file that
// opened read-only offers "Open Read-Only" to go on to the books.
class StartupErrorView : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString title;    // "Tarnwell cannot open your books"
        QString path;     // the data file
        QString happened; // what happened, in plain words
        QString todo;     // what to do
        QString action;   // the button: "Try Again" or "Open Read-Only"
    };

    StartupErrorView(Content content, std::function<void()> onAction, QWidget* parent = nullptr);

    const Content& content() const { return content_; }

private:
    Content content_;
};

} // namespace twl
