/*
 * Gathers helpers used by several screens: the session's business, search and form-field checks,
 * texts for counts, margins, amounts and payment excesses, and the sending of a batch of documents
 * one after another. Most of the functions are pure and work on Rows and strings.
 * currentBusinessId and currentBusinessName read sessionProvider. sendEach suspends between
 * documents for the pause stored in the static behind batchPause and setBatchPause.
 */
#include "screens/shared/shared_logic.h"

#include "core/platform/app_services.h"
#include "core/platform/share_service.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "providers/auth_provider.h"

#include <QRegularExpression>

#include <QCoro/QCoroTimer>

namespace twl::shared {

namespace {

// The static is set to 300 milliseconds on first use and is shared by batchPause and
// setBatchPause.
std::chrono::milliseconds& pauseSetting()
{
    static std::chrono::milliseconds pause(300);
    return pause;
}

} // namespace

QString currentBusinessId()
{
    const std::optional<UserSession>& session = sessionProvider().value();
    return session ? session->businessId.value_or(QString()) : QString();
}

QString currentBusinessName()
{
    const std::optional<UserSession>& session = sessionProvider().value();
    if (session && session->businessName && !session->businessName->isEmpty())
        return *session->businessName;
    return QStringLiteral("Our Business");
}

bool matchesNameOrPhone(const Row& row, const QString& search)
{
    if (search.isEmpty())
        return true;
    // Only name and phone are searched, each as a case-insensitive substring: "077" matches a
    // phone "+232 077 123".
    return row.text("name").contains(search, Qt::CaseInsensitive)
        || row.text("phone").contains(search, Qt::CaseInsensitive);
}

Rows filterByNameOrPhone(const Rows& rows, const QString& search)
{
    if (search.isEmpty())
        return rows;
    Rows kept;
    for (const Row& row : rows) {
        if (matchesNameOrPhone(row, search))
            kept.append(row);
    }
    return kept;
}

bool isEmailAddress(const QString& text)
{
    // Local part: printable characters other than blanks, "@" and the
    // brackets of a display name; domain: labels of letters, digits and
    // hyphens (not at a label's ends), the last of two or more letters.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[^\s@<>()\[\],;:"]+@(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\.)+[A-Za-z]{2,}$)"));
    return pattern.match(text.trimmed()).hasMatch();
}

QString emailFormatMessage()
{
    return QStringLiteral("Enter an e-mail address such as name@example.com");
}

QVariant trimmedOrNull(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QVariant() : QVariant(trimmed);
}

QString counted(int n, const QString& word)
{
    return QString::number(n) + QLatin1Char(' ') + word + (n > 1 ? QStringLiteral("s") : QString());
}

double marginPercent(double profit, double revenue)
{
    // A revenue of 0 or below gives 0 instead of a division. A profit of 28 on revenue of 100
    // gives 28, which percentText shows as "28.0%".
    return revenue > 0 ? profit / revenue * 100 : 0;
}

QString percentText(double percent)
{
    return toFixed(percent, 1) + QLatin1Char('%');
}

Result<void> checkAmountLimit(const QString& amountText)
{
    // Text that does not parse gives no value and passes here, so only a readable number above the
    // limit is refused.
    const std::optional<double> amount = tryParseDecimal(amountText);
    if (amount && isTooLarge(*amount))
        return Error::invalid(amountTooLargeMessage());
    return {};
}

QString initialOf(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("?");
    // Keeps a surrogate pair whole so an emoji initial is not cut in half.
    const qsizetype size = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(size).toUpper();
}

QString invalidFactorMessage(const QString& unitName)
{
    if (unitName.isEmpty())
        return QStringLiteral("Conversion factor must be a number above 0.");
    // For the unit "box" the message reads: Conversion factor of "box" must be a number above 0.
    return QStringLiteral("Conversion factor of \"%1\" must be a number above 0.").arg(unitName);
}

QString methodOf(const Row& payment)
{
    const QString method = payment.text(QStringLiteral("payment_method"));
    return method.isEmpty() ? QStringLiteral("Cash") : method;
}

void appendPaymentRows(Rows& rows, const Rows& payments)
{
    for (const Row& payment : payments) {
        Row row = payment;
        // The "payment:" prefix keeps payment ids apart from document ids in the same list.
        row.set(QStringLiteral("id"), QStringLiteral("payment:") + payment.text(QStringLiteral("id")));
        row.set(QStringLiteral("kind"), QStringLiteral("payment"));
        rows.append(row);
    }
}

QString excessMessage(const QString& what, double extra)
{
    // The money text comes from formatMoney, as in onAccountLabel, so the message and the button
    // show the extra in the same way.
    return what + QStringLiteral(" Lower the amount, or record the extra ") + formatMoney(extra)
        + QStringLiteral(" as a payment on account.");
}

QString onAccountLabel(double extra)
{
    return QStringLiteral("Record ") + formatMoney(extra) + QStringLiteral(" on account");
}

QCoro::Task<BatchOutcome> sendEach(Rows rows, std::function<QCoro::Task<>(const Row&)> send)
{
    BatchOutcome outcome;
    // One offer a party; the user is told once, at the end.
    ShareBatch batch(AppServices::sharedShareService());
    for (const Row& row : rows) {
        bool done = false;
        try {
            auto sending = send(row);
            // An exception thrown by send itself and one raised while awaiting its task both land
            // in the catches below.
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
    // The batch is finished once, after every row has been tried.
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
