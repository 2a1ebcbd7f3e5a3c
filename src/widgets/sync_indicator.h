#pragma once

#include "widgets/sync_look.h"

#include <QAbstractButton>

class QLabel;

namespace twl {

class Spinner;

// The sync status in one glance, for title bars: a 22-unit mark (or a
// spinner while the engine is busy) with a count badge of waiting changes at
// its upper right; a click opens the sync manager ("/sync"). It follows the
// engine it is given (the screens give syncStatusProvider's) and starts
// nothing itself.
class SyncIndicator : public QAbstractButton {
    Q_OBJECT
public:
    explicit SyncIndicator(SyncService& engine, QWidget* parent = nullptr);

    const SyncIndicatorLook& look() const { return look_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void render();

    SyncService& engine_;
    SyncIndicatorLook look_;
    QLabel* mark_;
    Spinner* spinner_;
    QLabel* badge_;
};

} // namespace twl
