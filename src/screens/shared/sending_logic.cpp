/*
 * Sends a document to each row of a batch through a coroutine the caller supplies, counting
 * successes and failures while one ShareBatch spans the whole run. The pause between documents is
 * kept in a single function-local static, which batchPause reads and setBatchPause changes.
 */
#include "screens/shared/sending_logic.h"

#include "core/platform/app_services.h"
#include "core/platform/share_service.h"

#include <QCoro/QCoroTimer>

namespace twl::shared {

namespace {

std::chrono::milliseconds& pauseSetting()
{
    static std::chrono::milliseconds pause(300);
    return pause;
}

} // namespace

QString counted(int n, const QString& word)
{
    return QString::number(n) + QLatin1Char(' ') + word + (n > 1 ? QStringLiteral("s") : QString());
}

// The rows are taken by value so the coroutine frame owns them across its suspensions.
QCoro::Task<BatchOutcome> sendEach(Rows rows, std::function<QCoro::Task<>(const Row&)> send)
{
    BatchOutcome outcome;
    // One offer a party; the user is told once, at the end.
    ShareBatch batch(AppServices::sharedShareService());
    for (const Row& row : rows) {
        bool done = false;
        try {
            auto sending = send(row);
            co_await std::move(sending);
            done = true;
        } catch (const SavedNotShownError&) {
            done = true; // written to the documents folder all the same
        } catch (...) {
            ++outcome.failed;
        }
        if (done) {
            ++outcome.sent;
            co_await QCoro::sleepFor(batchPause());
        }
    }
    // finish runs once, after the last row, whether or not any row failed.
    batch.finish();
    co_return outcome;
}

std::chrono::milliseconds batchPause()
{
    return pauseSetting();
}

void setBatchPause(std::chrono::milliseconds pause)
{
    pauseSetting() = pause;
}

} // namespace twl::shared
