/*
 * Fetches and decodes business logos under fixed limits. isFetchable screens the address, both
 * before the request and again on the final address after redirects. fetch downloads through one
 * shared network manager and aborts once the body passes kMaxBytes. decode checks the header
 * dimensions before it decodes any pixels. Every failure yields an empty optional.
 */
#include "screens/dashboard/logo_fetcher.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroSignal>

namespace twl::dashboard {

bool LogoFetcher::isFetchable(const QString& url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    // A non-empty host rejects addresses that parse but name no server.
    return parsed.isValid() && !parsed.host().isEmpty()
        && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"));
}

std::optional<QImage> LogoFetcher::decode(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaxBytes)
        return std::nullopt;
    // QBuffer needs a non-const byte array to wrap.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kAllocationLimitMb);
    // size() reads only the header, so oversized dimensions are rejected before any pixel memory
    // is allocated.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide)
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

QNetworkAccessManager& LogoFetcher::network()
{
    // Created once on first use and never deleted; all fetches share it.
    static auto* manager = [] {
        auto* m = new QNetworkAccessManager;
        m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        m->setTransferTimeout(kTimeoutMs);
        return m;
    }();
    return *manager;
}

QCoro::Task<std::optional<QImage>> LogoFetcher::fetch(QString url)
{
    if (!isFetchable(url))
        co_return std::nullopt;
    QNetworkRequest request{QUrl(url.trimmed())};
    request.setMaximumRedirectsAllowed(3);
    QPointer<QNetworkReply> reply = network().get(request);
    bool tooLarge = false;
    // total is -1 when the length is unknown, so then only the bytes received trigger the abort.
    QObject::connect(reply.data(), &QNetworkReply::downloadProgress, reply.data(),
                     [&tooLarge, reply](qint64 got, qint64 total) {
                         if (got > kMaxBytes || total > kMaxBytes) {
                             tooLarge = true;
                             reply->abort();
                         }
                     });
    // The QPointer is null if the reply is destroyed while waiting, and every later use checks it.
    if (!reply->isFinished())
        co_await qCoro(reply.data(), &QNetworkReply::finished);
    if (reply)
        QObject::disconnect(reply.data(), &QNetworkReply::downloadProgress, nullptr, nullptr);
    std::optional<QImage> image;
    if (reply && !tooLarge && reply->error() == QNetworkReply::NoError) {
        // A redirect may only lead to another http(s) address.
        if (isFetchable(reply->url().toString()))
            image = decode(reply->read(kMaxBytes + 1));
    }
    if (reply)
        reply->deleteLater();
    co_return image;
}

} // namespace twl::dashboard
