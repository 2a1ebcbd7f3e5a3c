#include "support/fakes/share_service.h"

#include <QFile>

#include <stdexcept>

namespace twl {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

} // namespace

QCoro::Task<> RecordingShareService::offer(QList<SharedFile> files, QString subject, QString text)
{
    if (!failure_.isEmpty())
        fail(failure_);
    Made made{{}, subject, text};
    for (const SharedFile& shared : files) {
        QFile file(shared.path);
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("File not found: %1").arg(shared.path));
        offers_.append({shared.path, shared.mimeType, shared.subject, shared.text, file.readAll()});
        made.paths.append(shared.path);
    }
    made_.append(made);
    co_return;
}

} // namespace twl
