#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

namespace twl {

// A loopback relay in front of a local server that keeps every byte the
// clients sent (request lines, headers and bodies), so a test can show what
// went over the wire.
class RecordingProxy : public QObject {
public:
    explicit RecordingProxy(quint16 targetPort, QObject* parent = nullptr);

    quint16 port() const { return server_.serverPort(); }
    QUrl baseUrl() const; // http://127.0.0.1:<port>/api
    const QByteArray& sent() const { return sent_; }

private:
    void relay();

    QTcpServer server_;
    quint16 target_;
    QByteArray sent_;
};

// Keeps every diagnostic line written while it lives (and still passes each
// on to the handler before it). Every level of the application's categories
// is on while it lives, so a check of what is logged sees what a run with
// all logging turned on would write.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
};

} // namespace twl
