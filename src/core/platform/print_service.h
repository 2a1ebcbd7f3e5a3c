#pragma once

#include <QByteArray>
#include <QList>
#include <QPageLayout>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

class QPagedPaintDevice;

namespace twl {

// One document to print.
struct PrintJob {
    QString name;           // the job's name, as the print queue shows it
    QByteArray pdf;         // the document as a PDF file
    QPageLayout pageLayout; // the paper it asks for
    // Draws the document on the printer (the same layout as the PDF); may
    // throw, which fails the print.
    std::function<void(QPagedPaintDevice&)> render;
};

// Hands documents to the system's printing. The system's print dialog needs
// widgets, so it lives above the core (SystemPrintService, which the
// application installs through AppServices::setPrintService).
class PrintService {
public:
    virtual ~PrintService() = default;

    // Opens the print dialog for the job and, when the user prints, draws it
    // on the chosen printer. Completes when the dialog has been dealt with;
    // whether the user printed or cancelled is not reported. Throws when the
    // job cannot be printed.
    virtual QCoro::Task<> print(PrintJob job) = 0;
};

} // namespace twl
