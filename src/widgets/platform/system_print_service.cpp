#include "widgets/platform/system_print_service.h"

#include <QApplication>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

#include <QCoro/QCoroSignal>

#include <memory>
#include <stdexcept>

namespace twl {

QCoro::Task<> SystemPrintService::print(PrintJob job)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw std::runtime_error("Printing needs the running application.");
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(job.name);
    applyPaper(*printer, job.pageLayout);

    // A top-level dialog, so closing the main window cannot delete it while
    // this coroutine waits for it.
    auto* dialog = new QPrintDialog(printer.get(), nullptr);
    dialog->setWindowTitle(QStringLiteral("Print %1").arg(job.name));
    dialog->setWindowModality(Qt::ApplicationModal);
    // A framed window with room for the theme's larger fields, centred over
    // the application's window.
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->resize(dialog->sizeHint().expandedTo(QSize(720, 560)));
    if (const QWidget* window = QApplication::activeWindow())
        dialog->move(window->geometry().center() - dialog->rect().center());
    QPointer<QPrintDialog> guard(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (guard)
        guard->deleteLater();
    if (result != QDialog::Accepted)
        co_return;
    if (!job.render)
        throw std::runtime_error("The document has nothing to print.");
    applyPaper(*printer, job.pageLayout);
    job.render(*printer);
}

bool SystemPrintService::applyPaper(QPrinter& printer, const QPageLayout& layout)
{
    const bool taken = printer.setPageLayout(layout);
    printer.setFullPage(true); // after the layout, which brings its own mode
    return taken;
}

} // namespace twl
