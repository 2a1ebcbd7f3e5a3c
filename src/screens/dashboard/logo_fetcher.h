#pragma once

#include <QImage>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class QNetworkAccessManager;

namespace twl::dashboard {

// Fetches a business logo: only http(s) addresses, within a time-out and a
// size cap, decoded with an allocation limit and a bounded image size.
// Anything else gives none and the caller shows the business's initial.
class LogoFetcher {
public:
    static constexpr int kTimeoutMs = 10000;
    static constexpr qint64 kMaxBytes = 2 * 1024 * 1024;
    static constexpr int kAllocationLimitMb = 32;
    static constexpr int kMaxSide = 2048;

    static bool isFetchable(const QString& url);
    // Decodes `bytes` under the same limits (none when unreadable or too large).
    static std::optional<QImage> decode(const QByteArray& bytes);
    // Fetches and decodes; never throws.
    static QCoro::Task<std::optional<QImage>> fetch(QString url);

private:
    static QNetworkAccessManager& network();
};

} // namespace twl::dashboard
