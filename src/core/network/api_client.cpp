/*
 * Carries every exchange with the server through one shared client whose first request runs init,
 * which reads the stored session token and creates the network manager. The get, post, getRaw and
 * getStreamed calls all build a URL from the base address and go through sendRaw. sendRaw adds the
 * headers and bearer token, times the connecting, sending and receiving phases separately, and
 * gathers the body with a BodyReader, either as kept pieces or streamed into a BodySink. sendRaw
 * then turns the outcome into an ApiRawResponse or an ApiError, and send adds the JSON decoding on
 * top. A 2xx reply's Date header is passed to the server clock, and configure drops the manager so
 * that the next request sets it up again.
 */
#include "core/network/api_client.h"

#include "core/network/server_clock.h"
#include "core/security/secure_storage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <stdexcept>

namespace twl {

namespace {

const QByteArray kUserAgent = QByteArrayLiteral("TWL-Mobile/1.0");

// The most a reply holds unread: the network thread waits for it to be read
// before it receives more, so what piles up for this thread stays small.
constexpr qint64 kReplyReadBuffer = 64 * 1024;

// A reply's body taken as it arrives, a piece at each readyRead. The pieces
// are kept as they are, so that a body of many megabytes is never copied
// whole on this thread at its end; with a sink, a 2xx body goes to it
// instead, read only while the sink has room.
class BodyReader {
public:
    // The reader holds a reference to the reply and a non-owning sink pointer; in sendRaw it is
    // declared after the reply's owner, so it is destroyed first.
    BodyReader(QNetworkReply& reply, BodySink* sink) : reply_(reply), sink_(sink) {}

    // Runs on each readyRead and whenever the sink asks for more. Pieces kept before the status
    // was known go to the sink first, regardless of its room.
    void take()
    {
        if (streamed()) {
            for (QByteArray& piece : pieces_)
                sink_->take(status_, std::move(piece));
            pieces_.clear();
            // Data left unread while the sink is full stays in the reply's capped buffer, which
            // stops the network thread from receiving more; this is the back-pressure.
            if (!sink_->full() && reply_.bytesAvailable() > 0)
                sink_->take(status_, reply_.readAll());
            return;
        }
        if (reply_.bytesAvailable() > 0)
            pieces_.append(reply_.readAll());
    }

    // Whether data waits unread for the sink to have room.
    bool holding() const { return sink_ && status_ > 0 && sink_->full() && reply_.bytesAvailable() > 0; }

    // Everything received, what is still unread included (none of what
    // went to the sink).
    QByteArrayList finish()
    {
        // The reply is over, so the remainder goes to the sink even when it is full. Nothing is
        // returned because all of the body went to the sink.
        if (streamed()) {
            take();
            if (reply_.bytesAvailable() > 0)
                sink_->take(status_, reply_.readAll()); // the last of it, whether full or not
            return {};
        }
        // Covers the cases with no sink, a non-2xx status or a status never known; the pieces are
        // moved out, leaving the reader's list empty.
        take();
        return std::move(pieces_);
    }

private:
    // Whether the body goes to the sink: a 2xx reply's, once its status is
    // known.
    bool streamed()
    {
        if (!sink_)
            return false;
        // Until the headers are parsed the status attribute is invalid and nothing is cached, so
        // the next call checks again; data arriving meanwhile is kept in pieces_.
        if (status_ == 0) {
            const QVariant status = reply_.attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid())
                return false;
            // Caching -1 for a non-2xx status keeps error bodies away from the sink; a 404 body,
            // for instance, is collected in pieces_ for the ApiError.
            status_ = status.toInt() >= 200 && status.toInt() <= 299 ? status.toInt() : -1;
        }
        return status_ > 0;
    }

