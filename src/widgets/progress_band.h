#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QTimer;

namespace twl {

class ExportProgress;

// A gold ring, "Generating…" with the rows written of how many, and
// "Cancel", following a long export's progress. Cancel asks the export to
// stop (it stops at its next window and leaves no file) and shows
// "Cancelling…" until the export ends.
//
//   auto progress = std::make_shared<ExportProgress>();
//   band->follow(progress);
//   co_await service.exportExcel(report, progress);
//   band->follow(nullptr);
class ProgressBand : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBand(QWidget* parent = nullptr);

    // Follows `progress` (null: none; the band keeps showing its last text).
    void follow(std::shared_ptr<ExportProgress> progress);
    void cancel();
    QString text() const;
    QPushButton* cancelButton() const { return cancel_; }

private:
    void update();

    std::shared_ptr<ExportProgress> progress_;
    QLabel* label_;
    QPushButton* cancel_;
    QTimer* ticker_;
};

} // namespace twl
