/*
 * Relays each loopback connection on the proxy's own port to the target port and appends every
 * byte a client sends to sent_, across all connections in arrival order. Each client socket owns
 * its upstream socket. Bytes that arrive before the upstream connects wait in a shared buffer and
 * are flushed when it connects. LogCapture installs a message handler that stores each message in
 * a process-wide list behind a mutex and still passes it on to the handler it replaced.
 */
#include "support/recording_proxy.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QTcpSocket>

#include <memory>

namespace twl {

RecordingProxy::RecordingProxy(quint16 targetPort, QObject* parent) : QObject(parent), target_(targetPort)
{
    // Port 0 lets the system pick a free port, which port() then reports.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &RecordingProxy::relay);
}

QUrl RecordingProxy::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(port()));
}

void RecordingProxy::relay()
{
    while (QTcpSocket* client = server_.nextPendingConnection()) {
        // Parenting the upstream socket to the client means it is deleted along with the client.
        auto* upstream = new QTcpSocket(client);
        // Shared by the two lambdas below: the first fills it while the upstream is still
        // connecting, the second writes it out and empties it.
        auto pending = std::make_shared<QByteArray>();
        connect(client, &QTcpSocket::readyRead, this, [this, client, upstream, pending] {
            const QByteArray bytes = client->readAll();
            // Bytes are recorded on arrival, whether they are forwarded now or held back until the
            // upstream connects.
            sent_ += bytes;
            if (upstream->state() == QAbstractSocket::ConnectedState)
                upstream->write(bytes);
            else
                *pending += bytes;
        });
        connect(upstream, &QTcpSocket::connected, this, [upstream, pending] {
            upstream->write(*pending);
            pending->clear();
        });
        connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        // deleteLater is used because this runs inside the client's own signal. Lambdas that use
        // the client as their context stop with it.
        connect(client, &QTcpSocket::disconnected, client, [client, upstream] {
            upstream->disconnectFromHost();
            client->deleteLater();
        });
        upstream->connectToHost(QHostAddress::LocalHost, target_);
    }
}

namespace {

// Function-local statics let the plain capture function and every LogCapture share one list and
// one mutex.
QMutex& logMutex()
{
    static QMutex mutex;
    return mutex;
}
QStringList& logLines()
{
    static QStringList lines;
    return lines;
}
QtMessageHandler& previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&logMutex());
        logLines().append(message);
    }
    // The previous handler is called after the lock is released, so it does not run while the
    // mutex is held.
    if (QtMessageHandler previous = previousHandler())
        previous(type, context, message);
}

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&logMutex());
    logLines().clear();
    // Clearing drops lines from an earlier capture. The handler returned here is kept for chaining
    // and put back by the destructor.
    previousHandler() = qInstallMessageHandler(capture);
    QLoggingCategory::setFilterRules(QStringLiteral("twl.*=true"));
}

LogCapture::~LogCapture()
{
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previousHandler());
}

QStringList LogCapture::lines() const
{
    // Returns a copy taken under the lock.
    QMutexLocker lock(&logMutex());
    return logLines();
}

} // namespace twl
