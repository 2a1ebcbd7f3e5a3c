#pragma once

#include <QDate>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace twl {

class ExportProgress;
class SqlDb;

struct ExportAllResult {
    bool success = false;
    bool cancelled = false;       // stopped on request: nothing was written
    std::optional<QString> path;  // the workbook's full path when written
    std::optional<QString> error; // the message to show when nothing was written
};

// Writes every live record of one business into one workbook, a sheet per
// table that has rows, in the documents folder as
// "<business>_export_<yyyy-MM-dd>.xlsx", and opens it. The read and the
// writing run off the UI thread, on a read-only connection; the workbook
// replaces an older file of that name only once it is complete.
class ExportAllService {
public:
    static ExportAllService& instance();

    // Never throws: every failure becomes the result's error. Refused unless
    // the signed-in role may see costs and debts ("Account", "Admin"). The
    // rows written are counted on `progress`; once it is cancelled the export
    // stops, leaves no file and answers `cancelled`.
    QCoro::Task<ExportAllResult> exportBusiness(QString businessId, QString businessName,
                                                std::shared_ptr<ExportProgress> progress = {});

    // The workbook's file name for a business on a day.
    static QString fileNameFor(const QString& businessName, const QDate& day);

    // Writes the workbook of the business to `path` from `db`; returns the
    // number of data rows written (0: no file was written). Throws
    // ExportCancelled (and writes nothing) once `progress` is cancelled.
    static qint64 writeWorkbook(SqlDb& db, const QString& businessId, const QString& path,
                                ExportProgress* progress = nullptr);

private:
    ExportAllService() = default;
};

} // namespace twl
