#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace twl {

// A short message floating at the bottom of the main window: green for a
// success, red for a failure, neutral otherwise. It stays `durationMs` and
// messages shown meanwhile wait their turn.
//
//   SnackBar::show(this, "Customer saved", SnackBar::Kind::Success);
class SnackBar {
public:
    enum class Kind { Info, Success, Error };

    static constexpr int kDefaultDuration = 4000;

    static void show(QWidget* anchor, const QString& text, Kind kind = Kind::Info, int durationMs = kDefaultDuration);
    // The same with a second line, `detail` (a file name, say), that the user
    // can select and copy while the message shows.
    static void showWithDetail(QWidget* anchor, const QString& text, const QString& detail, Kind kind = Kind::Info,
                               int durationMs = kDefaultDuration);

    // The message shown now over the window of `anchor` (empty when none), its
    // second line, and how many wait behind it.
    static QString currentText(const QWidget* anchor);
    static QString currentDetail(const QWidget* anchor);
    static int queuedCount(const QWidget* anchor);

    // The latest messages given to the window of `anchor` (shown, showing or
    // waiting), oldest first; the last 50 are kept. How long one stays on
    // screen is the clock's business: tests read what was said here.
    static QStringList messages(const QWidget* anchor);

    // Keeps the message above layers opened after it.
    static void raiseOver(QWidget* window);
};

} // namespace twl
