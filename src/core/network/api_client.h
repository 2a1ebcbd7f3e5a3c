#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

class QSslError;

namespace twl {

// A reply of the server: its status code, its body decoded from JSON (null
// for an empty body) and the server's clock at the answer (its `Date`
// header, in UTC; none when the header is missing or unreadable).
struct ApiResponse {
    int statusCode = 0;
    QJsonValue body = {};
    std::optional<QDateTime> serverDate = {};
};

// A reply whose body is kept as the server sent it, in the pieces it arrived
// in, for a caller that joins and reads a large body off the UI thread (a
// pull): the UI thread never copies it whole.
struct ApiRawResponse {
    int statusCode = 0;
    QByteArrayList body = {};
    std::optional<QDateTime> serverDate = {};
};

// The pieces of a body as one text.
QByteArray joinedBody(const QByteArrayList& pieces);

// Takes the body of a 2xx reply as it arrives, for a caller that reads a
// large body while the rest is still coming (a pull): each piece is handed
// over once the reply's status is known, and while the sink is full the
// reply is read no further, so the server's sending waits and what is held
// here stays small. While the reply runs, the client answers the sink's
// `more` (it has room again) and `stop` (the rest is not wanted: the reply
// is aborted).
class BodySink {
public:
    virtual ~BodySink() = default;
    // Whether it takes no more for now.
    virtual bool full() const = 0;
    // The next piece of a reply with this 2xx status.
    virtual void take(int statusCode, QByteArray piece) = 0;

    // Set by the client while the reply runs.
    void setControls(std::function<void()> more, std::function<void()> stop)
    {
        more_ = std::move(more);
        stop_ = std::move(stop);
    }

protected:
    void more()
    {
        if (more_)
            more_();
    }
    void stop()
    {
        if (stop_)
            stop_();
    }

private:
    std::function<void()> more_;
    std::function<void()> stop_;
};

// An HTTP date ("Tue, 15 Dec 2026 22:18:56 GMT", also the two older forms
// HTTP allows) as a UTC time; none when it cannot be read.
std::optional<QDateTime> parseHttpDate(const QByteArray& text);

// A failed exchange with the server.
class ApiError : public std::exception {
public:
    enum class Kind {
        ConnectionError,   // the server could not be reached
        ConnectionTimeout, // no connection within the time-out
        SendTimeout,       // the request could not be sent within the time-out
        ReceiveTimeout,    // no reply within the time-out
        BadResponse,       // a reply whose status is outside 200 to 299
        Cancelled,
        Other, // for instance a body that is not valid JSON
    };

    ApiError(Kind kind, QString description, std::optional<ApiResponse> response = std::nullopt);

    // What was wrong with the server's certificate when the secure
    // connection was refused for it (a connection error: nothing was sent),
    // in words for the user; none for every other failure.
    enum class CertificateFault { Expired, NotYetValid, Untrusted, OtherName, Other };
    static ApiError certificate(CertificateFault fault, const QString& detail);
    const std::optional<CertificateFault>& certificateFault() const { return certificateFault_; }
    // "The server's certificate has expired. …": the fault and what to do;
    // empty when the failure is not the certificate's.
    QString certificateMessage() const;

    Kind kind() const { return kind_; }
    // The reply, when one arrived.
    const std::optional<ApiResponse>& response() const { return response_; }
    // Names the status code of a bad response; contains "SocketException"
    // for a failure of the network connection itself.
    const QString& description() const { return description_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    Kind kind_;
    QString description_;
    std::optional<ApiResponse> response_;
    QByteArray what_;
    std::optional<CertificateFault> certificateFault_;
};

// The fault of the server's certificate among the TLS errors of a refused
// connection, the one a user can act on first: another name, then its dates,
// then trust.
ApiError::CertificateFault certificateFaultOf(const QList<QSslError>& errors);

// The one client of the account's server. Every request carries the JSON
// headers, the user agent "TWL-Mobile/1.0" and, when a session token is in
// the secure store, "Authorization: Bearer <token>" (read before each
// request). Redirects are never followed: a 3xx answer is a bad response, so
// the token never travels to another address. Requests that fail throw
// ApiError; replies with a status from 200 to 299 never do.
class ApiClient {
public:
    struct Options {
        QUrl baseUrl;                             // path part "/api"
        std::chrono::milliseconds timeout{30000}; // per phase: connect, send, receive
    };

    static ApiClient& instance();

    // The build-time settings (base URL from the build configuration).
    static Options defaultOptions();
    // HTTPS, or plain HTTP only to this machine (127.0.0.1 or localhost).
    static bool isAllowedBaseUrl(const QUrl& url);

    // Replaces the options and drops the connection; the next request sets it
    // up again (tests). Throws std::invalid_argument for a refused base URL.
    void configure(Options options);
    const Options& options() const { return options_; }

    // Sets the connection up once; later calls return at once.
    QCoro::Task<> init();
    bool isInitialised() const { return initialised_; }

    // Keep the default "Authorization" header in step with the stored token;
    // before init they do nothing (init reads the stored token itself).
    void setToken(const QString& token);
    void clearToken();

    // `path` is appended to the base URL ("/auth/login.php").
    QCoro::Task<ApiResponse> post(QString path, std::optional<QJsonObject> data = std::nullopt);
    QCoro::Task<ApiResponse> get(QString path, QVariantMap queryParameters = {});
    // The same GET with the body left as text: it fails as `get` does, except
    // that a 2xx body is not checked for JSON (see notJsonError).
    QCoro::Task<ApiRawResponse> getRaw(QString path, QVariantMap queryParameters = {});
    // The same GET with a 2xx body handed to `sink` as it arrives (the
    // response then holds none of it); a body cut short ends the reply as
    // it would have ended getRaw's: the sink has what arrived.
    QCoro::Task<ApiRawResponse> getStreamed(QString path, QVariantMap queryParameters, BodySink& sink);

    // The failure of a 2xx reply whose body is not JSON.
    static ApiError notJsonError(int statusCode);

private:
    ApiClient();
    QUrl urlFor(const QString& path) const;
    QUrl urlFor(const QString& path, const QVariantMap& queryParameters) const;
    QCoro::Task<ApiResponse> send(QByteArray verb, QUrl url, std::optional<QByteArray> body);
    QCoro::Task<ApiRawResponse> sendRaw(QByteArray verb, QUrl url, std::optional<QByteArray> body,
                                        BodySink* sink = nullptr);

    Options options_;
    std::shared_ptr<QNetworkAccessManager> manager_;
    std::optional<QString> defaultToken_;
    bool initialised_ = false;
};

} // namespace twl
