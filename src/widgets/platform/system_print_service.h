#pragma once

#include "core/platform/print_service.h"

class QPrinter;

namespace twl {

// The system print dialog and printer. It needs widgets, so it is built into
// the widgets library; the application installs it at start.
class SystemPrintService : public PrintService {
public:
    QCoro::Task<> print(PrintJob job) override;

    // Gives `printer` the job's paper, full page. The print dialog sets the
    // paper of the printer chosen in it (often Letter or A4), so this runs
    // again once the dialog is accepted. Returns false when the printer
    // cannot take that paper (it keeps its own).
    static bool applyPaper(QPrinter& printer, const QPageLayout& layout);
};

} // namespace twl
