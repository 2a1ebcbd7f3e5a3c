/*
 * Records print jobs instead of printing them; a set failure throws before anything is recorded.
 */
#include "support/fakes/print_service.h"

#include <QBuffer>
#include <QPdfWriter>

#include <stdexcept>

namespace twl {

QCoro::Task<> RecordingPrintService::print(PrintJob job)
{
    if (!failure_.isEmpty())
        throw std::runtime_error(failure_.toStdString());
    Record record{job.name, job.pdf, job.pageLayout, {}};
    if (job.render) {
        QBuffer buffer(&record.printed);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(600);
        writer.setPageLayout(job.pageLayout);
        job.render(writer);
    }
    // Appended after the writer and buffer leave scope, so printed holds the finished PDF; it
    // stays empty when the job has no render.
    jobs_.append(record);
    co_return;
}

} // namespace twl
