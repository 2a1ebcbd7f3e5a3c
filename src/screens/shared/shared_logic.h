#pragma once

// The logic that several areas share (QtCore only): the current business of
// the session, the name-or-phone search, a name's initial, count and
// percentage texts, a payment's method, and the pause between the documents
// of a batch. An area needs another area's pieces through here (or
// through the providers), never through that area's files.

#include "core/database/row.h"
#include "core/result.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace twl::shared {

// The session's business id, or the empty text without a session or business.
QString currentBusinessId();
// The session's business name, or "Our Business" when there is none.
QString currentBusinessName();

// Whether the row's name or phone holds `search` (already trimmed), ignoring
// case; every row matches an empty search.
bool matchesNameOrPhone(const Row& row, const QString& search);

// Rows whose `name` or `phone` holds `search` (already trimmed), ignoring
// case; all rows for an empty search. The order is kept.
Rows filterByNameOrPhone(const Rows& rows, const QString& search);

// The text trimmed, or null when nothing is left.
QVariant trimmedOrNull(const QString& text);

// Whether `text` (trimmed) has the form of an e-mail address: one "@" with
// something before it, and after it a domain of dot-separated labels whose
// last one is at least two letters; no blanks.
bool isEmailAddress(const QString& text);
// What a field says of a text that is not one.
QString emailFormatMessage();

// The badge's letter of a name: its first character in capitals, "?" for a
// name that is empty once trimmed. A character outside the basic plane (an
// emoji) is two code units and stays whole.
QString initialOf(const QString& name);

// "1 supplier", "2 suppliers": the plural "s" only above 1.
QString counted(int n, const QString& word);

// Profit as a percentage of revenue; 0 when the revenue is not above 0.
double marginPercent(double profit, double revenue);
// One decimal and "%": "28.0%".
QString percentText(double percent);

// Refused with "Amount is too large." when the typed amount reads as a number
// above the largest the books take (unreadable text is the forms' own
// concern).
Result<void> checkAmountLimit(const QString& amountText);

// The refusal of a conversion factor text that is not a finite number above
// 0, naming the unit when it has a name.
QString invalidFactorMessage(const QString& unitName);

// The payment's `payment_method`, or "Cash" for a payment without one.
QString methodOf(const Row& payment);

// Appends a party detail's payment rows to its history rows: each payment
// with `kind` "payment" and the id "payment:<id>" (unique beside the
// documents' ids).
void appendPaymentRows(Rows& rows, const Rows& payments);

// What a payment that belongs to a sale or purchase does with the part of
// its amount beyond what that sale or purchase can take: refuse it, or record
// it as a payment on account of its own (no sale or purchase).
enum class Excess { refuse, onAccount };

// Why a payment was not written. For one refused for being more than its
// sale or purchase can take, `excess` is the part beyond, which the user may
// record on account instead.
struct PaymentError : Error {
    std::optional<double> excess = std::nullopt;
};

// A payment refused for being more than its sale or purchase can take,
// thrown inside the payment's transaction; `extra()` is the part beyond.
class ExcessRefusal : public std::runtime_error {
public:
    ExcessRefusal(const QString& message, double extra) : std::runtime_error(message.toStdString()), extra_(extra) {}
    QString message() const { return QString::fromStdString(what()); }
    double extra() const { return extra_; }
    PaymentError error() const { return {Error::conflict(message()), extra_}; }

private:
    double extra_;
};

// `what` (a sentence on what the sale or purchase can take), then "Lower the
// amount, or record the extra Le 50.00 as a payment on account."
QString excessMessage(const QString& what, double extra);
// "Record Le 50.00 on account": the forms' button that makes that choice.
QString onAccountLabel(double extra);

// How a batch of documents ended.
struct BatchOutcome {
    int sent = 0;
    int failed = 0;
};

// Runs `send` for each row in order, pausing batchPause() after each one
// that completed (a document saved whose folder could not be opened counts
// as sent); one that fails is counted and skipped at once, so one party's
// failure never stops the others. Each party's document is offered on its
// own, to that party; the share service tells once, at the end, what became
// of them all (see ShareBatch).
QCoro::Task<BatchOutcome> sendEach(Rows rows, std::function<QCoro::Task<>(const Row&)> send);

// The pause after each document of a batch (tests shorten it).
std::chrono::milliseconds batchPause();
void setBatchPause(std::chrono::milliseconds pause);

} // namespace twl::shared