    QNetworkReply& reply_;
    BodySink* sink_;
    int status_ = 0; // 0 unknown, -1 not 2xx
    // Holds the whole body when not streamed, and otherwise only what came before a 2xx status was
    // known.
    QByteArrayList pieces_;
};

// The body as JSON: objects, lists and plain values; null for an empty body;
// none when it is not JSON.
std::optional<QJsonValue> decodeJson(const QByteArray& raw)
{
    // A body of only whitespace also counts as empty and gives a null value rather than a failure.
    if (raw.trimmed().isEmpty())
        return QJsonValue();
    // Wrapping in a list also accepts a lone text or number.
    QJsonParseError error;
    // A body of "ok" in quotes becomes a one-element list holding that text. A body of 1,2 becomes
    // a two-element list, so the size check rejects it.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + raw + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

// These errors mean the server could not be reached; their descriptions carry "SocketException".
// Qt's own time-out, cancellation and TLS failures are told apart separately in sendRaw.
bool isConnectionFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError: return true;
    default: return false;
    }
}

std::optional<QDateTime> serverDateOf(const QNetworkReply& reply)
{
    return reply.hasRawHeader("Date") ? parseHttpDate(reply.rawHeader("Date")) : std::nullopt;
}

// The 'g' format with 6 digits drops trailing zeros: 30000 ms gives "30" and 1500 ms gives "1.5".
QString seconds(std::chrono::milliseconds timeout)
{
    return QString::number(double(timeout.count()) / 1000.0, 'g', 6);
}

} // namespace

std::optional<QDateTime> parseHttpDate(const QByteArray& text)
{
    // The day's name is left out: it adds nothing, and a two-digit year would
    // otherwise be checked against the weekday of the wrong century.
    const QString value = QString::fromLatin1(text).simplified();
    const qsizetype comma = value.indexOf(u',');
    // simplified() has already collapsed runs of spaces, such as asctime's padded one-digit day,
    // so single spaces separate the fields. section(' ', 1) keeps everything after the weekday.
    const QString rest = comma >= 0 ? value.mid(comma + 1).trimmed() : value.section(u' ', 1);
    // The preferred form, then the obsolete RFC 850 and asctime forms.
    static const char* const withComma[] = {"dd MMM yyyy HH:mm:ss 'GMT'", "dd-MMM-yy HH:mm:ss 'GMT'"};
    static const char* const withoutComma[] = {"MMM d HH:mm:ss yyyy"};
    const QLocale c = QLocale::c();
    // The first format that reads a valid time wins. The time is built as UTC because each form is
    // in GMT.
    auto tryFormats = [&](auto& formats) -> std::optional<QDateTime> {
        for (const char* format : formats) {
            const QDateTime read = c.toDateTime(rest, QString::fromLatin1(format));
            if (!read.isValid())
                continue;
            QDate date = read.date();
            if (date.year() < 1970)
                date = date.addYears(100); // a two-digit year of the RFC 850 form
            return QDateTime(date, read.time(), Qt::UTC);
        }
        return std::nullopt;
    };
    // The comma decides the family: the preferred and RFC 850 forms have one after the weekday,
    // while asctime has none.
    return comma >= 0 ? tryFormats(withComma) : tryFormats(withoutComma);
}

// A single piece is returned as it is, with no join. An empty list joins to an empty array, which
// decodeJson reads as null.
QByteArray joinedBody(const QByteArrayList& pieces)
{
    if (pieces.size() == 1)
        return pieces.front();
    return pieces.join();
}

ApiError::ApiError(Kind kind, QString description, std::optional<ApiResponse> response)
    : kind_(kind), description_(std::move(description)), response_(std::move(response)), what_(description_.toUtf8())
{}

ApiClient& ApiClient::instance()
{
    // Created on the first call; the constructor is private, so this is the only client.
    static ApiClient client;
    return client;
}

