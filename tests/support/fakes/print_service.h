#pragma once

#include "core/platform/print_service.h"

#include <QByteArray>
#include <QList>
#include <QPageLayout>

namespace twl {

// Records every job instead of printing it, and draws it on a PDF
// writer of the job's paper as a printer would, keeping those bytes too.
// `failWith` makes the following jobs throw with that text.
class RecordingPrintService : public PrintService {
public:
    struct Record {
        QString name;
        QByteArray pdf;
        QPageLayout pageLayout;
        QByteArray printed; // what `render` drew, as a PDF file
    };

    QCoro::Task<> print(PrintJob job) override;

    const QList<Record>& jobs() const { return jobs_; }
    void clear() { jobs_.clear(); }
    void failWith(QString message) { failure_ = std::move(message); }

private:
    QList<Record> jobs_;
    QString failure_;
};

} // namespace twl
