/*
 * Gives the customers' and suppliers' screens their common helpers: a case-insensitive search over
 * name and phone, clean-ups and checks for form fields, a badge initial, the merging of payments
 * into a party's history, and the database writes of a party's record. The pure helpers work only
 * on Row values and strings. findSameName, insertQueued and updateQueued go to the LocalDb
 * singleton, and PartyTable chooses the customers or suppliers table for them. A form can call
 * findSameName and show sameNameMessage before it calls insertQueued.
 */
#include "screens/shared/party_logic.h"

#include "core/database/local_db.h"
#include "core/repositories/repository_support.h"

#include <QRegularExpression>

namespace twl::shared {

bool matchesNameOrPhone(const Row& row, const QString& search)
{
    if (search.isEmpty())
        return true;
    return row.text("name").contains(search, Qt::CaseInsensitive)
        || row.text("phone").contains(search, Qt::CaseInsensitive);
}

Rows filterByNameOrPhone(const Rows& rows, const QString& search)
{
    // An empty search keeps every row without testing each one.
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

QString initialOf(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("?");
    // A high surrogate followed by its low half keeps an emoji's two code units together as one
    // initial. A lone high surrogate at the end is taken alone. For "  émile" the result is "É".
    const qsizetype size = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(size).toUpper();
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
        // The prefix keeps a payment's id apart from a document with the same id: payment 17
        // becomes "payment:17". All the other columns of the payment stay as they are.
        row.set(QStringLiteral("id"), QStringLiteral("payment:") + payment.text(QStringLiteral("id")));
        row.set(QStringLiteral("kind"), QStringLiteral("payment"));
        rows.append(row);
    }
}

namespace {

QString tableName(PartyTable table)
{
    // Only the two enum values reach here, so the table name put into the SQL text never comes
    // from user input.
    return table == PartyTable::customers ? QStringLiteral("customers") : QStringLiteral("suppliers");
}

} // namespace

std::optional<Row> findSameName(PartyTable table, const QString& businessId, const QString& name)
{
    // The name is trimmed here and again by TRIM in SQL, so stored names with blanks around them
    // also match. An empty Row from queryOne means no live record matched.
    const Row match =
        LocalDb::instance().db().queryOne(QStringLiteral("SELECT id, name FROM %1 WHERE business_id=? AND is_deleted=0 "
                                                         "AND LOWER(TRIM(name)) = LOWER(TRIM(?))")
                                              .arg(tableName(table)),
                                          {businessId, name.trimmed()});
    if (match.isEmpty())
        return std::nullopt;
    return match;
}

QString sameNameMessage(const QString& noun, const Row& match)
{
    return QStringLiteral("A %1 named \"").arg(noun) + match.text(QStringLiteral("name"))
        + QStringLiteral("\" already exists.\n\nAdd anyway?");
}

Result<void> insertQueued(PartyTable table, const Row& row)
{
    using namespace repository_support;
    const QString name = tableName(table);
    return commitWithQueue([&](SqlDb& tx) {
        tx.insertNew(name, row);
        // The queued change carries the whole inserted row under its id, marked INSERT.
        return QueuedChanges{{name, row.text(QStringLiteral("id")), QStringLiteral("INSERT"), row}};
    });
}

Result<void> updateQueued(PartyTable table, const QString& id, const Row& columns)
{
    using namespace repository_support;
    return commitWithQueue([&](SqlDb& tx) {
        const std::optional<QueuedChange> change = updateChanged(tx, tableName(table), id, columns);
        // When updateChanged finds no column that differs, nothing is queued.
        return change ? QueuedChanges{*change} : QueuedChanges{};
    });
}

} // namespace twl::shared
