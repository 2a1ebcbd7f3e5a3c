/*
 * Records each open request with the file's bytes read at that moment, then returns the set
 * answer; a set failure or an unreadable file throws before anything is recorded.
 */
#include "support/fakes/recording_file_opener.h"

#include <QFile>

#include <stdexcept>

namespace twl {

QCoro::Task<bool> RecordingFileOpener::open(QString path)
{
    if (!failure_.isEmpty())
        throw std::runtime_error(failure_.toStdString());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("File not found: %1").arg(path).toStdString());
    requests_.append({path, file.readAll()});
    co_return opened_;
}

} // namespace twl
