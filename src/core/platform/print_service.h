#pragma once

#include <QByteArray>
#include <QList>
#include <QPageLayout>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

class QPagedPaintDevice;
class QPrinter;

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

// Hands documents to the system's printing.
class PrintService {
public:
    virtual ~PrintService() = default;

    // Opens the print dialog for the job and, when the user prints, draws it
    // on the chosen printer. Completes when the dialog has been dealt with;
    // whether the user printed or cancelled is not reported. Throws when the
    // job cannot be printed.
    virtual QCoro::Task<> print(PrintJob job) = 0;
};

// The system print dialog and printer.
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
