#include "sync_store.h"

#include "server_context.h"

#include "core/database/schema.h"
#include "core/database/sql_db.h"

#include <QDateTime>
#include <QHash>
#include <QJsonValue>

#include <cmath>
#include <stdexcept>

namespace twl::testserver {

namespace {

const QString kStamp = QStringLiteral("change_stamp");
const QString kStampFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

// A refused record; its message goes into the reply's errors.
struct Refused : std::runtime_error {
    explicit Refused(const QString& message) : std::runtime_error(message.toStdString()) {}
};

const QStringList& recordTables()
{
    static const QStringList list = {"products", "product_units", "customers", "suppliers",
                                     "purchases", "batches", "purchase_items", "sales",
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
QString nextStamp()
{
    static QDateTime last;
    QDateTime now = QDateTime::currentDateTime();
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

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    if (isNumber(a) && isNumber(b))
        return a.toDouble() == b.toDouble();
    return a.toString() == b.toString();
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

void requireOwned(SqlDb& db, const TokenInfo& token, const QString& table, const Row& row)
{
    const QString business = businessOf(db, table, row);
    if (business.isEmpty()) {
        throw Refused(parentOf(table) ? QStringLiteral("The parent record is unknown")
                                      : QStringLiteral("The record names no business"));
    }
    if (!SyncStore::ownsBusiness(db, token, business))
        throw Refused(QStringLiteral("The business does not belong to this account"));
}

// ---- stock of batches, kept in step with the sale lines ----------------------

struct Holding {
    QString batchId;
    double quantity = 0;
};

// What a sale line takes from its batch: its base quantity while the line
// and its sale are live.
std::optional<Holding> holdingOf(SqlDb& db, const Row& line)
{
    if (line.isEmpty() || line.integer(QStringLiteral("is_deleted")) != 0)
        return std::nullopt;
    const Row sale = recordRow(db, QStringLiteral("sales"), line.text(QStringLiteral("sale_id")));
    if (sale.isEmpty() || sale.integer(QStringLiteral("is_deleted")) != 0)
        return std::nullopt;
    return Holding{line.text(QStringLiteral("batch_id")), line.real(QStringLiteral("qty_sold_base_unit"))};
}

// The sale lines that a change of this record can move.
QHash<QString, std::optional<Holding>> holdings(SqlDb& db, const QString& table, const QString& id)
{
    QHash<QString, std::optional<Holding>> out;
    if (table == QLatin1String("sale_items")) {
        out.insert(id, holdingOf(db, recordRow(db, table, id)));
    } else if (table == QLatin1String("sales")) {
        for (const Row& line : db.query(QStringLiteral("SELECT * FROM sale_items WHERE sale_id=?"), {id}))
            out.insert(line.text(QStringLiteral("id")), holdingOf(db, line));
    }
    return out;
}

void moveStock(SqlDb& db, const QString& batchId, double delta)
{
    if (batchId.isEmpty() || std::abs(delta) < 1e-12)
        return;
    db.execute(QStringLiteral("UPDATE batches SET current_qty_base_unit = current_qty_base_unit + ?, change_stamp=? "
                              "WHERE id=?"),
               {delta, nextStamp(), batchId});
}

void applyStock(SqlDb& db, const QHash<QString, std::optional<Holding>>& before,
                const QHash<QString, std::optional<Holding>>& after)
{
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const std::optional<Holding> old = before.value(it.key());
        const std::optional<Holding>& now = it.value();
        if (old && now && old->batchId == now->batchId && old->quantity == now->quantity)
            continue;
        if (old)
            moveStock(db, old->batchId, old->quantity);
        if (now)
            moveStock(db, now->batchId, -now->quantity);
    }
}

double heldFromBatch(SqlDb& db, const QString& batchId)
{
    double held = 0;
    for (const Row& line : db.query(QStringLiteral("SELECT * FROM sale_items WHERE batch_id=?"), {batchId})) {
        if (const std::optional<Holding> h = holdingOf(db, line))
            held += h->quantity;
    }
    return held;
}

// ---- one record --------------------------------------------------------------

void writeRecord(SqlDb& db, const QString& table, const QString& operation, const QString& id,
                 const QJsonObject& payload, const TokenInfo& token)
{
    const QStringList& columns = Schema::columns(table);
    const Row existing = recordRow(db, table, id);
    if (!existing.isEmpty())
        requireOwned(db, token, table, existing);
    if (existing.isEmpty() && operation != QLatin1String("INSERT"))
        throw Refused(QStringLiteral("Record not found"));

    const auto before = holdings(db, table, id);
    const bool isBatch = table == QLatin1String("batches");

    if (operation == QLatin1String("DELETE")) {
        if (existing.integer(QStringLiteral("is_deleted")) == 0) {
            db.execute(QStringLiteral("UPDATE %1 SET is_deleted=1, %2=? WHERE id=?").arg(table, kStamp),
                       {nextStamp(), id});
        }
    } else {
        // The given columns over what is stored; keys of no column are left out.
        Row merged = existing;
        merged.remove(kStamp);
        merged.set(QStringLiteral("id"), id);
        for (auto it = payload.constBegin(); it != payload.constEnd(); ++it) {
            if (it.key() == QLatin1String("id") || !columns.contains(it.key()))
                continue;
            // The server counts a batch's stock from the sale lines it holds;
            // a resent "INSERT" never resets it.
            if (isBatch && operation == QLatin1String("INSERT") && it.key() == QLatin1String("current_qty_base_unit"))
                continue;
            merged.set(it.key(), valueOf(it.value()));
        }
        if (merged.value(QStringLiteral("is_deleted")).isNull())
            merged.set(QStringLiteral("is_deleted"), 0);
        requireOwned(db, token, table, merged);

        if (existing.isEmpty()) {
            if (isBatch) {
                merged.set(QStringLiteral("current_qty_base_unit"),
                           merged.real(QStringLiteral("initial_qty_base_unit")) - heldFromBatch(db, id));
            }
            merged.set(kStamp, nextStamp());
            QStringList names;
            for (const QString& column : merged.columns())
                names.append(column);
            db.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(table, names.join(QStringLiteral(", ")),
                                QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
                       merged.values());
        } else {
            QStringList sets;
            QVariantList args;
            for (const QString& column : merged.columns()) {
                if (!sameValue(merged.value(column), existing.value(column))) {
                    sets.append(column + QStringLiteral("=?"));
                    args.append(merged.value(column));
                }
            }
            if (!sets.isEmpty()) {
                sets.append(kStamp + QStringLiteral("=?"));
                args.append(nextStamp());
                args.append(id);
                db.execute(QStringLiteral("UPDATE %1 SET %2 WHERE id=?").arg(table, sets.join(QStringLiteral(", "))),
                           args);
            }
        }
    }
    applyStock(db, before, holdings(db, table, id));
}

bool isAccountOwner(SqlDb& db, const TokenInfo& token)
{
    if (token.kind == QLatin1String("account"))
        return true;
    const Row user = db.queryOne(QStringLiteral("SELECT role FROM users WHERE id=? AND is_deleted=0"),
                                 {token.subjectId});
    return user.text(QStringLiteral("role")) == QLatin1String("Account");
}

// Staff users: only the account owner adds or changes them, only within the
// account, never the owner's own kind of user.
void writeUser(SqlDb& db, const QString& operation, const QString& id, const QJsonObject& payload,
               const TokenInfo& token)
{
    if (!isAccountOwner(db, token))
        throw Refused(QStringLiteral("Only the account owner manages users"));
    const Row existing = db.queryOne(QStringLiteral("SELECT * FROM users WHERE id=?"), {id});
    if (!existing.isEmpty()) {
        if (existing.text(QStringLiteral("account_id")) != token.accountId)
            throw Refused(QStringLiteral("The user does not belong to this account"));
        if (existing.text(QStringLiteral("role")) == QLatin1String("Account"))
            throw Refused(QStringLiteral("The account owner cannot be changed here"));
    }
    if (existing.isEmpty() && operation != QLatin1String("INSERT"))
        throw Refused(QStringLiteral("Record not found"));
    if (operation == QLatin1String("DELETE")) {
        db.execute(QStringLiteral("UPDATE users SET is_deleted=1 WHERE id=?"), {id});
        return;
    }

    const QString role = payload.contains(QStringLiteral("role")) ? payload.value(QStringLiteral("role")).toString()
                                                                  : existing.text(QStringLiteral("role"));
    if (role != QLatin1String("Admin") && role != QLatin1String("Sales"))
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

    if (existing.isEmpty()) {
        const QString username = payload.value(QStringLiteral("username")).toString().trimmed();
        if (username.isEmpty())
            throw Refused(QStringLiteral("A user needs a username"));
        // Sign-in finds a user by name alone, so a name is taken whatever
        // its letter case.
        const QString folded = username.toCaseFolded();
        for (const Row& other : db.query(QStringLiteral("SELECT username FROM users"))) {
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

void applyEntry(SqlDb& db, const TokenInfo& token, const QJsonObject& entry)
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
    const QJsonObject payload = payloadValue.toObject();
    if (payload.contains(QStringLiteral("id")) && payload.value(QStringLiteral("id")).toString() != id)
        throw Refused(QStringLiteral("The payload's id differs from record_id"));

    if (table == QLatin1String("users"))
        writeUser(db, operation, id, payload, token);
    else
        writeRecord(db, table, operation, id, payload, token);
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
        db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(table, definitions.join(QStringLiteral(", "))));
        db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_%1_stamp ON %1(%2)").arg(table, kStamp));
    }
}

bool SyncStore::ownsBusiness(SqlDb& db, const TokenInfo& token, const QString& businessId)
{
    return !db.queryOne(QStringLiteral("SELECT id FROM businesses WHERE id=? AND account_id=?"),
                        {businessId, token.accountId})
                .isEmpty();
}

int SyncStore::push(SqlDb& db, const TokenInfo& token, const QJsonArray& records, QJsonArray& errors)
{
    int accepted = 0;
    db.exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        for (const QJsonValue& value : records) {
            const QJsonObject entry = value.toObject();
            db.exec(QStringLiteral("SAVEPOINT record"));
            try {
                if (!value.isObject())
                    throw Refused(QStringLiteral("A record must be an object"));
                applyEntry(db, token, entry);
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
        db.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        db.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    return accepted;
}

QJsonArray SyncStore::pull(SqlDb& db, const QString& table, const QString& businessId, const QString& since)
{
    QString sql;
    if (const std::optional<Parent> parent = parentOf(table)) {
        sql = QStringLiteral("SELECT t.* FROM %1 t JOIN %2 p ON t.%3 = p.id WHERE p.business_id=? AND t.%4 > ? "
                             "ORDER BY t.%4, t.id")
                  .arg(table, parent->table, parent->key, kStamp);
    } else {
        sql = QStringLiteral("SELECT * FROM %1 WHERE business_id=? AND %2 > ? ORDER BY %2, id").arg(table, kStamp);
    }
    QJsonArray records;
    for (const Row& row : db.query(sql, {businessId, since})) {
        QJsonObject record;
        for (const QString& column : Schema::columns(table))
            record.insert(column, QJsonValue::fromVariant(row.value(column)));
        records.append(record);
    }
    return records;
}

std::optional<QString> SyncStore::normaliseSince(const QString& since)
{
    if (since.trimmed().isEmpty())
        return QString();
    QDateTime moment = QDateTime::fromString(since, Qt::ISODateWithMs);
    if (!moment.isValid())
        moment = QDateTime::fromString(since, Qt::ISODate);
    if (!moment.isValid())
        return std::nullopt;
    return moment.toLocalTime().toString(kStampFormat);
}

} // namespace twl::testserver