// The fault with the lowest rank among all errors wins. With an expired certificate and a
// host-name mismatch, the result is OtherName. An empty list or unlisted errors give Other.
ApiError::CertificateFault certificateFaultOf(const QList<QSslError>& errors)
{
    using Fault = ApiError::CertificateFault;
    std::optional<Fault> found;
    auto rank = [](Fault fault) {
        switch (fault) {
        case Fault::OtherName: return 0;
        case Fault::Expired: return 1;
        case Fault::NotYetValid: return 2;
        case Fault::Untrusted: return 3;
        case Fault::Other: return 4;
        }
        // Reached only for a value outside the enumerators, which ranks like Other.
        return 4;
    };
    for (const QSslError& error : errors) {
        Fault fault = Fault::Other;
        switch (error.error()) {
        case QSslError::CertificateExpired: fault = Fault::Expired; break;
        case QSslError::CertificateNotYetValid: fault = Fault::NotYetValid; break;
        case QSslError::HostNameMismatch: fault = Fault::OtherName; break;
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
        case QSslError::CertificateRejected:
        case QSslError::InvalidCaCertificate:
        case QSslError::CertificateRevoked:
        case QSslError::CertificateSignatureFailed: fault = Fault::Untrusted; break;
        default: break;
        }
        if (!found || rank(fault) < rank(*found))
            found = fault;
    }
    return found.value_or(Fault::Other);
}

ApiError ApiError::certificate(CertificateFault fault, const QString& detail)
{
    // The kind stays ConnectionError, so callers that handle connection errors catch this too; the
    // fault is set afterwards because the constructor takes none.
    ApiError error(Kind::ConnectionError, QStringLiteral("Secure connection refused: %1").arg(detail));
    error.certificateFault_ = fault;
    return error;
}

QString ApiError::certificateMessage() const
{
    // Empty for every failure that is not a certificate's; Other gets the general text below.
    if (!certificateFault_)
        return {};
    switch (*certificateFault_) {
    case CertificateFault::Expired:
        return QStringLiteral("The server's certificate has expired, so nothing was sent to it. Check that this "
                              "computer's date is right; if it is, ask whoever runs the server to renew the "
                              "certificate.");
    case CertificateFault::NotYetValid:
        return QStringLiteral("The server's certificate is not valid yet, so nothing was sent to it. Check that "
                              "this computer's date is right.");
    case CertificateFault::Untrusted:
        return QStringLiteral("The server's certificate is not trusted by this computer, so nothing was sent to "
                              "it. The network may be passing the connection through another machine; try another "
                              "network, or ask whoever runs the server.");
    case CertificateFault::OtherName:
        return QStringLiteral("The server's certificate is for another name than the server's address, so nothing "
                              "was sent to it. Check the server address, or ask whoever runs the server.");
    case CertificateFault::Other: break;
    }
    return QStringLiteral("The server's certificate could not be accepted, so nothing was sent to it. Ask whoever "
                          "runs the server.");
}

ApiClient::ApiClient() : options_(defaultOptions()) {}

// TWL_API_BASE_URL comes from the build. The address is only checked when init runs.
ApiClient::Options ApiClient::defaultOptions()
{
    return Options{QUrl(QStringLiteral(TWL_API_BASE_URL)), std::chrono::milliseconds(30000)};
}

bool ApiClient::isAllowedBaseUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https"))
        return true;
    const QString host = url.host().toLower();
    return scheme == QStringLiteral("http")
        && (host == QStringLiteral("127.0.0.1") || host == QStringLiteral("localhost"));
}

void ApiClient::configure(Options options)
{
    // The check comes before any change, so a refused address leaves the old options in place.
    if (!isAllowedBaseUrl(options.baseUrl))
        throw std::invalid_argument("The server address must use HTTPS");
    options_ = std::move(options);
    // Requests already running keep their own copy of the manager; only new requests rerun init
    // and get a fresh one.
    manager_.reset();
    defaultToken_.reset();
    initialised_ = false;
}

QCoro::Task<> ApiClient::init()
{
    if (initialised_)
        co_return;
    // Also catches a build-time address that is not allowed, since the constructor does not check
    // it.
    if (!isAllowedBaseUrl(options_.baseUrl))
        throw ApiError(ApiError::Kind::Other, QStringLiteral("The server address must use HTTPS."));
    const std::optional<QString> token = co_await SecureStorage::instance().getSessionToken();
    // Several requests can start before the first read of the store answers; the first to resume
    // sets things up, and the others return here.
    if (initialised_)
        co_return; // another request finished the set-up meanwhile
    auto manager = std::make_shared<QNetworkAccessManager>();
    // A 3xx reply then comes back as a reply (a bad response) instead of being followed, so the
    // Authorization header never goes to another address.
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager->setCookieJar(nullptr);
    manager_ = std::move(manager);
    // An empty stored token counts as no token.
    defaultToken_ = token && !token->isEmpty() ? token : std::nullopt;
    initialised_ = true;
}

