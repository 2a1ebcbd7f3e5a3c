/*
 * Supplies the reset screen's parts that hold no widgets: a provider of per-business record counts
 * kept in a shared holder, the query that lists the account's businesses, and the texts for cards,
 * dialog and snack bar. `resetPreviewProvider` looks the business id up in a family whose
 * providers load through `ResetService::previewReset`. `countLines` turns those counts into
 * labelled lines in `kLabels` order. The text functions are pure and depend only on their
 * arguments.
 */
#include "screens/settings/reset_logic.h"

#include "core/database/local_db.h"
#include "core/state/business_rows.h"

#include <QLocale>

#include <memory>

namespace twl::settings {

namespace {

// The family lives as a shared holder, so tests start from fresh entries.
class PreviewFamily : public Notifier {
public:
    // The factory captures the id by value, so each provider's load reads the counts of the
    // business it was made for.
    Family<QString, AsyncProvider<ResetCounts>> family{[](const QString& businessId) {
        return std::make_unique<AsyncProvider<ResetCounts>>(
            [businessId] { return ResetService::instance().previewReset(businessId); });
    }};
};

struct TableLabel {
    const char* table;
    const char* label;
};

// This table's order is the order of the count lines on a card, and its table names are the keys
// passed to `countOf`; a counted table missing here never gets a line.
constexpr TableLabel kLabels[] = {
    {"products", "Products"},
    {"product_units", "Product Units"},
    {"customers", "Customers"},
    {"suppliers", "Suppliers"},
    {"sales", "Sales"},
    {"sale_items", "Sale Items"},
    {"purchases", "Purchases"},
    {"purchase_items", "Purchase Items"},
    {"batches", "Batches"},
    {"customer_payments", "Customer Payments"},
    {"supplier_payments", "Supplier Payments"},
};

// A fixed en-US locale makes grouping the same on every machine: 12345 becomes "12,345" whatever
// the system locale.
QString grouped(qint64 n)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

} // namespace

AsyncProvider<ResetCounts>& resetPreviewProvider(const QString& businessId)
{
    // The holder is found by the "resetPreview" key and built by the lambda only when absent, so
    // the cards and the dialog reach the same family.
    return sharedHolder<PreviewFamily>("resetPreview", [] { return std::make_unique<PreviewFamily>(); })
        .family(businessId);
}

Rows loadResetBusinesses(const QString& accountId)
{
    LocalDb& db = LocalDb::instance();
    const QString where = QStringLiteral("account_id=? AND is_deleted=0");
    const QString order = QStringLiteral("name ASC");
    // Both tables use the same filter and order. The second is read only when the first returns no
    // rows, and the two results are never merged.
    Rows rows = db.query(QStringLiteral("offline_businesses"), where, {accountId}, order);
    if (rows.isEmpty())
        rows = db.query(QStringLiteral("businesses"), where, {accountId}, order);
    return rows;
}

QList<CountLine> countLines(const ResetCounts& counts)
{
    QList<CountLine> lines;
    // Tables with a zero count are skipped: products 3 and sales 0 give the single line "Products
    // 3".
    for (const TableLabel& entry : kLabels) {
        const qint64 count = countOf(counts, QLatin1String(entry.table));
        if (count > 0)
            lines.append({QLatin1String(entry.label), count});
    }
    return lines;
}

QString confirmMessage(qint64 total, const QString& businessName, bool everywhere)
{
    if (everywhere) {
        // Here the total is inserted ungrouped through `arg`, unlike `busyText`, which groups it.
        return QStringLiteral("Permanently deletes %1 records from this device AND the server for \"%2\". "
                              "This cannot be undone by syncing.")
            .arg(total)
            .arg(businessName);
    }
    return QStringLiteral("Clears %1 records from this device for \"%2\". Server data is kept — Pull sync will "
                          "restore everything.")
        .arg(total)
        .arg(businessName);
}

QString unsentWarning(int unsent)
{
    if (unsent <= 0)
        return {};
    // With unsent 1 this reads "1 change made on this device has not reached…"; with 3 it reads "3
    // changes … have not reached…".
    return QStringLiteral("%1 change%2 made on this device %3 not reached the server yet and will be lost.")
        .arg(unsent)
        .arg(unsent > 1 ? QStringLiteral("s") : QString())
        .arg(unsent > 1 ? QStringLiteral("have") : QStringLiteral("has"));
}

QString busyText(qint64 total, bool everywhere)
{
    // The plural needs a total above 1, so 0 and 1 both read "record". A total of 2500 gives
    // "Deleting 2,500 records from this device".
    const QString what = QStringLiteral("Deleting %1 record%2 from this device")
                             .arg(grouped(total))
                             .arg(total > 1 ? QStringLiteral("s") : QString());
    if (everywhere)
        return QStringLiteral("Reading the server's records first, then ") + what.at(0).toLower() + what.mid(1)
            + QStringLiteral(" and the server.");
    return what + QStringLiteral(".");
}

QString successText(bool everywhere)
{
    return everywhere ? QStringLiteral("Reset everywhere complete. Server data cleared.")
                      : QStringLiteral("Device reset complete. Pull sync to restore from server.");
}

} // namespace twl::settings
