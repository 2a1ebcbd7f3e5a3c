#include "core/services/export_all_service.h"

#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/platform/documents_folder.h"
#include "core/platform/storage_space.h"
#include "core/platform/file_opener.h"
#include "core/platform/share_service.h"
#include "core/services/export_progress.h"
#include "core/services/role_guard.h"
#include "core/documents/workbook.h"
#include "core/session/user_session.h"
#include "core/utils/numbers.h"

#include <QDebug>
#include <QLoggingCategory>

#include <exception>

namespace twl::log {
namespace {
Q_LOGGING_CATEGORY(exports, "twl.export", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl {

namespace {

// One sheet: the table it reads and how its rows belong to the business,
// either a column of its own or, for a line table, its parent's. The names
// here are the only ones that reach the SQL text.
struct SheetDef {
    const char* sheetName;
    const char* sheetTable;
    const char* businessColumn; // null for a line table
    const char* parentKey;
    const char* parentTable;
    bool hasDeletionMark = true;
};

constexpr SheetDef kSheets[] = {
    {"Sales", "sales", "business_id", nullptr, nullptr},
    {"Sale Items", "sale_items", nullptr, "sale_id", "sales"},
    {"Purchases", "purchases", "business_id", nullptr, nullptr},
    {"Purchase Items", "purchase_items", nullptr, "purchase_id", "purchases"},
    {"Products", "products", "business_id", nullptr, nullptr},
    {"Product Units", "product_units", "business_id", nullptr, nullptr},
    {"Batches", "batches", "business_id", nullptr, nullptr},
    {"Customers", "customers", "business_id", nullptr, nullptr},
    {"Suppliers", "suppliers", "business_id", nullptr, nullptr},
    {"Customer Payments", "customer_payments", "business_id", nullptr, nullptr},
    {"Supplier Payments", "supplier_payments", "business_id", nullptr, nullptr},
    {"Audit Log", "audit_log", "business_id", nullptr, nullptr, false},
};

const CellStyle kHeaderStyle{true, QStringLiteral("#1C2128"), QStringLiteral("#D4A843")};
constexpr qint64 kProgressStep = 500;
constexpr double kColumnWidth = 18;

QString selectFor(const SheetDef& def)
{
    const QString table = QString::fromLatin1(def.sheetTable);
    if (def.businessColumn) {
        QString sql =
            QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(table, QString::fromLatin1(def.businessColumn));
        if (def.hasDeletionMark)
            sql += QStringLiteral(" AND is_deleted = 0");
        return sql;
    }
    return QStringLiteral("SELECT l.* FROM %1 l JOIN %2 p ON l.%3 = p.id WHERE p.business_id = ? AND l.is_deleted = 0")
        .arg(table, QString::fromLatin1(def.parentTable), QString::fromLatin1(def.parentKey));
}

// A stored value as the workbook shows it: integers in digits, reals in
// their shortest form with a decimal point, texts unchanged, none empty.
QString cellOf(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: return shortestPlain(value.toDouble());
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt: return QString::number(value.toLongLong());
    case QMetaType::QByteArray: return QString::fromUtf8(value.toByteArray());
    default: return value.toString();
    }
}

} // namespace

ExportAllService& ExportAllService::instance()
{
    static ExportAllService service;
    return service;
}

QString ExportAllService::fileNameFor(const QString& businessName, const QDate& day)
{
    QString kept;
    for (QChar c : businessName) {
        const char16_t u = c.unicode();
        const bool asciiWord = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
        if (asciiWord || c.isSpace())
            kept.append(c);
    }
    kept = kept.trimmed();
    // White space is kept, but a tab or a line break has no place in a file
    // name: the safe form turns them into "_".
    const QString name = kept.isEmpty() ? QString() : safeFileNamePart(kept);
    return name + QStringLiteral("_export_") + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".xlsx");
}

qint64 ExportAllService::writeWorkbook(SqlDb& db, const QString& businessId, const QString& path,
                                       ExportProgress* progress)
{
    if (progress) {
        qint64 rows = 0;
        for (const SheetDef& def : kSheets)
            rows +=
                db.scalar(QStringLiteral("SELECT COUNT(*) FROM (%1)").arg(selectFor(def)), {businessId}).toLongLong();
        progress->setTotal(rows);
    }
    WorkbookWriter book(path);
    const int header = book.addStyle(kHeaderStyle);
    qint64 total = 0;
    for (const SheetDef& def : kSheets) {
        Statement statement = db.prepare(selectFor(def));
        statement.bind({businessId});
        QStringList cells;
        qsizetype width = 0;
        bool begun = false;
        while (statement.step()) {
            const Row row = statement.row();
            if (!begun) {
                QList<WorkbookColumn> columns;
                for (const QString& column : row.columns())
                    columns.append({column, kColumnWidth, -1});
                book.beginSheet(QString::fromLatin1(def.sheetName), columns, header);
                width = columns.size();
                begun = true;
            }
            cells.clear();
            const QVariantList& values = row.values();
            for (qsizetype i = 0; i < width; ++i)
                cells.append(cellOf(values.value(i)));
            book.appendRow(cells);
            ++total;
            // The rows stream from the statement to the sheet; a cancelled
            // export stops here and its temporary file goes with the writer.
            if (progress && total % kProgressStep == 0) {
                progress->advance(kProgressStep);
                progress->checkpoint();
            }
        }
    }
    if (progress)
        progress->checkpoint();
    if (total == 0)
        return 0;
    book.save();
    return total;
}

QCoro::Task<ExportAllResult> ExportAllService::exportBusiness(QString businessId, QString businessName,
                                                              std::shared_ptr<ExportProgress> progress)
{
    const std::optional<UserSession>& session = sessionProvider().value();
    if (!session || !RoleGuard::instance().canSeeProfitMargins(session->role))
        co_return Error::forbidden(QStringLiteral("Only the account owner or an admin can export all data."));
    QString path;
    try {
        const QString fileName = fileNameFor(businessName, AppServices::clock().now().date());
        path = AppServices::documentsFolder().filePath(fileName);
        // A named action: a temporary one in the co_await is destroyed
        // twice by this compiler.
        auto write = [businessId, path, progress](SqlDb& db) {
            return writeWorkbook(db, businessId, path, progress.get());
        };
        auto task = LocalDb::instance().readInBackground(std::move(write));
        const qint64 total = co_await std::move(task);
        if (total == 0)
            co_return Error::notFound(QStringLiteral("No data to export for this business."));
    } catch (const ExportCancelled&) {
        co_return Error::cancelled();
    } catch (const WorkbookEncodingError& e) {
        qCWarning(twl::log::exports).noquote() << QString::fromUtf8(e.what());
        // A workbook that would not fit on the disk is told as that.
        if (looksFull(path))
            co_return Error::storage(QStringLiteral("Export failed: ") + diskFullMessage(path));
        co_return Error::storage(QStringLiteral("Export encoding failed."));
    } catch (const std::exception& e) {
        if (!path.isEmpty() && looksFull(path))
            co_return Error::storage(QStringLiteral("Export failed: ") + diskFullMessage(path));
        co_return Error::storage(QStringLiteral("Export failed: ") + QString::fromUtf8(e.what()));
    }
    try {
        // Whether an application took the file is not asked.
        if (!co_await AppServices::fileOpener().open(path))
            qCInfo(twl::log::exports).noquote() << "no application opened" << path;
    } catch (const std::exception& e) {
        co_return Error::storage(QStringLiteral("Export failed: ") + QString::fromUtf8(e.what()));
    }
    co_return path;
}

} // namespace twl
