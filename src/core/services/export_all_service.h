#pragma once

#include <QDate>
#include <QString>

#include "core/result.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace twl {

class ExportProgress;
class SqlDb;

// The workbook's path, or why it was not written: an Error whose text is
// shown, or Cancelled on request (nothing written, no text to show).
using ExportAllResult = Result<QString>;

// Writes every live record of one business into one workbook, a sheet per
// table that has rows, in the documents folder as
// "<business>_export_<yyyy-MM-dd>.xlsx", and opens it. The read and the
// writing run off the UI thread, on a read-only connection; the workbook
// replaces an older file of that name only once it is complete.
class ExportAllService {
public:
    static ExportAllService& instance();

    // The workbook's full path once it is written. Never throws: every
    // failure becomes the result's error, its text the message to show.
    // Refused (Forbidden) unless the signed-in role may see costs and debts
    // ("Account", "Admin"). The rows written are counted on `progress`; once
    // it is cancelled the export stops, leaves no file and fails as
    // Cancelled.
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
