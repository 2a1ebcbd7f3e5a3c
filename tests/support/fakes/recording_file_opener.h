#pragma once

#include "core/platform/file_opener.h"

#include <QByteArray>
#include <QList>

namespace twl {

// Records every file it is asked to open instead of opening it, with the
// file's contents at that moment. `answer` is what the following requests
// give; `failWith` makes them throw with that text.
class RecordingFileOpener : public FileOpener {
public:
    struct Request {
        QString path;
        QByteArray contents;
    };

    QCoro::Task<bool> open(QString path) override;

    const QList<Request>& requests() const { return requests_; }
    void clear() { requests_.clear(); }
    void answer(bool opened) { opened_ = opened; }
    void failWith(QString message) { failure_ = std::move(message); }

private:
    QList<Request> requests_;
    bool opened_ = true;
    QString failure_;
};

} // namespace twl
