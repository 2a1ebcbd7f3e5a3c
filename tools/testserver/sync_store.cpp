#include "sync_store.h"

#include "server_context.h"

#include "core/database/same_value.h"
#include "core/database/schema.h"
#include "core/database/sql_db.h"
#include "core/services/balances.h"
#include "core/services/role_rules.h"
#include "core/utils/server_stamps.h"
#include "core/utils/numbers.h"

#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QSet>
#include <QLocale>

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace twl::testserver {

namespace {

const QString kStamp = QStringLiteral("change_stamp");
// When a "DELETE" removed the record (the server's own column, never pulled):
// changes made before it never bring the record back.
const QString kDeletedAt = QStringLiteral("deleted_at");
const QString kStampFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

// A refused record; its message goes into the reply's errors.
struct Refused : std::runtime_error {
    explicit Refused(const QString& message) : std::runtime_error(message.toStdString()) {}
};

const QStringList& recordTables()
{
    static const QStringList list = {"products",   "product_units",     "customers",        "suppliers",
                                     "purchases",  "batches",           "purchase_items",   "sales",
                                     "sale_items", "customer_payments", "supplier_payments"};
    return list;
}

// The parent that a line table reaches its business through.
struct Parent {
    QString table;
    QString key;
};

std::optional<Parent> parentOf(const QString& table)
{
    if (table == QLatin1String("sale_items"))
        return Parent{QStringLiteral("sales"), QStringLiteral("sale_id")};
    if (table == QLatin1String("purchase_items"))
        return Parent{QStringLiteral("purchases"), QStringLiteral("purchase_id")};
    return std::nullopt;
}

// Every change stamp is later than the one before, even within a millisecond.
// Stamps and times here are instants in UTC, whatever the server's zone.
QString nextStamp()
{
    static QDateTime last;
    QDateTime now = QDateTime::currentDateTimeUtc();
    if (last.isValid() && now <= last)
        now = last.addMSecs(1);
    last = now;
    return now.toString(kStampFormat);
}

QVariant valueOf(const QJsonValue& value)
{
    if (value.isArray() || value.isObject())
        throw Refused(QStringLiteral("A value is a list or an object"));
    return value.toVariant();
}

Row recordRow(SqlDb& db, const QString& table, const QString& id)
{
    // `table` is one of the fixed record tables.
    return db.queryOne(QStringLiteral("SELECT * FROM %1 WHERE id=?").arg(table), {id});
}

QString businessOf(SqlDb& db, const QString& table, const Row& row)
{
    if (const std::optional<Parent> parent = parentOf(table)) {
        const Row owner = recordRow(db, parent->table, row.text(parent->key));
        return owner.text(QStringLiteral("business_id"));
    }
    return row.text(QStringLiteral("business_id"));
}

using role_rules::Write;

bool isAccountOwner(const TokenInfo& token)
{
    return token.kind == QLatin1String("account") || token.role == role_rules::kAccount;
}

// What the token's role may do, by the role table the application's gates
// read too.
void requireRight(const TokenInfo& token, const QString& table, Write write)
{
    if (role_rules::mayWrite(token.role, table, write))
        return;
    // An edit that marks a record deleted is a deletion.
    const QString verb = write == Write::create ? QStringLiteral("write")
        : write == Write::change                ? QStringLiteral("change")
                                                : QStringLiteral("delete");
    throw Refused(QStringLiteral("The %1 role cannot %2 %3").arg(token.role, verb, table));
}

// Returns the record's business once it is known to be the account's and,
// for staff, their own.
QString requireOwned(SqlDb& db, const TokenInfo& token, const QString& table, const Row& row)
{
    const QString business = businessOf(db, table, row);
    if (business.isEmpty()) {
        throw Refused(parentOf(table) ? QStringLiteral("The parent record is unknown")
                                      : QStringLiteral("The record names no business"));
    }
    if (!SyncStore::ownsBusiness(db, token, business))
        throw Refused(QStringLiteral("The business does not belong to this account"));
    if (!isAccountOwner(token) && business != token.businessId)
        throw Refused(QStringLiteral("Staff write only their own business"));
    return business;
}

// A line's batch, product and unit must be records of its parent's
// business: a line can move only its own business's stock.
void requireLineReferences(SqlDb& db, const QString& table, const Row& line, const QString& business, bool isNew)
{
    struct Reference {
        const char* column;
        const char* table;
        const char* what;
    };
    static const QList<Reference> saleLine = {{"batch_id", "batches", "batch"},
                                              {"product_unit_id", "product_units", "unit"}};
    static const QList<Reference> purchaseLine = {{"batch_id", "batches", "batch"},
                                                  {"product_id", "products", "product"},
                                                  {"product_unit_id", "product_units", "unit"}};
    const QList<Reference>* references = table == QLatin1String("sale_items") ? &saleLine
        : table == QLatin1String("purchase_items")                            ? &purchaseLine
                                                                              : nullptr;
    if (!references)
        return;
    for (const Reference& reference : *references) {
        const Row target = recordRow(db, QLatin1String(reference.table), line.text(QLatin1String(reference.column)));
        if (target.isEmpty())
            throw Refused(QStringLiteral("The line's %1 is unknown").arg(QLatin1String(reference.what)));
        if (target.text(QStringLiteral("business_id")) != business)
            throw Refused(
                QStringLiteral("The line's %1 belongs to another business").arg(QLatin1String(reference.what)));
        // A sale from a batch that is no longer in stock would count nowhere:
        // the sale is refused with its reason instead.
        if (isNew && table == QLatin1String("sale_items") && QLatin1String(reference.table) == QLatin1String("batches")
            && target.integer(QStringLiteral("is_deleted")) != 0)
            throw Refused(QStringLiteral("The line's batch %1 was deleted (its purchase was edited or voided)")
                              .arg(target.text(QStringLiteral("batch_number"))));
    }
}

// A role that may not change sales adds lines only to its own user's sales
// (adding a line to a stored sale changes it).
void requireOwnSale(SqlDb& db, const TokenInfo& token, const Row& line)
{
    if (role_rules::mayWrite(token.role, QStringLiteral("sales"), Write::change))
        return;
    const Row sale = recordRow(db, QStringLiteral("sales"), line.text(QStringLiteral("sale_id")));
    if (sale.text(QStringLiteral("user_id")) != token.subjectId)
        throw Refused(QStringLiteral("The %1 role cannot change sales of another user").arg(token.role));
}

// ---- columns as the clients' schema has them ---------------------------------

struct ColumnRule {
    bool numeric = false; // REAL or INTEGER
    bool figure = false;  // REAL: an amount or a quantity
    bool notNull = false;
    QVariant defaultValue; // of a NOT NULL column; invalid when it has none
};

// The rules of every record table, read from the clients' own schema.
const QHash<QString, QHash<QString, ColumnRule>>& columnRules()
{
    static const QHash<QString, QHash<QString, ColumnRule>> rules = [] {
        QHash<QString, QHash<QString, ColumnRule>> out;
        SqlDb schema(QStringLiteral(":memory:"));
        for (const QString& statement : Schema::createStatements())
            schema.exec(statement);
        for (const QString& table : recordTables()) {
            QHash<QString, ColumnRule>& columns = out[table];
            for (const Row& info : schema.query(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
                const QString type = info.text(QStringLiteral("type")).toUpper();
                ColumnRule rule;
                rule.numeric = type == QLatin1String("REAL") || type == QLatin1String("INTEGER");
                rule.figure = type == QLatin1String("REAL");
                rule.notNull = info.integer(QStringLiteral("notnull")) != 0 || info.integer(QStringLiteral("pk")) != 0;
                if (rule.notNull && !info.isNull(QStringLiteral("dflt_value")))
                    rule.defaultValue =
                        schema.scalar(QStringLiteral("SELECT ") + info.text(QStringLiteral("dflt_value")));
                columns.insert(info.text(QStringLiteral("name")), rule);
            }
        }
        return out;
    }();
    return rules;
}

// A pushed value of a column: numbers for numeric columns; an amount or a
// quantity as the application takes it: finite, not above kLargestFigure and
// not below 0 (only what is owed to a party may be: an overpayment).
QVariant checkedValue(const QString& table, const QString& column, const QJsonValue& value)
{
    const ColumnRule rule = columnRules().value(table).value(column);
    if (rule.numeric && !value.isNull() && !value.isDouble() && !value.isBool())
        throw Refused(QStringLiteral("%1 must be a number").arg(column));
    if (rule.figure && value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            throw Refused(QStringLiteral("%1 must be a finite number").arg(column));
        if (isTooLarge(number))
            throw Refused(QStringLiteral("%1 is too large").arg(column));
        if (number < 0 && column != QLatin1String("balance_owed"))
            throw Refused(QStringLiteral("%1 cannot be negative").arg(column));
    }
    return valueOf(value);
}

// Every NOT NULL column of the clients' schema holds a value: a missing one
// takes its default when it has one.
void requireColumns(const QString& table, Row& row)
{
    const QHash<QString, ColumnRule>& rules = columnRules().value(table);
    for (auto it = rules.cbegin(); it != rules.cend(); ++it) {
        if (!it->notNull || !row.isNull(it.key()))
            continue;
        if (!row.contains(it.key()) && it->defaultValue.isValid())
            row.set(it.key(), it->defaultValue);
        else
            throw Refused(QStringLiteral("%1 is required").arg(it.key()));
    }
}

// An ISO date and time as an instant: zone-less text is UTC (never read in
// the server's own zone); invalid when it is none.
QDateTime instantOf(const QString& text)
{
    return parseServerStamp(text).value_or(QDateTime());
}

// Whether `stored` is a later change than `incoming` (ISO times; texts
// compared as they stand when they are not times).
bool isLater(const QString& stored, const QString& incoming)
{
    const QDateTime a = instantOf(stored);
    const QDateTime b = instantOf(incoming);
    if (a.isValid() && b.isValid())
        return a > b;
    return stored > incoming;
}

// ---- stock of batches, counted from what moved it -----------------------------
//
// A batch's stock here is never a figure a client sends: it is counted from
// what moved it. It starts from what was bought (the batch's initial
// quantity) or, once the batch was counted, from the latest count; the sale
// lines recorded after that start take their quantity, a line recorded
// before it and retired after it gives its quantity back, and the
// write-offs made after it take theirs. So every device's sales and
// adjustments add up, whichever order they arrive in.

const QString kAdjustmentId = QStringLiteral("stock_adjustment_id");
const QString kAdjustmentType = QStringLiteral("adjustment_type");
const QString kAdjustmentQty = QStringLiteral("adjustment_qty_base_unit");
const QString kAdjustedAt = QStringLiteral("adjusted_at");
const QString kWriteOff = QStringLiteral("write_off");
const QString kCount = QStringLiteral("count");

// The batches whose stock a change of this record can move.
QSet<QString> batchesMovedBy(SqlDb& db, const QString& table, const QString& id)
{
    QSet<QString> out;
    if (table == QLatin1String("batches")) {
        out.insert(id);
    } else if (table == QLatin1String("sale_items")) {
        const Row line = recordRow(db, table, id);
        if (!line.isEmpty())
            out.insert(line.text(QStringLiteral("batch_id")));
    } else if (table == QLatin1String("sales")) {
        for (const Row& line :
             db.query(QStringLiteral("SELECT DISTINCT batch_id FROM sale_items WHERE sale_id=?"), {id}))
            out.insert(line.text(QStringLiteral("batch_id")));
    }
    return out;
}

// Counts the batch's stock again from its ledger and stores it when it
// moved.
void recountBatch(SqlDb& db, const QString& batchId)
{
    const Row batch = db.queryOne(
        QStringLiteral("SELECT initial_qty_base_unit, current_qty_base_unit FROM batches WHERE id=?"), {batchId});
    if (batch.isEmpty())
        return;
    const Row anchor = db.queryOne(QStringLiteral("SELECT quantity, adjusted_at FROM stock_adjustments "
                                                  "WHERE batch_id=? AND kind=? ORDER BY adjusted_at DESC, id DESC "
                                                  "LIMIT 1"),
                                   {batchId, kCount});
    double stock = 0;
    if (anchor.isEmpty()) {
        stock = batch.real(QStringLiteral("initial_qty_base_unit"))
            - db.scalar(QStringLiteral("SELECT COALESCE(SUM(si.qty_sold_base_unit), 0) FROM sale_items si "
                                       "JOIN sales s ON s.id = si.sale_id "
                                       "WHERE si.batch_id=? AND si.is_deleted=0 AND s.is_deleted=0"),
                        {batchId})
                  .toDouble()
            - db.scalar(QStringLiteral("SELECT COALESCE(SUM(quantity), 0) FROM stock_adjustments "
                                       "WHERE batch_id=? AND kind=?"),
                        {batchId, kWriteOff})
                  .toDouble();
    } else {
        const QString at = anchor.text(QStringLiteral("adjusted_at"));
        // A line is live while it and its sale are; a retired one left the
        // batch's stock at the time of its retirement.
        const double moved =
            db.scalar(QStringLiteral("SELECT COALESCE(SUM(CASE "
                                     "  WHEN si.is_deleted=0 AND s.is_deleted=0 THEN "
                                     "    CASE WHEN si.created_at > ?2 THEN si.qty_sold_base_unit ELSE 0 END "
                                     "  WHEN COALESCE(si.created_at, '') <= ?2 "
                                     "       AND (CASE WHEN si.is_deleted<>0 THEN si.updated_at ELSE s.updated_at END) "
                                     "           > ?2 THEN -si.qty_sold_base_unit "
                                     "  ELSE 0 END), 0) "
                                     "FROM sale_items si LEFT JOIN sales s ON s.id = si.sale_id WHERE si.batch_id=?1"),
                      {batchId, at})
                .toDouble();
        stock = anchor.real(QStringLiteral("quantity")) - moved
            - db.scalar(QStringLiteral("SELECT COALESCE(SUM(quantity), 0) FROM stock_adjustments "
                                       "WHERE batch_id=? AND kind=? AND adjusted_at > ?"),
                        {batchId, kWriteOff, at})
                  .toDouble();
    }
    if (std::abs(stock - batch.real(QStringLiteral("current_qty_base_unit"))) < 1e-9)
        return;
    db.execute(QStringLiteral("UPDATE batches SET current_qty_base_unit=?, change_stamp=? WHERE id=?"),
               {stock, nextStamp(), batchId});
}

// One adjustment of a batch's stock, kept once whatever number of times
// it is sent.
void recordAdjustment(SqlDb& db, const QString& batchId, const QString& adjustmentId, const QString& kind,
                      double quantity, const QString& at)
{
    db.execute(QStringLiteral("INSERT OR IGNORE INTO stock_adjustments (id, batch_id, kind, quantity, adjusted_at) "
                              "VALUES (?, ?, ?, ?, ?)"),
               {adjustmentId, batchId, kind, quantity, at});
}

// A write-off ("write_off": the quantity taken off) or a count ("count":
// the quantity counted) of a stored batch, as a client sends it; the batch
// joins `moved`.
void applyAdjustment(SqlDb& db, const QString& batchId, const Row& batch, const QJsonObject& payload,
                     QSet<QString>& moved)
{
    const QString adjustmentId = payload.value(kAdjustmentId).toString();
    // Kept once: a resend is done already.
    if (!adjustmentId.isEmpty()
        && !db.queryOne(QStringLiteral("SELECT id FROM stock_adjustments WHERE id=?"), {adjustmentId}).isEmpty())
        return;
    if (batch.integer(QStringLiteral("is_deleted")) != 0)
        throw Refused(QStringLiteral("The batch %1 was deleted (its purchase was edited or voided)")
                          .arg(batch.text(QStringLiteral("batch_number"))));
    const QString kind = payload.value(kAdjustmentType).toString();
    const QJsonValue quantity = payload.value(kAdjustmentQty);
    const QString at = payload.value(kAdjustedAt).toString();
    if (adjustmentId.isEmpty())
        throw Refused(QStringLiteral("A stock adjustment needs an id"));
    if (kind != kWriteOff && kind != kCount)
        throw Refused(QStringLiteral("A stock adjustment is a write_off or a count"));
    if (!quantity.isDouble() || !std::isfinite(quantity.toDouble()) || quantity.toDouble() < 0
        || (kind == kWriteOff && quantity.toDouble() <= 0))
        throw Refused(QStringLiteral("%1 must be a number above 0").arg(kAdjustmentQty));
    if (isTooLarge(quantity.toDouble()))
        throw Refused(QStringLiteral("%1 is too large").arg(kAdjustmentQty));
    if (!QDateTime::fromString(at, Qt::ISODateWithMs).isValid() && !QDateTime::fromString(at, Qt::ISODate).isValid())
        throw Refused(QStringLiteral("%1 must be a time").arg(kAdjustedAt));
    recordAdjustment(db, batchId, adjustmentId, kind, quantity.toDouble(), at);
    moved.insert(batchId);
}

// ---- the time of each column --------------------------------------------------
//
// Edits are ordered column by column: a pushed column is written unless the
// column was last written by a later change. A column's time is the time of
// the last change that wrote it, else the time of the record's first
// version ("*"), else (records stored before these times were kept) the
// record's `updated_at`.

const QString kWholeRecord = QStringLiteral("*");

QHash<QString, QString> columnTimes(SqlDb& db, const QString& table, const QString& id)
{
    QHash<QString, QString> out;
    for (const Row& row : db.query(QStringLiteral("SELECT column_name, updated_at FROM column_times "
                                                  "WHERE table_name=? AND record_id=?"),
                                   {table, id}))
        out.insert(row.text(QStringLiteral("column_name")), row.text(QStringLiteral("updated_at")));
    return out;
}

void setColumnTime(SqlDb& db, const QString& table, const QString& id, const QString& column, const QString& time)
{
    db.execute(QStringLiteral("INSERT INTO column_times (table_name, record_id, column_name, updated_at) "
                              "VALUES (?, ?, ?, ?) ON CONFLICT(table_name, record_id, column_name) "
                              "DO UPDATE SET updated_at=excluded.updated_at"),
               {table, id, column, time});
}

// ---- a payment's edit within what its party owes ------------------------------

// What the party of a payment table owes by the application's balance
// rules, counted in this store: a customer's live sales less its live
// payments, a supplier's live purchase lines less its live payments; 0 when
// settled or in credit.
double owedBy(SqlDb& db, const QString& table, const QString& partyId)
{
    const bool customer = table == QLatin1String("customer_payments");
    const QString charged = customer
        ? QStringLiteral("SELECT COALESCE(SUM(total_amount), 0) FROM sales WHERE customer_id=? AND is_deleted=0")
        : QStringLiteral("SELECT COALESCE(SUM(i.line_total), 0) FROM purchase_items i JOIN purchases p "
                         "ON p.id = i.purchase_id WHERE p.supplier_id=? AND p.is_deleted=0 AND i.is_deleted=0");
    const QString paid = QStringLiteral("SELECT COALESCE(SUM(amount), 0) FROM %1 WHERE %2=? AND is_deleted=0")
                             .arg(table, customer ? QStringLiteral("customer_id") : QStringLiteral("supplier_id"));
    return splitBalance(db.scalar(charged, {partyId}).toDouble() - db.scalar(paid, {partyId}).toDouble()).balance;
}

// The application checks every edit of a payment on the party's account (one
// that no sale or purchase recorded) against what the party owes: a raise
// may not take the balance below 0.
void requirePaymentWithinBalance(SqlDb& db, const QString& table, const Row& existing, const Row& merged)
{
    const bool customer = table == QLatin1String("customer_payments");
    if (!customer && table != QLatin1String("supplier_payments"))
        return;
    const QString party = customer ? QStringLiteral("customer_id") : QStringLiteral("supplier_id");
    const QString link = customer ? QStringLiteral("sale_id") : QStringLiteral("purchase_id");
    if (!merged.text(link).isEmpty() || merged.integer(QStringLiteral("is_deleted")) != 0)
        return;
    const bool wasCounted =
        existing.integer(QStringLiteral("is_deleted")) == 0 && existing.text(party) == merged.text(party);
    const double before = wasCounted ? existing.real(QStringLiteral("amount")) : 0;
    const double raise = merged.real(QStringLiteral("amount")) - before;
    if (raise <= 0)
        return;
    const double owed = owedBy(db, table, merged.text(party));
    if (owed - raise < -kSettledTolerance)
        throw Refused(
            QStringLiteral("A payment of %1 is more than the balance of %2 allows")
                .arg(QString::number(merged.real(QStringLiteral("amount")), 'f', 2), QString::number(owed, 'f', 2)));
}

// ---- one record --------------------------------------------------------------

QString nowStampText()
{
    return QDateTime::currentDateTimeUtc().toString(kStampFormat);
}

// A client's clock may run ahead, or its idea of this server's clock be
// wrong: a stamp more than this ahead of the server's clock is taken as the
// moment it arrived.
constexpr qint64 kFutureLeewaySecs = 60;

// The times a pushed record carries, as this store keeps them: instants in
// UTC in the stamp form, none later than the leeway allows. Text that is no
// time is left for the checks that refuse it.
QJsonObject boundedTimes(QJsonObject payload)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const char* key : {"created_at", "updated_at", "adjusted_at"}) {
        const QJsonValue value = payload.value(QLatin1String(key));
        if (!value.isString() || !value.toString().contains(u'T'))
            continue;
        QDateTime moment = instantOf(value.toString());
        if (!moment.isValid())
            continue;
        if (moment > now.addSecs(kFutureLeewaySecs))
            moment = now;
        payload.insert(QLatin1String(key), moment.toUTC().toString(kStampFormat));
    }
    return payload;
}

// A deletion marks the record deleted and records when: the time it carries,
// else the moment it arrives (the application sends none).
void deleteRecord(SqlDb& db, const QString& table, const QString& id, const Row& existing, const QJsonObject& payload,
                  const TokenInfo& token, QSet<QString>& moved)
{
    requireRight(token, table, Write::remove);
    // A deletion of a record never stored here (it never reached the server)
    // is done already: accepted, nothing changes.
    if (existing.isEmpty())
        return;
    requireOwned(db, token, table, existing);
    QString at = payload.value(QStringLiteral("updated_at")).toString();
    if (!instantOf(at).isValid())
        at = nowStampText();
    moved.unite(batchesMovedBy(db, table, id));
    if (existing.integer(QStringLiteral("is_deleted")) == 0) {
        db.execute(QStringLiteral("UPDATE %1 SET is_deleted=1, %2=?, %3=? WHERE id=?").arg(table, kDeletedAt, kStamp),
                   {at, nextStamp(), id});
    } else if (existing.isNull(kDeletedAt) || isLater(at, existing.text(kDeletedAt))) {
        // Deleted already: only the later time is kept (never pulled, so no new stamp).
        db.execute(QStringLiteral("UPDATE %1 SET %2=? WHERE id=?").arg(table, kDeletedAt), {at, id});
    }
}

// Writes one pushed record; the batches whose stock it can move join `moved`
// (counted again once the whole push is applied).
void writeRecord(SqlDb& db, const QString& table, const QString& operation, const QString& id,
                 const QJsonObject& payload, const TokenInfo& token, QSet<QString>& moved)
{
    const QStringList& columns = Schema::columns(table);
    const Row existing = recordRow(db, table, id);
    if (operation == QLatin1String("DELETE"))
        return deleteRecord(db, table, id, existing, payload, token, moved);
    if (operation == QLatin1String("UPDATE"))
        requireRight(token, table, Write::change);
    if (existing.isEmpty() && operation != QLatin1String("INSERT"))
        throw Refused(QStringLiteral("Record not found"));

    const QString incomingTime = payload.value(QStringLiteral("updated_at")).toString();
    const QHash<QString, QString> times = existing.isEmpty() ? QHash<QString, QString>() : columnTimes(db, table, id);
    const QString recordTime = times.value(kWholeRecord, existing.text(QStringLiteral("updated_at")));
    // A record deleted by a "DELETE" or by an edit that marked it deleted,
    // and when: the time kept with it, else (stored before that time was
    // kept) when its deleted mark was last written.
    const bool removed = existing.integer(QStringLiteral("is_deleted")) != 0;
    const QString removedAt = !existing.isNull(kDeletedAt) ? existing.text(kDeletedAt)
                                                           : times.value(QStringLiteral("is_deleted"), recordTime);
    if (!existing.isEmpty()) {
        requireOwned(db, token, table, existing);
        // A change made before the deletion is acknowledged and left out.
        if (!incomingTime.isEmpty() && removed && !removedAt.isEmpty() && !isLater(incomingTime, removedAt))
            return;
    }

    const bool isBatch = table == QLatin1String("batches");
    if (isBatch && payload.contains(kAdjustmentId)) {
        // A count or a write-off changes the batch, whatever form it comes in.
        requireRight(token, table, Write::change);
        if (existing.isEmpty())
            throw Refused(QStringLiteral("Record not found"));
        applyAdjustment(db, id, existing, payload, moved);
        return;
    }
    // A stock figure sent as it stands (by a client that sends no
    // adjustments) is taken as a count made at the change's time.
    if (isBatch && operation == QLatin1String("UPDATE") && payload.contains(QStringLiteral("current_qty_base_unit"))) {
        const QJsonValue counted = payload.value(QStringLiteral("current_qty_base_unit"));
        const QVariant checked = checkedValue(table, QStringLiteral("current_qty_base_unit"), counted);
        const QString at = incomingTime.isEmpty() ? nextStamp() : incomingTime;
        recordAdjustment(db, id, QStringLiteral("stock:%1:%2").arg(id, at), kCount, checked.toDouble(), at);
    }
    moved.unite(batchesMovedBy(db, table, id));

    // The given columns over what is stored, each unless a later change
    // wrote it (a resend never undoes a newer edit, and an edit of one
    // column never undoes another machine's edit of another); keys of no
    // column are left out.
    auto newerThanIncoming = [&](const QString& column) {
        return !existing.isEmpty() && !incomingTime.isEmpty() && isLater(times.value(column, recordTime), incomingTime);
    };
    Row merged = existing;
    merged.remove(kStamp);
    merged.remove(kDeletedAt);
    merged.set(QStringLiteral("id"), id);
    QStringList written;
    for (auto it = payload.constBegin(); it != payload.constEnd(); ++it) {
        if (it.key() == QLatin1String("id") || !columns.contains(it.key()))
            continue;
        // The server counts a batch's stock itself.
        if (isBatch && it.key() == QLatin1String("current_qty_base_unit"))
            continue;
        const QVariant value = checkedValue(table, it.key(), it.value());
        if (it.key() == QLatin1String("updated_at")) {
            if (existing.isEmpty() || !isLater(existing.text(QStringLiteral("updated_at")), incomingTime))
                merged.set(it.key(), value);
            continue;
        }
        if (newerThanIncoming(it.key()))
            continue;
        merged.set(it.key(), value);
        written.append(it.key());
    }
    if (merged.value(QStringLiteral("is_deleted")).isNull())
        merged.set(QStringLiteral("is_deleted"), 0);
    // A resent "INSERT" never brings a deleted record back, nor does a change
    // of no time: only an edit made after the deletion does.
    if (removed && (operation == QLatin1String("INSERT") || incomingTime.isEmpty()))
        merged.set(QStringLiteral("is_deleted"), 1);
    const bool retires = !existing.isEmpty() && !removed && merged.integer(QStringLiteral("is_deleted")) != 0;
    // Counted at the end of the push, from the ledger.
    if (existing.isEmpty() && isBatch)
        merged.set(QStringLiteral("current_qty_base_unit"), merged.real(QStringLiteral("initial_qty_base_unit")));
    const QString business = requireOwned(db, token, table, merged);
    if (existing.isEmpty()) {
        requireRight(token, table, Write::create);
        if (table == QLatin1String("sale_items"))
            requireOwnSale(db, token, merged);
        // A role that sees no costs sends none it knows: a new line costs
        // what its batch cost.
        if (table == QLatin1String("sale_items") && !SyncStore::seesCosts(token)) {
            const Row batch = recordRow(db, QStringLiteral("batches"), merged.text(QStringLiteral("batch_id")));
            if (!batch.isEmpty())
                merged.set(QStringLiteral("cost_price_at_sale"), batch.value(QStringLiteral("cost_per_base_unit")));
        }
    }
    requireColumns(table, merged);
    requireLineReferences(db, table, merged, business, existing.isEmpty());

    if (existing.isEmpty()) {
        merged.set(kStamp, nextStamp());
        QStringList names;
        for (const QString& column : merged.columns())
            names.append(column);
        db.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                       .arg(table, names.join(QStringLiteral(", ")),
                            QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
                   merged.values());
        if (!incomingTime.isEmpty())
            setColumnTime(db, table, id, kWholeRecord, incomingTime);
    } else {
        QStringList sets;
        QVariantList args;
        for (const QString& column : merged.columns()) {
            if (!sameValue(merged.value(column), existing.value(column))) {
                sets.append(column + QStringLiteral("=?"));
                args.append(merged.value(column));
            }
        }
        if (sets.isEmpty())
            return; // a resend: nothing changes
        // An "INSERT" that changes a stored record is an edit, and an edit
        // that marks it deleted a deletion.
        if (retires)
            requireRight(token, table, Write::retire);
        requireRight(token, table, Write::change);
        requirePaymentWithinBalance(db, table, existing, merged);
        if (removed && merged.integer(QStringLiteral("is_deleted")) == 0) {
            sets.append(kDeletedAt + QStringLiteral("=?"));
            args.append(QVariant());
        } else if (retires) {
            // Kept as the deletion's time: earlier changes never bring the
            // record back.
            sets.append(kDeletedAt + QStringLiteral("=?"));
            args.append(incomingTime.isEmpty() ? nowStampText() : incomingTime);
        }
        sets.append(kStamp + QStringLiteral("=?"));
        args.append(nextStamp());
        args.append(id);
        db.execute(QStringLiteral("UPDATE %1 SET %2 WHERE id=?").arg(table, sets.join(QStringLiteral(", "))), args);
        if (!incomingTime.isEmpty()) {
            for (const QString& column : written)
                setColumnTime(db, table, id, column, incomingTime);
        }
    }
    moved.unite(batchesMovedBy(db, table, id));
}

// Staff users: only the account owner adds or changes them, only within the
// account, never the owner's own kind of user.
void writeUser(SqlDb& db, const QString& operation, const QString& id, const QJsonObject& payload,
               const TokenInfo& token, ServerContext& context)
{
    const Write write = operation == QLatin1String("DELETE") ? Write::remove
        : operation == QLatin1String("UPDATE")               ? Write::change
                                                             : Write::create;
    if (!role_rules::mayWrite(token.role, QStringLiteral("users"), write))
        throw Refused(QStringLiteral("Only the account owner manages users"));
    const Row existing = db.queryOne(QStringLiteral("SELECT * FROM users WHERE id=?"), {id});
    if (!existing.isEmpty()) {
        if (existing.text(QStringLiteral("account_id")) != token.accountId)
            throw Refused(QStringLiteral("The user does not belong to this account"));
        if (existing.text(QStringLiteral("role")) == role_rules::kAccount)
            throw Refused(QStringLiteral("The account owner cannot be changed here"));
    }
    if (existing.isEmpty() && operation == QLatin1String("DELETE"))
        return;
    if (existing.isEmpty() && operation != QLatin1String("INSERT"))
        throw Refused(QStringLiteral("Record not found"));
    if (operation == QLatin1String("DELETE")) {
        db.execute(QStringLiteral("UPDATE users SET is_deleted=1 WHERE id=?"), {id});
        context.revokeTokensOf(id);
        return;
    }

    const QString role = payload.contains(QStringLiteral("role")) ? payload.value(QStringLiteral("role")).toString()
                                                                  : existing.text(QStringLiteral("role"));
    if (role != role_rules::kAdmin && role != role_rules::kSales)
        throw Refused(QStringLiteral("A staff user's role is Admin or Sales"));
    const QVariant business = payload.contains(QStringLiteral("business_id"))
        ? valueOf(payload.value(QStringLiteral("business_id")))
        : existing.value(QStringLiteral("business_id"));
    if (!business.isNull() && !business.toString().isEmpty()
        && !SyncStore::ownsBusiness(db, token, business.toString()))
        throw Refused(QStringLiteral("The business does not belong to this account"));
    const QVariant businessValue = business.toString().isEmpty() ? QVariant() : business;

    if (payload.contains(QStringLiteral("account_id"))
        && payload.value(QStringLiteral("account_id")).toString() != token.accountId)
        throw Refused(QStringLiteral("The user does not belong to this account"));

    // The user's password record travels with the record (never the
    // password): it becomes the verifier of the user's sign-in.
    const bool hasRecord = payload.contains(QStringLiteral("password_hash"));
    const QString record = payload.value(QStringLiteral("password_hash")).toString();
    if (hasRecord && !ServerContext::isClientRecord(record))
        throw Refused(QStringLiteral("The password record is not readable"));

    // A new role ends the user's sessions (their tokens carry the old one),
    // and so does a new password.
    if (!existing.isEmpty()
        && (existing.text(QStringLiteral("role")) != role
            || (hasRecord && existing.text(QStringLiteral("password_hash")) != record)))
        context.revokeTokensOf(id);

    if (existing.isEmpty()) {
        const QString username = payload.value(QStringLiteral("username")).toString().trimmed();
        if (username.isEmpty())
            throw Refused(QStringLiteral("A user needs a username"));
        // Sign-in finds a live user by name alone, so a name is taken
        // whatever its letter case; a deleted user's name is free again.
        const QString folded = username.toCaseFolded();
        for (const Row& other : db.query(QStringLiteral("SELECT username FROM users WHERE is_deleted=0"))) {
            if (other.text(QStringLiteral("username")).trimmed().toCaseFolded() == folded)
                throw Refused(QStringLiteral("Username already taken"));
        }
        db.execute(QStringLiteral("INSERT INTO users (id, account_id, business_id, username, password_hash, role, "
                                  "is_deleted, created_at) VALUES (?, ?, ?, ?, ?, ?, 0, ?)"),
                   {id, token.accountId, businessValue, username, hasRecord ? record : QString(), role, nowText()});
    } else if (hasRecord) {
        db.execute(QStringLiteral("UPDATE users SET role=?, business_id=?, password_hash=? WHERE id=?"),
                   {role, businessValue, record, id});
    } else {
        db.execute(QStringLiteral("UPDATE users SET role=?, business_id=? WHERE id=?"), {role, businessValue, id});
    }
}

void applyEntry(SqlDb& db, const TokenInfo& token, const QJsonObject& entry, ServerContext& context,
                QSet<QString>& moved)
{
    const QString table = entry.value(QStringLiteral("table")).toString();
    const QString id = entry.value(QStringLiteral("record_id")).toString();
    const QString operation = entry.value(QStringLiteral("operation")).toString();
    const QJsonValue payloadValue = entry.value(QStringLiteral("payload"));
    if (!SyncStore::tables().contains(table))
        throw Refused(QStringLiteral("Unknown table"));
    if (id.isEmpty())
        throw Refused(QStringLiteral("A record needs a record_id"));
    if (!QStringList{"INSERT", "UPDATE", "DELETE"}.contains(operation))
        throw Refused(QStringLiteral("Unknown operation"));
    if (!payloadValue.isObject())
        throw Refused(QStringLiteral("A record needs a payload object"));
    const QJsonObject payload = boundedTimes(payloadValue.toObject());
    if (payload.contains(QStringLiteral("id")) && payload.value(QStringLiteral("id")).toString() != id)
        throw Refused(QStringLiteral("The payload's id differs from record_id"));

    if (table == QLatin1String("users"))
        writeUser(db, operation, id, payload, token, context);
    else
        writeRecord(db, table, operation, id, payload, token, moved);
}

} // namespace