void ApiClient::setToken(const QString& token)
{
    // sendRaw prefers a token found in the store, so this default is sent only when the store
    // holds none.
    if (initialised_)
        defaultToken_ = token;
}

void ApiClient::clearToken()
{
    if (initialised_)
        defaultToken_.reset();
}

QUrl ApiClient::urlFor(const QString& path) const
{
    QString base = options_.baseUrl.toString(QUrl::FullyEncoded);
    while (base.endsWith(u'/'))
        base.chop(1);
    // In StrictMode an invalid result gives an invalid URL instead of being silently corrected.
    return QUrl(base + (path.startsWith(u'/') ? path : u'/' + path), QUrl::StrictMode);
}

QCoro::Task<ApiResponse> ApiClient::post(QString path, std::optional<QJsonObject> data)
{
    co_await init();
    // Without data the body is empty, still sent with its length.
    QByteArray body;
    if (data)
        body = QJsonDocument(*data).toJson(QJsonDocument::Compact);
    // Sent through send, so a 2xx reply that is not JSON fails with notJsonError.
    co_return co_await send(QByteArrayLiteral("POST"), urlFor(path), std::move(body));
}

QUrl ApiClient::urlFor(const QString& path, const QVariantMap& queryParameters) const
{
    QUrl url = urlFor(path);
    if (!queryParameters.isEmpty()) {
        // Each key and value is encoded on its own, so an '&' or '=' inside a value cannot split a
        // parameter. QVariantMap iterates in key order: {since: "a b", limit: 50} gives
        // "limit=50&since=a%20b".
        QStringList items;
        for (auto it = queryParameters.cbegin(); it != queryParameters.cend(); ++it)
            items << QString::fromLatin1(QUrl::toPercentEncoding(it.key()) + '='
                                         + QUrl::toPercentEncoding(it.value().toString()));
        url.setQuery(items.join(u'&'), QUrl::StrictMode);
    }
    return url;
}

QCoro::Task<ApiResponse> ApiClient::get(QString path, QVariantMap queryParameters)
{
    co_await init();
    auto request = send(QByteArrayLiteral("GET"), urlFor(path, queryParameters), std::nullopt);
    co_return co_await std::move(request);
}

// The reply is not checked for JSON, and its pieces are left unjoined for the caller.
QCoro::Task<ApiRawResponse> ApiClient::getRaw(QString path, QVariantMap queryParameters)
{
    co_await init();
    auto request = sendRaw(QByteArrayLiteral("GET"), urlFor(path, queryParameters), std::nullopt);
    co_return co_await std::move(request);
}

QCoro::Task<ApiRawResponse> ApiClient::getStreamed(QString path, QVariantMap queryParameters, BodySink& sink)
{
    co_await init();
    // The sink must outlive this task. Its controls are cleared before sendRaw returns or throws.
    auto request = sendRaw(QByteArrayLiteral("GET"), urlFor(path, queryParameters), std::nullopt, &sink);
    co_return co_await std::move(request);
}

ApiError ApiClient::notJsonError(int statusCode)
{
    // The attached response holds a null body; the text that failed to decode is not kept.
    return ApiError(ApiError::Kind::Other,
                    QStringLiteral("The server's reply (status %1) is not valid JSON.").arg(statusCode),
                    ApiResponse{statusCode, QJsonValue()});
}

