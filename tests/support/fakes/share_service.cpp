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

QCoro::Task<> RecordingShareService::shareFile(QString path, QString mimeType, QString subject, QString text)
{
    if (!failure_.isEmpty())
        fail(failure_);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("File not found: %1").arg(path));
    offers_.append({path, mimeType, subject, text, file.readAll()});
    co_return;
}

} // namespace twl