const QStringList& SyncStore::tables()
{
    static const QStringList list = recordTables() + QStringList{QStringLiteral("users")};
    return list;
}

bool SyncStore::isPullTable(const QString& table)
{
    return recordTables().contains(table);
}

void SyncStore::createSchema(SqlDb& db)
{
    for (const QString& table : recordTables()) {
        QStringList definitions;
        for (const QString& column : Schema::columns(table))
            definitions.append(column == QLatin1String("id") ? QStringLiteral("id TEXT PRIMARY KEY") : column);
        definitions.append(kStamp + QStringLiteral(" TEXT NOT NULL"));
        definitions.append(kDeletedAt + QStringLiteral(" TEXT"));
        db.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(table, definitions.join(QStringLiteral(", "))));
        // A store made before the deletion time gains its column.
        try {
            db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT").arg(table, kDeletedAt));
        } catch (const DbError& error) {
            if (!error.message().contains(QStringLiteral("duplicate column name")))
                throw;
        }
        db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_%1_stamp ON %1(%2)").arg(table, kStamp));
    }
    // What the checks of a push look up: a sale's lines, a batch's lines, a
    // purchase's lines, and a party's sales, purchases and payments.
    static const char* const indexes[] = {
        "CREATE INDEX IF NOT EXISTS idx_sale_items_sale ON sale_items(sale_id)",
        "CREATE INDEX IF NOT EXISTS idx_sale_items_batch ON sale_items(batch_id)",
        "CREATE INDEX IF NOT EXISTS idx_purchase_items_purchase ON purchase_items(purchase_id)",
        "CREATE INDEX IF NOT EXISTS idx_sales_customer ON sales(customer_id)",
        "CREATE INDEX IF NOT EXISTS idx_purchases_supplier ON purchases(supplier_id)",
        "CREATE INDEX IF NOT EXISTS idx_customer_payments_customer ON customer_payments(customer_id)",
        "CREATE INDEX IF NOT EXISTS idx_supplier_payments_supplier ON supplier_payments(supplier_id)",
    };
    for (const char* index : indexes)
        db.exec(QString::fromLatin1(index));
    // What moved each batch's stock besides its sale lines.
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS stock_adjustments (id TEXT PRIMARY KEY, batch_id TEXT NOT NULL, "
                           "kind TEXT NOT NULL, quantity REAL NOT NULL, adjusted_at TEXT NOT NULL)"));
    db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_stock_adjustments_batch ON stock_adjustments(batch_id)"));
    // When each column of a record was last written.
    db.exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS column_times (table_name TEXT NOT NULL, record_id TEXT NOT NULL, "
                       "column_name TEXT NOT NULL, updated_at TEXT NOT NULL, "
                       "PRIMARY KEY (table_name, record_id, column_name))"));
}

