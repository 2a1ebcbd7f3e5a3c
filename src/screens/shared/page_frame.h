#pragma once

#include <QMargins>
#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace twl {
class TitleBar;
}

namespace twl::shared {

// The frame of a page that puts a record together and saves it (the
// counter's sale, a purchase): a progress ring while the record to edit is
// read, else the title bar with its back arrow, the page's own content, and
// under it a bottom section across the window for the totals and the
// primary action, its column at a readable width. The screen fills the
// content and the bottom column; the frame holds no data of its own.
class PageFrame : public QWidget {
public:
    explicit PageFrame(const QString& title, QWidget* parent = nullptr);

    TitleBar* titleBar() const { return bar_; }
    // Between the title bar and the bottom section, without margins or
    // spacing: the screen's header and body (the body with a stretch).
    QVBoxLayout* content() const { return content_; }
    // The bottom section's column.
    QVBoxLayout* bottom() const { return bottomColumn_; }

    // The progress ring in place of the page, while the record is read.
    void setLoading(bool loading);
    void setBottomShown(bool shown);
    bool showsBottom() const;

private:
    QStackedWidget* pages_;
    TitleBar* bar_;
    QVBoxLayout* content_;
    QFrame* bottomSection_;
    QVBoxLayout* bottomColumn_;
};

// A scroll area for a page's body, without a frame; Tab stops at what it
// holds, not at the area.
QScrollArea* bodyScroll(QWidget* content);

// The sizes of an entry page's error banner (its ground: the style sheet's
// rule for the page's #errorBanner).
struct ErrorBannerLook {
    QMargins margins;
    int iconSize = 18;
    int closeIconSize = 16;
    QString closeName; // the object name of its close button
};

// A banner with an error icon, the wrapped error text (object name
// "errorBannerText", given through `text`) and a close button that calls
// `onClose` (while `context` lives).
QFrame* errorBanner(const ErrorBannerLook& look, QLabel** text, QObject* context, std::function<void()> onClose);

// Sets the theme's `tone` property of `widget` ("owed", "paid", ...; empty
// for the default look) and restyles it, only when it changes.
void setToneProperty(QWidget* widget, const QString& tone);

} // namespace twl::shared
