#pragma once

// Pieces shared by the repositories and the screens' logic that write: the
// changes they queue with their commit, the refusals raised inside their
// transactions, and small number helpers.

#include "core/database/local_db.h"
#include "core/database/row.h"
#include "core/result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <stdexcept>
#include <type_traits>

namespace twl::repository_support {

// One change for the server, collected while a transaction runs and queued
// in it, so that the queue holds it exactly when the change has committed.
struct QueuedChange {
    QString table;
    QString recordId;
    QString operation; // "INSERT", "UPDATE" or "DELETE"
    Row payload;
};
using QueuedChanges = QList<QueuedChange>;

// The given columns of a row as written, then `is_deleted` 0.
Row livePayload(const Row& row, const QStringList& keys);
// An "UPDATE" that retires a row: `id`, `is_deleted` 1 and `updated_at`.
QueuedChange retiredChange(const QString& table, const QString& id, const QString& now);
// A "DELETE": the payload holds only `id`.
QueuedChange deletedChange(const QString& table, const QString& id);

// Writes `columns` (their new values, `updated_at` among them) to the row
// `id` of `table` (a name from code) inside `tx`, and returns the "UPDATE"
// for the queue: `id`, the columns whose stored value differed, and
// `updated_at`, so that an edit on another machine of the other columns
// survives it. None when no column differed (the row is written all the
// same) or no row holds `id`.
std::optional<QueuedChange> updateChanged(SqlDb& tx, const QString& table, const QString& id, const Row& columns);

// Writes the supplier's stored `balance_owed` as the balance rule gives it
// now (computeSupplierBalance, which reads what `tx` has written so far), so
// that the stored figure never drifts from what the screens show. Every write
// that moves what is owed to a supplier calls it in its transaction, for each
// supplier it touched. Returns the supplier's "UPDATE" (`id`, `business_id`,
// `balance_owed`, `updated_at`) when the figure changed; none when it was
// already right or no row holds the supplier.
std::optional<QueuedChange> storeSupplierOwed(SqlDb& tx, const QString& supplierId, const QString& now);

// Keeps the credit the customer's live sales have used no larger than the
// customer's money on account. A sale has used credit for what it says was
// paid beyond its own payment rows (overpayment credits aside); money on
// account is every live payment of the customer that is not a live sale's own
// (payments on account, overpayment credits, the payments of voided sales).
// When a write took some of that money away (a payment deleted or lowered,
// an overpayment credit retired), the sales that used credit last give it up
// first: their amount paid is lowered, in `tx`, and each is queued as an
// "UPDATE" (`id`, `business_id`, `amount_paid`, `updated_at`). Returns what
// they gave up in all; 0 when nothing had to change or for no customer.
double settleCreditUse(SqlDb& tx, const QString& customerId, const QString& now, QueuedChanges& changes);

// Writes each change to the sync queue, in order, inside the transaction
// `tx`; returns the tables of the rows written, for `noteQueued`. Throws when
// a row cannot be written, so that the transaction and its change roll back.
QStringList queueInTransaction(SqlDb& tx, const QueuedChanges& changes);
// Counts the rows `queueInTransaction` wrote once their transaction has
// committed.
void noteQueued(const QStringList& tables);

// A check inside a transaction failed: thrown to roll the transaction back,
// and turned into its Error where the write returns (attemptWrite). The one
// exception type a write raises of its own: what a caller may act on beside
// the Error (the part of a payment beyond its sale, say) the write keeps in a
// local of its own before it throws.
class Refusal : public std::runtime_error {
public:
    explicit Refusal(Error error) : std::runtime_error(error.text.toStdString()), error_(std::move(error)) {}
    const Error& error() const { return error_; }
    const QString& message() const { return error_.text; }

private:
    Error error_;
};

// The text of a failure, for messages such as "Failed to save sale: <text>".
QString failureText(const std::exception& error);

namespace detail {
template <typename T>
struct AsResult {
    using type = Result<T>;
    using error = Error;
};
template <typename T, typename E>
struct AsResult<Result<T, E>> {
    using type = Result<T, E>;
    using error = E;
};
} // namespace detail

// Where a write's exceptions end: runs `attempt` (a transaction, or what runs
// one) and gives what it returns as a Result. A Refusal gives its Error;
// anything else thrown (a DbError, a file that could not be written) gives a
// storage Error reading `failedTo` ("Failed to save sale: ") and then its
// text. An `attempt` that returns a Result gives that Result.
template <typename Attempt>
auto attemptWrite(Attempt&& attempt, const QString& failedTo = QString()) ->
    typename detail::AsResult<std::invoke_result_t<Attempt&>>::type
{
    using Value = std::invoke_result_t<Attempt&>;
    using Failure = typename detail::AsResult<Value>::error;
    try {
        if constexpr (std::is_void_v<Value>) {
            attempt();
            return {};
        } else {
            return attempt();
        }
    } catch (const Refusal& refusal) {
        return Failure{refusal.error()};
    } catch (const std::exception& error) {
        return Failure{Error::storage(failedTo + failureText(error))};
    }
}

// Runs `write(tx)`, which makes a change and returns what it queues for the
// server, in one LocalDb transaction with those queue rows, so that the
// change and its queue rows commit together or not at all; counts them once
// committed. The commit raises the change counter. A Refusal thrown by
// `write`, or a failure of the database, gives its Error, with nothing
// written.
template <typename Write>
Result<void> commitWithQueue(Write&& write)
{
    return attemptWrite([&] {
        noteQueued(LocalDb::instance().transaction([&](SqlDb& tx) { return queueInTransaction(tx, write(tx)); }));
    });
}
// The same in a quiet transaction, for a change that does not raise the
// change counter.
template <typename Write>
Result<void> commitQuietlyWithQueue(Write&& write)
{
    return attemptWrite([&] {
        LocalDb::QuietTransaction tx;
        const QStringList tables = queueInTransaction(tx.db(), write(tx.db()));
        tx.commit();
        noteQueued(tables);
    });
}

// NULL for none (or an empty text), else the text.
QVariant textOrNull(const std::optional<QString>& text);
QVariant textOrNull(const QString& text);

// Two decimals, no grouping: the form numbers take in the repositories' messages.
QString twoDecimals(double value);

bool isFiniteNumber(double value);

// `value` exceeds `limit` by more than binary rounding noise of the sizes
// compared (so 0.1 + 0.2 does not exceed 0.3).
bool above(double value, double limit);

} // namespace twl::repository_support
