#pragma once

#include "core/platform/share_service.h"

#include <QByteArray>
#include <QList>

namespace twl {

// Records every offered file instead of offering it, and how many offers
// were made (a batch makes one offer of all its files). `failWith` makes the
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

    const QList<Offer>& offers() const { return offers_; }
    // The offers made, each with its files, subject and text.
    struct Made {
        QStringList paths;
        QString subject;
        QString text;
    };
    const QList<Made>& made() const { return made_; }
    void clear()
    {
        offers_.clear();
        made_.clear();
    }
    void failWith(QString message) { failure_ = std::move(message); }

protected:
    QCoro::Task<> offer(QList<SharedFile> files, QString subject, QString text) override;

private:
    QList<Offer> offers_;
    QList<Made> made_;
    QString failure_;
};

} // namespace twl