bool SyncStore::seesCosts(const TokenInfo& token)
{
    return isAccountOwner(token) || role_rules::seesCosts(token.role);
}

bool SyncStore::ownsBusiness(SqlDb& db, const TokenInfo& token, const QString& businessId)
{
    return !db.queryOne(QStringLiteral("SELECT id FROM businesses WHERE id=? AND account_id=?"),
                        {businessId, token.accountId})
                .isEmpty();
}

std::optional<QString> SyncStore::pullRefusal(const TokenInfo& token, const QString& table, const QString& businessId)
{
    if (!isAccountOwner(token) && businessId != token.businessId)
        return QStringLiteral("Staff read only their own business");
    if (!role_rules::mayRead(token.role, table))
        return QStringLiteral("The %1 role cannot read %2").arg(token.role, table);
    return std::nullopt;
}

int SyncStore::push(ServerContext& context, const TokenInfo& token, const QJsonArray& records, QJsonArray& errors)
{
    SqlDb& db = context.db();
    int accepted = 0;
    // The batches whose stock the push can move, each counted once at its end.
    QSet<QString> moved;
    db.exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        for (const QJsonValue& value : records) {
            const QJsonObject entry = value.toObject();
            db.exec(QStringLiteral("SAVEPOINT record"));
            try {
                if (!value.isObject())
                    throw Refused(QStringLiteral("A record must be an object"));
                applyEntry(db, token, entry, context, moved);
                db.exec(QStringLiteral("RELEASE record"));
                ++accepted;
            } catch (const std::exception& error) {
                db.exec(QStringLiteral("ROLLBACK TO record"));
                db.exec(QStringLiteral("RELEASE record"));
                errors.append(QJsonObject{{QStringLiteral("table"), entry.value(QStringLiteral("table"))},
                                          {QStringLiteral("record_id"), entry.value(QStringLiteral("record_id"))},
                                          {QStringLiteral("error"), QString::fromUtf8(error.what())}});
            }
        }
        for (const QString& batchId : moved)
            recountBatch(db, batchId);
        db.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        db.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    return accepted;
}

