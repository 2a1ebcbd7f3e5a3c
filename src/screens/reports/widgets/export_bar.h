#pragma once

#include "screens/reports/services/export_service.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace twl {
class ProgressBand;
} // namespace twl

namespace twl::reports {

enum class ExportKind { Pdf, Excel, Print };

// The export band of a report: "PDF", "Excel" and "Print", and while one of
// them runs a gold ring with "Generating…", the rows written of how many,
// and "Cancel" in their place. A press takes the report's export from the
// source (the rows listed at that moment) and runs it through ExportService;
// a failure ends the busy state and shows its text in a red snack bar;
// "Cancel" stops the export at its next window and leaves no file.
//
//   auto* bar = new ExportBar(this);
//   bar->setSource([this] { return exportOf(currentRows()); });
class ExportBar : public QWidget {
    Q_OBJECT
public:
    explicit ExportBar(QWidget* parent = nullptr);

    void setSource(std::function<ReportExport()> source);
    bool isExporting() const { return exporting_; }
    QPushButton* button(ExportKind kind) const;

    // What a press runs; completes when the export has ended (tests).
    QCoro::Task<> runExport(ExportKind kind);
    // The ring, the count and "Cancel" shown while an export runs.
    ProgressBand* progressBand() const { return busy_; }

Q_SIGNALS:
    void exportingChanged(bool exporting);

private:
    void setExporting(bool exporting);
    // Lays the report out, asks which pages over this bar and prints them; a
    // cancelled question, or a bar closed meanwhile, prints nothing.
    QCoro::Task<> print(ReportExport report, std::shared_ptr<ExportProgress> progress);

    std::function<ReportExport()> source_;
    bool exporting_ = false;
    QWidget* buttons_;
    ProgressBand* busy_;
    QPushButton* pdf_;
    QPushButton* excel_;
    QPushButton* print_;
    QPushButton* pressed_ = nullptr; // the button of the running export
};

// The print dialog over `anchor` for a document of `pages` pages: "From:"
// starts at 1 and "To:" at `pages`; a text that is not a whole number counts
// as 1 in From and `pages` in To, and both are kept within 1..pages; "Print"
// is disabled while From is above To. Gives the range for "Print", nothing
// for "Cancel" or any other close.
QCoro::Task<std::optional<PageRange>> askPrintRange(QWidget* anchor, int pages);

// The range the two fields give (see askPrintRange).
PageRange pageRangeOf(const QString& fromText, const QString& toText, int pages);

} // namespace twl::reports
