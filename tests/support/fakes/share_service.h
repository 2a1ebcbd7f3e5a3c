#pragma once

#include "core/platform/share_service.h"

#include <QByteArray>
#include <QList>

namespace twl {

// Records every offered file instead of offering it, and the offers made
// (one a file, each with its recipient). `failWith` makes the following
// offers throw with that text.
class RecordingShareService : public ShareService {
public:
    struct Offer {
        QString path;
        QString mimeType;
        QString subject;
        QString text;
        QByteArray contents; // the file as it was when offered
        QString recipient;
    };

    const QList<Offer>& offers() const { return offers_; }
    // The offers made, each with its files, subject and text.
    struct Made {
        QStringList paths;
        QString subject;
        QString text;
        QString recipient;
        bool inBatch = false;
    };
    const QList<Made>& made() const { return made_; }
    void clear()
    {
        offers_.clear();
        made_.clear();
    }
    void failWith(QString message) { failure_ = std::move(message); }

protected:
    QCoro::Task<> offer(SharedFile file) override;

private:
    QList<Offer> offers_;
    QList<Made> made_;
    QString failure_;
};

} // namespace twl