QCoro::Task<ApiResponse> ApiClient::send(QByteArray verb, QUrl url, std::optional<QByteArray> body)
{
    auto request = sendRaw(std::move(verb), std::move(url), std::move(body));
    const ApiRawResponse raw = co_await std::move(request);
    // A non-2xx reply never gets here because sendRaw throws first. An empty 2xx body decodes to
    // null rather than failing.
    const std::optional<QJsonValue> decoded = decodeJson(joinedBody(raw.body));
    if (!decoded)
        throw notJsonError(raw.statusCode);
    co_return ApiResponse{raw.statusCode, *decoded, raw.serverDate};
}

QCoro::Task<ApiRawResponse> ApiClient::sendRaw(QByteArray verb, QUrl url, std::optional<QByteArray> body,
                                               BodySink* sink)
{
    // Keeps the connection alive for this request even if it is replaced.
    const std::shared_ptr<QNetworkAccessManager> manager = manager_;
    // Copied now, so a configure during the request does not change this request's clock.
    const std::chrono::milliseconds timeout = options_.timeout;
    // Without a manager (dropped by configure), the request is reported as cancelled.
    if (!manager)
        throw ApiError(ApiError::Kind::Cancelled, QStringLiteral("The request was cancelled."));

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("User-Agent", kUserAgent);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(0); // the phases are timed below
    // The stored token is asked for before every request (the secure storage
    // answers from memory after its first read and forgets it when the entry
    // is written or removed), so a sign-in or a sign-out takes effect on the
    // next request whatever the default holds.
    std::optional<QString> token = defaultToken_;
    if (const std::optional<QString> stored = co_await SecureStorage::instance().getSessionToken();
        stored && !stored->isEmpty())
        token = stored;
    // An empty stored token falls back to the default, and an empty default sends no header.
    if (token && !token->isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());

    // The QPointer becomes null once the reply is deleted; the stop control checks it before
    // aborting.
    QPointer<QNetworkReply> reply =
        body ? manager->sendCustomRequest(request, verb, *body) : manager->sendCustomRequest(request, verb);
    // deleteLater defers deletion to the event loop, so the reply is not destroyed inside its own
    // finished signal, from which this coroutine resumes.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply.data(),
                                                                   [](QNetworkReply* r) { r->deleteLater(); });
    // This 64 KiB cap is what lets a full sink hold back the network thread.
    reply->setReadBufferSize(kReplyReadBuffer);
    BodyReader reader(*reply, sink);
    // The sink asks from this thread; after the reply it asks nobody.
    struct Unhook {
        BodySink* sink;
        ~Unhook()
        {
            if (sink)
                sink->setControls({}, {});
        }
    } unhook{sink};
    if (sink)
        sink->setControls([&reader] { reader.take(); }, [reply] {
            if (reply)
                reply->abort();
        });

    // Each phase (connecting, sending, waiting for the reply) may take up to
    // `timeout`; progress within a phase restarts the clock.
    enum class Phase { Connecting, Sending, Receiving };
    Phase phase = Phase::Connecting;
    std::optional<ApiError::Kind> timedOut;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(timeout);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &timer, [&](qint64 sent, qint64) {
        // A request without a body may never report sent bytes, and so goes from Connecting
        // straight to Receiving at requestSent.
        if (sent > 0 && phase == Phase::Connecting)
            phase = Phase::Sending;
        timer.start();
    });
    QObject::connect(reply, &QNetworkReply::requestSent, &timer, [&] {
        phase = Phase::Receiving;
        timer.start();
    });
    // The reply's headers have arrived, so the server is answering.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &timer, [&] {
        phase = Phase::Receiving;
        timer.start();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &timer, [&] { timer.start(); });
    // Reading does not restart the clock itself; downloadProgress does that.
    QObject::connect(reply, &QNetworkReply::readyRead, &timer, [&] { reader.take(); });
    QList<QSslError> sslErrors;
    // Certificate errors are not ignored, so the handshake fails; the errors are kept to explain
    // the failure at the end.
    QObject::connect(reply, &QNetworkReply::sslErrors, &timer,
                     [&sslErrors](const QList<QSslError>& errors) { sslErrors += errors; });
    QObject::connect(&timer, &QTimer::timeout, reply, [&] {
        if (reader.holding()) {
            // Nothing is read while the sink is full: no progress is due.
            timer.start();
            return;
        }
        switch (phase) {
        case Phase::Connecting: timedOut = ApiError::Kind::ConnectionTimeout; break;
        case Phase::Sending: timedOut = ApiError::Kind::SendTimeout; break;
        case Phase::Receiving: timedOut = ApiError::Kind::ReceiveTimeout; break;
        }
        // The abort ends the reply as cancelled, but timedOut is checked first, so it is reported
        // as a time-out.
        reply->abort();
    });
    timer.start();
    // A reply that finished before this point would never emit finished again, and awaiting it
    // would hang.
    if (!reply->isFinished())
        co_await qCoro(reply.data(), &QNetworkReply::finished);
    timer.stop();
    // The handlers capture locals by reference; disconnecting them keeps them from running after
    // the reply has finished.
    QObject::disconnect(reply, nullptr, &timer, nullptr);

    if (timedOut) {
        const QString what = *timedOut == ApiError::Kind::ConnectionTimeout ? QStringLiteral("Connection timeout")
            : *timedOut == ApiError::Kind::SendTimeout                      ? QStringLiteral("Send timeout")
                                                                            : QStringLiteral("Receive timeout");
        // With the default options, this gives, for instance, "Receive timeout: no progress within
        // 30 seconds."
        throw ApiError(*timedOut, QStringLiteral("%1: no progress within %2 seconds.").arg(what, seconds(timeout)));
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A valid status means the server answered, so it is checked before the network error: a 404
    // that Qt also flags as an error becomes a BadResponse.
    if (status.isValid()) {
        const int code = status.toInt();
        QByteArrayList raw = reader.finish();
        // 3xx counts as bad too, since redirects are never followed.
        if (code < 200 || code > 299) {
            const QByteArray text = joinedBody(raw);
            const std::optional<QJsonValue> decoded = decodeJson(text);
            // The body is kept as JSON when it decodes, and otherwise as its text; an HTML error
            // page, for instance, is kept as a string.
            throw ApiError(ApiError::Kind::BadResponse,
                           QStringLiteral("Bad response: the server answered with status %1.").arg(code),
                           ApiResponse{code, decoded.value_or(QJsonValue(QString::fromUtf8(text)))});
        }
        // The server's time, learnt from the answers it gave.
        const std::optional<QDateTime> serverDate = serverDateOf(*reply);
        // Only 2xx replies update the server clock, since error replies were thrown above.
        if (serverDate)
            server_clock::observe(*serverDate);
        // When the body was streamed, raw is empty.
        co_return ApiRawResponse{code, std::move(raw), serverDate};
    }

    // No HTTP reply arrived, so the failure is told apart by Qt's network error.
    const QNetworkReply::NetworkError error = reply->error();
    if (isConnectionFailure(error)) {
        throw ApiError(ApiError::Kind::ConnectionError,
                       QStringLiteral("Connection error: SocketException: %1").arg(reply->errorString()));
    }
    // This is a time-out reported by Qt itself rather than by the phase timer above.
    if (error == QNetworkReply::TimeoutError)
        throw ApiError(ApiError::Kind::ConnectionTimeout,
                       QStringLiteral("Connection timeout: %1").arg(reply->errorString()));
    if (error == QNetworkReply::OperationCanceledError)
        throw ApiError(ApiError::Kind::Cancelled, QStringLiteral("The request was cancelled."));
    if (error == QNetworkReply::SslHandshakeFailedError) {
        // With certificate errors collected, the fault is classified for the user; a handshake
        // that failed without them becomes a plain connection error with no fault.
        if (!sslErrors.isEmpty())
            throw ApiError::certificate(certificateFaultOf(sslErrors), reply->errorString());
        throw ApiError(ApiError::Kind::ConnectionError,
                       QStringLiteral("Secure connection failed: %1").arg(reply->errorString()));
    }
    // Every remaining network error ends up here as Other.
    throw ApiError(ApiError::Kind::Other, QStringLiteral("Request failed: %1").arg(reply->errorString()));
}

} // namespace twl