namespace {

// Appends UTF-8 text as a JSON string.
void appendJsonString(std::string& out, const char* text, int size)
{
    out += '"';
    for (int i = 0; i < size; ++i) {
        const char c = text[i];
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// Appends one column of the current row as a JSON value: numbers as the
// shortest text that reads back the same, text as strings, NULL (and what
// JSON cannot hold) as null.
void appendJsonValue(std::string& out, sqlite3_stmt* stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: out += std::to_string(sqlite3_column_int64(stmt, column)); break;
    case SQLITE_FLOAT: {
        const double value = sqlite3_column_double(stmt, column);
        if (std::isfinite(value))
            out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest).toStdString();
        else
            out += "null";
        break;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        appendJsonString(out, reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                         sqlite3_column_bytes(stmt, column));
        break;
    default: out += "null"; break;
    }
}

} // namespace

QString SyncStore::pull(SqlDb& db, const QString& table, const QString& businessId, const QString& since,
                       std::string& out, bool withCosts)
{
    // Names come from the schema (the table is a known pull table), values
    // are bound. Costs go only to a role that sees them.
    QStringList columns = Schema::columns(table);
    if (!withCosts) {
        for (const QString& cost : role_rules::costColumns(table))
            columns.removeAll(cost);
    }
    QStringList selected;
    for (const QString& column : columns)
        selected.append(QStringLiteral("t.") + column);
    selected.append(QStringLiteral("t.") + kStamp); // read last, never sent
    QString sql = QStringLiteral("SELECT %1 FROM %2 t").arg(selected.join(QLatin1Char(',')), table);
    if (const std::optional<Parent> parent = parentOf(table)) {
        sql += QStringLiteral(" JOIN %1 p ON t.%2 = p.id WHERE p.business_id=?").arg(parent->table, parent->key);
    } else {
        sql += QStringLiteral(" WHERE t.business_id=?");
    }
    sql += QStringLiteral(" AND t.%1 > ? ORDER BY t.%1, t.id").arg(kStamp);

    sqlite3_stmt* raw = nullptr;
    const QByteArray sqlText = sql.toUtf8();
    if (sqlite3_prepare_v2(db.handle(), sqlText.constData(), int(sqlText.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        throw DbError(sqlite3_extended_errcode(db.handle()), QString::fromUtf8(sqlite3_errmsg(db.handle())));
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    const QByteArray business = businessId.toUtf8();
    const QByteArray after = since.toUtf8();
    sqlite3_bind_text(raw, 1, business.constData(), int(business.size()), SQLITE_STATIC);
    sqlite3_bind_text(raw, 2, after.constData(), int(after.size()), SQLITE_STATIC);

    // The keys as JSON text, once: "\"id\":" and so on.
    std::vector<std::string> keys;
    for (const QString& column : columns) {
        std::string key;
        const QByteArray name = column.toUtf8();
        appendJsonString(key, name.constData(), int(name.size()));
        keys.push_back(key + ':');
    }
    out += '[';
    bool first = true;
    int rc;
    QString lastStamp;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        out += first ? "{" : ",{";
        first = false;
        for (size_t i = 0; i < keys.size(); ++i) {
            if (i > 0)
                out += ',';
            out += keys[i];
            appendJsonValue(out, raw, int(i));
        }
        out += '}';
        lastStamp = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, int(keys.size()))));
    }
    if (rc != SQLITE_DONE)
        throw DbError(sqlite3_extended_errcode(db.handle()), QString::fromUtf8(sqlite3_errmsg(db.handle())));
    out += ']';
    return lastStamp;
}

std::optional<QString> SyncStore::normaliseSince(const QString& since)
{
    if (since.trimmed().isEmpty())
        return QString();
    const QDateTime moment = instantOf(since);
    if (!moment.isValid())
        return std::nullopt;
    return moment.toUTC().toString(kStampFormat);
}

} // namespace twl::testserver
