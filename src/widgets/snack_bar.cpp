/*
 * Queues short messages per window and shows them one at a time as a bar near the bottom of that
 * window. The public SnackBar functions find the window's SnackBarHost by object name among its
 * direct children, creating one only when showing. `enqueue` shows a message at once when no bar
 * is up; the single-shot timer then calls `next`, which removes the bar and shows the following
 * message. Window resizes re-place the bar.
 */
#include "widgets/snack_bar.h"

#include "widgets/theme/app_theme.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>

namespace twl {

namespace {

// One queued message; an empty detail gives a single-line bar.
struct Message {
    QString text;
    SnackBar::Kind kind;
    int durationMs;
    QString detail;
};

// One per window: shows the messages one after another.
class SnackBarHost : public QObject {
public:
    explicit SnackBarHost(QWidget* window) : QObject(window), window_(window)
    {
        setObjectName(QStringLiteral("SnackBarHost"));
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &SnackBarHost::next);
        window_->installEventFilter(this);
    }

    static SnackBarHost* of(const QWidget* anchor, bool create)
    {
        if (!anchor)
            return nullptr;
        QWidget* window = anchor->window();
        auto* host = window->findChild<SnackBarHost*>(QStringLiteral("SnackBarHost"), Qt::FindDirectChildrenOnly);
        if (!host && create)
            host = new SnackBarHost(window);
        return host;
    }

    void enqueue(Message message)
    {
        // Records each text as it is queued, not as it is shown, and keeps the last
        // `kKeptMessages` (50): the 51st drops the first.
        said_.append(message.text);
        if (said_.size() > kKeptMessages)
            said_.removeFirst();
        queue_.push_back(std::move(message));
        // With no bar up the message shows at once; otherwise it waits for the timer.
        if (!bar_)
            next();
    }

    QString currentText() const { return bar_ ? label_->text() : QString(); }
    QString currentDetail() const { return bar_ && detail_ ? detail_->text() : QString(); }
    int queued() const { return static_cast<int>(queue_.size()); }
    const QStringList& said() const { return said_; }
    void raise()
    {
        if (bar_)
            bar_->raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Resize)
            place();
        // Never consumes the event, so the window still handles its own resize.
        return false;
    }

private:
    void next()
    {
        // The old bar is hidden at once and deleted from the event loop.
        if (bar_) {
            bar_->hide();
            bar_->deleteLater();
            bar_ = nullptr;
        }
        if (queue_.empty())
            return;
        // Copied, because `pop_front` destroys the front element.
        const Message message = queue_.front();
        queue_.pop_front();

        bar_ = new QFrame(window_);
        bar_->setObjectName(QStringLiteral("SnackBar"));
        // Clicks go through the bar to the page below.
        bar_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The theme's style sheet colours the bar by its kind (#SnackBar).
        bar_->setProperty("snackKind", static_cast<int>(message.kind));
        auto* layout = new QVBoxLayout(bar_);
        layout->setContentsMargins(16, 14, 16, 14);
        label_ = new QLabel(message.text, bar_);
        label_->setTextFormat(Qt::PlainText);
        label_->setWordWrap(true);
        layout->addWidget(label_);
        detail_ = nullptr;
        if (!message.detail.isEmpty()) {
            // A second line the user can select and copy: the bar then takes
            // the mouse.
            bar_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
            detail_ = new QLabel(message.detail, bar_);
            detail_->setObjectName(QStringLiteral("SnackBarDetail"));
            detail_->setTextFormat(Qt::PlainText);
            detail_->setWordWrap(true);
            detail_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            detail_->setFont(AppTheme::figureFont(13));
            layout->addWidget(detail_);
        }
        place();
        bar_->show();
        bar_->raise();
        // A zero or negative duration still starts a 1 ms timer, so the queue keeps moving.
        timer_.start(std::max(1, message.durationMs));
    }

    void place()
    {
        if (!bar_)
            return;
        // Example: a 400-pixel-wide window gives w = 368 at x 16; windows wider than 632 get a
        // 600-pixel bar.
        const int w = std::min(600, std::max(0, window_->width() - 32));
        // Uses the height for that width so wrapped labels fit; when it gives 0 or less, the size
        // hint's height is used instead.
        const int h =
            bar_->layout()->heightForWidth(w) > 0 ? bar_->layout()->heightForWidth(w) : bar_->sizeHint().height();
        // Sits 16 pixels above the window's bottom edge.
        bar_->setGeometry((window_->width() - w) / 2, window_->height() - h - 16, w, h);
    }

    QWidget* window_;
    QPointer<QFrame> bar_;
    QLabel* label_ = nullptr;
    QLabel* detail_ = nullptr;
    QTimer timer_;
    std::deque<Message> queue_;
    QStringList said_;
    static constexpr qsizetype kKeptMessages = 50;
};

} // namespace

void SnackBar::show(QWidget* anchor, const QString& text, Kind kind, int durationMs)
{
    // Showing creates the host on first use; the query functions below pass false, so asking never
    // creates one.
    if (auto* host = SnackBarHost::of(anchor, true))
        host->enqueue({text, kind, durationMs, {}});
}

void SnackBar::showWithDetail(QWidget* anchor, const QString& text, const QString& detail, Kind kind, int durationMs)
{
    if (auto* host = SnackBarHost::of(anchor, true))
        host->enqueue({text, kind, durationMs, detail});
}

QString SnackBar::currentDetail(const QWidget* anchor)
{
    auto* host = SnackBarHost::of(anchor, false);
    return host ? host->currentDetail() : QString();
}

QString SnackBar::currentText(const QWidget* anchor)
{
    auto* host = SnackBarHost::of(anchor, false);
    return host ? host->currentText() : QString();
}

int SnackBar::queuedCount(const QWidget* anchor)
{
    auto* host = SnackBarHost::of(anchor, false);
    return host ? host->queued() : 0;
}

QStringList SnackBar::messages(const QWidget* anchor)
{
    auto* host = SnackBarHost::of(anchor, false);
    // Holds queued messages that have not been shown yet as well.
    return host ? host->said() : QStringList();
}

void SnackBar::raiseOver(QWidget* window)
{
    if (auto* host = SnackBarHost::of(window, false))
        host->raise();
}

} // namespace twl
