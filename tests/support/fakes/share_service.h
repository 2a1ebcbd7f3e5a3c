#pragma once

#include "core/platform/share_service.h"

#include <QByteArray>
#include <QList>

namespace twl {

// Records every offer instead of making it. `failWith` makes the
// following offers throw with that text.
class RecordingShareService : public ShareService {
public:
    struct Offer {
        QString path;
        QString mimeType;
        QString subject;
        QString text;
        QByteArray contents; // the file as it was when offered
    };

    QCoro::Task<> shareFile(QString path, QString mimeType, QString subject, QString text) override;

    const QList<Offer>& offers() const { return offers_; }
    void clear() { offers_.clear(); }
    void failWith(QString message) { failure_ = std::move(message); }

private:
    QList<Offer> offers_;
    QString failure_;
};

} // namespace twl
