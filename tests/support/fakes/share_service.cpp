/*
 * Records each offered file twice: as an Offer holding its bytes at that moment, and as a Made
 * entry with that one path and inBatch()'s value.
 */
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

QCoro::Task<> RecordingShareService::offer(SharedFile shared)
{
    // Checked first, so a failing offer records nothing.
    if (!failure_.isEmpty())
        fail(failure_);
    QFile file(shared.path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("File not found: %1").arg(shared.path));
    offers_.append({shared.path, shared.mimeType, shared.subject, shared.text, file.readAll(), shared.recipient});
    made_.append({{shared.path}, shared.subject, shared.text, shared.recipient, inBatch()});
    co_return;
}

} // namespace twl
