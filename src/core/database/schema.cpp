#include "core/database/schema.h"

#include "core/database/sale_sums.h"
#include "core/database/search_index.h"
#include "core/database/sql_db.h"

#include <QHash>

#include <algorithm>

#include <sqlite3.h>

namespace twl::Schema {

namespace {

const QString kRecordColumns =
    QStringLiteral("created_at TEXT, updated_at TEXT, last_synced_at TEXT, is_deleted INTEGER DEFAULT 0");
const QString kSyncFlag = QStringLiteral("is_synced INTEGER DEFAULT 0");

struct TableDef {
    QString name;
    QString body; // column definitions inside the parentheses
};

QString withRecord(const QString& columns, bool syncFlag = false)
{
    QString body = columns + QStringLiteral(", ") + kRecordColumns;
    if (syncFlag)
        body += QStringLiteral(", ") + kSyncFlag;
    return body;
}

const QList<TableDef>& tableDefs()
{
    static const QList<TableDef> defs = {
        {"accounts",
         "id TEXT PRIMARY KEY, owner_name TEXT NOT NULL, email TEXT UNIQUE NOT NULL, "
         "created_at TEXT, updated_at TEXT, last_synced_at TEXT, is_deleted INTEGER DEFAULT 0"},
        {"businesses",
         withRecord("id TEXT PRIMARY KEY, account_id TEXT NOT NULL, name TEXT NOT NULL, "
                    "address TEXT, logo_url TEXT")},
        {"users",
         withRecord("id TEXT PRIMARY KEY, account_id TEXT NOT NULL, business_id TEXT, "
                    "username TEXT UNIQUE NOT NULL, password_hash TEXT, role TEXT NOT NULL")},
        {"products",
         withRecord("id TEXT PRIMARY KEY, business_id TEXT NOT NULL, name TEXT NOT NULL, "
                    "description TEXT, base_unit_name TEXT NOT NULL")},
        {"product_units",
         withRecord("id TEXT PRIMARY KEY, business_id TEXT NOT NULL, product_id TEXT NOT NULL, "
                    "unit_name TEXT NOT NULL, conversion_factor REAL NOT NULL DEFAULT 1, "
                    "selling_price REAL NOT NULL DEFAULT 0, is_base_unit INTEGER DEFAULT 0")},
        {"suppliers",
         withRecord("id TEXT PRIMARY KEY, business_id TEXT NOT NULL, name TEXT NOT NULL, "
                    "phone TEXT, supplier_email TEXT, balance_owed REAL DEFAULT 0")},
        {"purchases",
         withRecord("id TEXT PRIMARY KEY, business_id TEXT NOT NULL, supplier_id TEXT NOT NULL, "
                    "reference_no TEXT, total_amount REAL NOT NULL, amount_paid REAL DEFAULT 0, "
                    "purchase_date TEXT")},
        {"purchase_items",
         withRecord("id TEXT PRIMARY KEY, purchase_id TEXT NOT NULL, batch_id TEXT NOT NULL, "
                    "product_id TEXT NOT NULL, product_unit_id TEXT NOT NULL, "
                    "qty_purchased REAL NOT NULL, qty_in_base_units REAL NOT NULL, "
                    "cost_per_unit REAL NOT NULL, line_total REAL NOT NULL")},
        {"batches",
         withRecord("id TEXT PRIMARY KEY, business_id TEXT NOT NULL, purchase_id TEXT NOT NULL, "
                    "product_id TEXT NOT NULL, batch_number TEXT NOT NULL, "
                    "initial_qty_base_unit REAL NOT NULL, current_qty_base_unit REAL NOT NULL, "
                    "cost_per_base_unit REAL NOT NULL, total_batch_cost REAL NOT NULL, expiry_date TEXT")},
        {"customers",
         withRecord("id TEXT PRIMARY KEY, business_id TEXT NOT NULL, name TEXT NOT NULL, "
                    "phone TEXT, customer_email TEXT, balance_owed REAL DEFAULT 0, "
                    "credit_limit REAL DEFAULT 0")},
        {"sales",
         withRecord("id TEXT PRIMARY KEY, business_id TEXT NOT NULL, user_id TEXT NOT NULL, "
                    "customer_id TEXT, total_amount REAL NOT NULL, amount_paid REAL DEFAULT 0, "
                    "reference_no TEXT, sale_date TEXT",
                    true)},
        {"sale_items",
         withRecord("id TEXT PRIMARY KEY, sale_id TEXT NOT NULL, batch_id TEXT NOT NULL, "
                    "product_unit_id TEXT NOT NULL, qty_sold REAL NOT NULL, "
                    "qty_sold_base_unit REAL NOT NULL, selling_price_per_unit REAL NOT NULL, "
                    "cost_price_at_sale REAL NOT NULL",
                    true)},
        {"customer_payments",
         withRecord("id TEXT PRIMARY KEY, business_id TEXT NOT NULL, customer_id TEXT NOT NULL, "
                    "sale_id TEXT, amount REAL NOT NULL, payment_method TEXT, notes TEXT, "
                    "payment_date TEXT",
                    true)},
        {"supplier_payments",
         withRecord("id TEXT PRIMARY KEY, business_id TEXT NOT NULL, supplier_id TEXT NOT NULL, "
                    "purchase_id TEXT, amount REAL NOT NULL, payment_method TEXT, notes TEXT, "
                    "payment_date TEXT",
                    true)},
        {"sync_queue",
         "id INTEGER PRIMARY KEY AUTOINCREMENT, table_name TEXT NOT NULL, record_id TEXT NOT NULL, "
         "operation TEXT NOT NULL, payload TEXT NOT NULL, attempts INTEGER DEFAULT 0, "
         "created_at TEXT NOT NULL, last_error TEXT, user_id TEXT, user_role TEXT, clock_offset_ms INTEGER, "
         "clock_run TEXT, clock_base_ms INTEGER, user_name TEXT"},
        {"offline_users",
         "id TEXT PRIMARY KEY, account_id TEXT NOT NULL, business_id TEXT NULL, "
         "username TEXT NOT NULL COLLATE NOCASE, password_hash TEXT NOT NULL, role TEXT NOT NULL, "
         "is_deleted INTEGER DEFAULT 0"},
        {"offline_businesses",
         "id TEXT PRIMARY KEY, account_id TEXT NOT NULL, name TEXT NOT NULL, "
         "address TEXT NULL, logo_url TEXT NULL, is_deleted INTEGER DEFAULT 0"},
        {"login_attempts",
         "username TEXT PRIMARY KEY, attempts INTEGER DEFAULT 0, locked_until TEXT NULL, "
         "updated_at TEXT NOT NULL"},
        {"audit_log",
         "id INTEGER PRIMARY KEY AUTOINCREMENT, business_id TEXT NOT NULL, user_id TEXT NOT NULL, "
         "username TEXT NOT NULL, action TEXT NOT NULL, entity_type TEXT NOT NULL, "
         "entity_id TEXT NOT NULL, entity_name TEXT, detail TEXT, before_json TEXT, "
         "after_json TEXT, created_at TEXT NOT NULL"},
    };
    return defs;
}

struct Catalog {
    QStringList tables;
    QHash<QString, QStringList> columns;
};

const Catalog& catalog()
{
    static const Catalog c = [] {
        Catalog out;
        for (const TableDef& def : tableDefs()) {
            out.tables.append(def.name);
            QStringList cols;
            for (const QString& part : def.body.split(QLatin1Char(','))) {
                const QString name = part.trimmed().section(QLatin1Char(' '), 0, 0);
                if (!name.isEmpty())
                    cols.append(name);
            }
            out.columns.insert(def.name, cols);
        }
        return out;
    }();
    return c;
}

QString createTable(const QString& name, bool ifNotExists = false)
{
    for (const TableDef& def : tableDefs()) {
        if (def.name == name) {
            return QStringLiteral("CREATE TABLE %1%2 (%3)")
                .arg(ifNotExists ? QStringLiteral("IF NOT EXISTS ") : QString(), def.name, def.body);
        }
    }
    return {};
}

// The six indexes of the main list, then the two of the audit log.
const QList<QPair<QString, QString>>& layoutIndexes()
{
    static const QList<QPair<QString, QString>> list = {
        {"idx_sales_business", "sales(business_id)"},       {"idx_batches_business", "batches(business_id)"},
        {"idx_products_business", "products(business_id)"}, {"idx_customers_business", "customers(business_id)"},
        {"idx_sync_queue_table", "sync_queue(table_name)"}, {"idx_offline_users_uname", "offline_users(username)"},
    };
    return list;
}

const QString kAuditBusinessIndex =
    QStringLiteral("CREATE INDEX IF NOT EXISTS idx_audit_business ON audit_log(business_id, created_at)");
const QString kAuditEntityIndex =
    QStringLiteral("CREATE INDEX IF NOT EXISTS idx_audit_entity ON audit_log(entity_id, entity_type)");

// A failure that only says the column, table or index is there already.
bool isAlreadyThere(const DbError& error)
{
    const QString message = error.message();
    return message.contains(QStringLiteral("duplicate column name"))
        || message.contains(QStringLiteral("already exists"));
}

// Runs one upgrade statement; "already there" is skipped, anything else aborts.
// Returns false when the statement was skipped.
bool upgradeStatement(SqlDb& db, const QString& sql)
{
    try {
        db.exec(sql);
        return true;
    } catch (const DbError& error) {
        if (isAlreadyThere(error))
            return false;
        throw;
    }
}

void createStep(SqlDb& db)
{
    db.exec(createStatements().join(QStringLiteral(";\n")));
}

void upgradeStep(SqlDb& db, int oldVersion)
{
    if (oldVersion < 6)
        upgradeStatement(db, "ALTER TABLE sales ADD COLUMN reference_no TEXT");
    if (oldVersion < 4)
        upgradeStatement(db, "ALTER TABLE customers ADD COLUMN credit_limit REAL DEFAULT 0");
    if (oldVersion < 5) {
        upgradeStatement(db, "ALTER TABLE customers ADD COLUMN customer_email TEXT");
        upgradeStatement(db, "ALTER TABLE suppliers ADD COLUMN supplier_email TEXT");
    }
    if (oldVersion < 3) {
        // Each is IF NOT EXISTS; an "already there" failure skips the rest.
        if (upgradeStatement(db, createTable("audit_log", true)) && upgradeStatement(db, kAuditBusinessIndex))
            upgradeStatement(db, kAuditEntityIndex);
    }
    if (oldVersion < 2)
        upgradeStatement(db, "ALTER TABLE product_units ADD COLUMN selling_price REAL NOT NULL DEFAULT 0");
}

// Indexes beyond the layout, added for query speed. They are created at every
// open (IF NOT EXISTS) so files of any age get them; results never depend on them.
const QList<QPair<QString, QString>>& speedIndexes()
{
    static const QList<QPair<QString, QString>> list = {
        // The sales history: the latest sales of a business, then their lines.
        {"idx_sales_business_date", "sales(business_id, sale_date)"},
        {"idx_sale_items_sale", "sale_items(sale_id)"},
        // The sale lines on a purchase's batches (purchase edit and void).
        {"idx_sale_items_batch", "sale_items(batch_id)"},
        // The purchases list, then a purchase's lines and batches (detail,
        // edit loading, edit and void).
        {"idx_purchases_business_date", "purchases(business_id, purchase_date)"},
        {"idx_purchase_items_purchase", "purchase_items(purchase_id)"},
        {"idx_batches_purchase", "batches(purchase_id)"},
        // Today's and this month's sales of a business (home and dashboard
        // figures), answered from the index alone.
        {"idx_sales_business_date_total", "sales(business_id, sale_date, is_deleted, total_amount)"},
        // What the business's customers owe (home and dashboard), from one
        // pass over this index alone.
        {"idx_sales_business_owed", "sales(business_id, is_deleted, customer_id, total_amount, amount_paid)"},
        // Payables and stock value (home), from the indexes alone: the
        // business's live purchases, their live line totals, its batches.
        {"idx_purchases_business_live", "purchases(business_id, is_deleted, id)"},
        {"idx_purchase_items_purchase_total", "purchase_items(purchase_id, is_deleted, line_total)"},
        {"idx_batches_business_value", "batches(business_id, is_deleted, current_qty_base_unit, cost_per_base_unit)"},
        // Customer balances (the customers list, a customer's detail and
        // credit): the customer's sales and payments.
        {"idx_sales_customer", "sales(customer_id, is_deleted, total_amount)"},
        // What each sale of a customer counts as paid once the customer's
        // payments on account settle the oldest first, from the index alone.
        {"idx_sales_customer_open", "sales(customer_id, is_deleted, sale_date, total_amount, amount_paid, id)"},
        {"idx_customer_payments_customer", "customer_payments(customer_id, is_deleted, amount)"},
        // What a business's customers have paid (receivables), and the
        // payment rows of one sale (sale edit and credit).
        {"idx_customer_payments_business", "customer_payments(business_id, is_deleted, amount)"},
        // What each customer of a business has paid, in customer order
        // (receivables sum each customer's debt on its own).
        {"idx_customer_payments_business_owed", "customer_payments(business_id, is_deleted, customer_id, amount)"},
        {"idx_customer_payments_sale", "customer_payments(sale_id)"},
        // Supplier balances (the suppliers list and detail) and payables.
        {"idx_purchases_supplier", "purchases(supplier_id)"},
        {"idx_supplier_payments_supplier", "supplier_payments(supplier_id, is_deleted, amount)"},
        {"idx_supplier_payments_business", "supplier_payments(business_id, is_deleted, amount)"},
        // The stock adjustment list: the business's products by name, then
        // each one's batches with stock, from the index alone.
        {"idx_products_business_name", "products(business_id, name, base_unit_name)"},
        {"idx_batches_product_stock",
         "batches(product_id, business_id, is_deleted, current_qty_base_unit, batch_number, id)"},
        // The customers and suppliers reports: each party's documents in one
        // grouped pass, party by party, from the index alone.
        {"idx_sales_customer_report", "sales(customer_id, is_deleted, business_id, sale_date, total_amount, amount_paid)"},
        {"idx_purchases_supplier_report",
         "purchases(supplier_id, is_deleted, business_id, purchase_date, total_amount, amount_paid)"},
        // The inventory report: the live lines of a business's live sales
        // in one pass, from the indexes alone.
        {"idx_sales_business_live_id", "sales(business_id, is_deleted, id, sale_date)"},
        {"idx_sale_items_sale_batch", "sale_items(sale_id, is_deleted, batch_id, qty_sold_base_unit)"},
        // ... and the newest line of each of its batches' purchases.
        {"idx_purchase_items_purchase_created", "purchase_items(purchase_id, created_at)"},
    };
    return list;
}

} // namespace

const QStringList& tables()
{
    return catalog().tables;
}

bool isTable(const QString& table)
{
    return catalog().columns.contains(table);
}

const QStringList& columns(const QString& table)
{
    static const QStringList none;
    auto it = catalog().columns.constFind(table);
    return it == catalog().columns.cend() ? none : *it;
}

bool hasColumn(const QString& table, const QString& column)
{
    return columns(table).contains(column);
}

void requireColumns(const QString& table, const QStringList& cols)
{
    if (!isTable(table))
        throw DbError(SQLITE_ERROR, QStringLiteral("unknown table: %1").arg(table));
    for (const QString& column : cols) {
        if (!hasColumn(table, column))
            throw DbError(SQLITE_ERROR, QStringLiteral("unknown column %1.%2").arg(table, column));
    }
}

void migrate(SqlDb& db);

QStringList indexNames()
{
    QStringList names;
    for (const auto& [name, on] : layoutIndexes())
        names.append(name);
    names << QStringLiteral("idx_audit_business") << QStringLiteral("idx_audit_entity");
    for (const auto& [name, on] : speedIndexes())
        names.append(name);
    return names;
}

QStringList speedIndexNames()
{
    QStringList names;
    for (const auto& [name, on] : speedIndexes())
        names.append(name);
    return names;
}

QStringList createStatements()
{
    QStringList statements;
    for (const TableDef& def : tableDefs()) {
        if (def.name != QLatin1String("audit_log"))
            statements.append(createTable(def.name));
    }
    for (const auto& [name, on] : layoutIndexes())
        statements.append(QStringLiteral("CREATE INDEX %1 ON %2").arg(name, on));
    statements.append(createTable("audit_log", true));
    statements.append(kAuditBusinessIndex);
    statements.append(kAuditEntityIndex);
    return statements;
}

QStringList readerPragmas()
{
    return {QStringLiteral("PRAGMA cache_size = -65536"), QStringLiteral("PRAGMA temp_store = MEMORY")};
}

QStringList bulkWritePragmas()
{
    // Sorts spill to files only while temporary storage is not in memory.
    return {QStringLiteral("PRAGMA cache_size = -8192"), QStringLiteral("PRAGMA temp_store = FILE")};
}

QStringList writerPragmas()
{
    // Recursive triggers: a REPLACE that removes a row fires its delete
    // triggers, so the kept sale sums let go of what it removed.
    return QStringList{QStringLiteral("PRAGMA journal_mode = WAL"), QStringLiteral("PRAGMA synchronous = FULL")}
    + readerPragmas()
    + QStringList{QStringLiteral("PRAGMA foreign_keys = ON"), QStringLiteral("PRAGMA recursive_triggers = ON")};
}

void openReader(SqlDb& db)
{
    for (const QString& pragma : readerPragmas())
        db.exec(pragma);
}

void checkpoint(SqlDb& db)
{
    try {
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    } catch (const DbError&) {}
}

namespace {

// Columns added within the current version: a file of this version made
// before them receives them at its next open.
void addLateColumns(SqlDb& db)
{
    const Rows queueColumns = db.query(QStringLiteral("PRAGMA table_info(sync_queue)"));
    if (queueColumns.isEmpty())
        return;
    // The queue's later columns, in the order a new file has them: the
    // server's reason for a refusal, the author of the change, how far
    // this machine's clock lay behind the server's when it was queued, the
    // steady clock's run and the wall clock less the steady one then, and
    // the author's name.
    static const QList<std::pair<QString, QString>> late = {
        {QStringLiteral("last_error"), QStringLiteral("TEXT")},
        {QStringLiteral("user_id"), QStringLiteral("TEXT")},
        {QStringLiteral("user_role"), QStringLiteral("TEXT")},
        {QStringLiteral("clock_offset_ms"), QStringLiteral("INTEGER")},
        {QStringLiteral("clock_run"), QStringLiteral("TEXT")},
        {QStringLiteral("clock_base_ms"), QStringLiteral("INTEGER")},
        {QStringLiteral("user_name"), QStringLiteral("TEXT")},
    };
    for (const auto& [name, type] : late) {
        const bool present = std::any_of(queueColumns.cbegin(), queueColumns.cend(), [&name](const Row& column) {
            return column.text(QStringLiteral("name")) == name;
        });
        if (!present)
            upgradeStatement(db, QStringLiteral("ALTER TABLE sync_queue ADD COLUMN %1 %2").arg(name, type));
    }
}

} // namespace

void openProcedure(SqlDb& db)
{
    // A file system without shared memory keeps the rollback journal
    // (journal_mode answers "delete"); everything else works the same.
    for (const QString& pragma : writerPragmas())
        db.exec(pragma);
    if (db.scalar(QStringLiteral("PRAGMA user_version")).toInt() != kVersion)
        migrate(db);
    addLateColumns(db);
    // Best effort: a file that lacks a table simply goes without its index.
    for (const auto& [name, on] : speedIndexes()) {
        try {
            db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2").arg(name, on));
        } catch (const DbError&) {}
    }
    SearchIndex::open(db);
    SaleSums::open(db);
}

void migrate(SqlDb& db)
{
    runTransaction(db, QStringLiteral("BEGIN EXCLUSIVE"), [&db] {
        const int version = db.scalar(QStringLiteral("PRAGMA user_version")).toInt();
        if (version == 0)
            createStep(db);
        else if (version < kVersion)
            upgradeStep(db, version);
        // A newer file keeps its contents and is marked with our version.
        db.exec(QStringLiteral("PRAGMA user_version = %1").arg(kVersion));
    });
}

} // namespace twl::Schema
