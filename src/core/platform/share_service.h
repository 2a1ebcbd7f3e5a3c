#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <stdexcept>

namespace twl {

// An offer that wrote its file but could not show it (the desktop could not
// open the folder that holds it): the file is kept at `path()`, so for the
// user the work is done.
class SavedNotShownError : public std::runtime_error {
public:
    SavedNotShownError(QString path, const QString& message)
        : std::runtime_error(message.toStdString()), path_(std::move(path))
    {}
    const QString& path() const { return path_; }

private:
    QString path_;
};

// Hands one file to the user with a MIME type, a subject and a message text
// (the operating system's share sheet where there is one).
class ShareService {
public:
    virtual ~ShareService() = default;

    // Offers the file at `path`, which must exist. Completes when the offer
    // has been made; throws when it cannot be made.
    virtual QCoro::Task<> shareFile(QString path, QString mimeType, QString subject, QString text) = 0;

    // Writes `bytes` to the documents folder under `fileName` (replacing a
    // file of that name) and offers that file. `fileName` must be a plain
    // file name (see isPlainFileName); anything else is refused.
    QCoro::Task<> shareBytes(QByteArray bytes, QString fileName, QString mimeType, QString subject, QString text);
};

// The desktop form: there is no share sheet, so the file stays where it was
// written and the folder that holds it is opened in the file manager. The
// portable way of opening a folder cannot select a file in it, so nothing is
// selected. A folder that cannot be opened throws SavedNotShownError.
class DesktopShareService : public ShareService {
public:
    QCoro::Task<> shareFile(QString path, QString mimeType, QString subject, QString text) override;
};

// A file name without folders, "..", characters that Windows or other file
// systems refuse (":", "*", "?", '"', "<", ">", "|", control characters),
// and without a trailing dot or blank.
bool isPlainFileName(const QString& name);

// `name` with every character that a file name cannot safely hold replaced
// by "_": path separators, ":", "*", "?", '"', "<", ">", "|", control
// characters, the dots of "..", and trailing dots and blanks. The result is
// never empty, never "." and always passes isPlainFileName.
QString safeFileNamePart(const QString& name);

} // namespace twl
