// Report figures for twl-bench: each report's read of the large business
// against the same statement stepped raw, and a search keystroke against a
// plain loop over the rows' texts.

#include "bench_reports.h"

#include "core/database/local_db.h"
#include "screens/reports/report_logic.h"
#include "screens/reports/screens/customers_report_logic.h"
#include "screens/reports/screens/inventory_report_logic.h"
#include "screens/reports/screens/sales_report_logic.h"

#include <sqlite3.h>

#include <stdexcept>

namespace twl::bench {

namespace {

using namespace twl::reports;

// The statement a read runs, with its values written in, caught by tracing
// one run of it.
QByteArray tracedStatement(sqlite3* db, const std::function<void()>& read)
{
    static QByteArray last;
    last.clear();
    sqlite3_trace_v2(
        db, SQLITE_TRACE_STMT,
        [](unsigned, void*, void* statement, void*) -> int {
            if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement))) {
                last = sql;
                sqlite3_free(sql);
            }
            return 0;
        },
        nullptr);
    read();
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    return last;
}

// Steps through every row of `sql`, touching each column.
double stepRaw(sqlite3* db, const QByteArray& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    double sink = 0;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW)
        for (int c = 0; c < columns; ++c)
            sink += sqlite3_column_bytes(statement, c);
    sqlite3_finalize(statement);
    return sink;
}

void benchRead(const char* name, sqlite3* db, int runs, const TimeFn& time, const ReportFn& report,
               const std::function<Rows()>& read)
{
    Rows rows;
    const double ours = time(runs, [&] { rows = read(); });
    const QByteArray sql = tracedStatement(db, [&] { read(); });
    const double baseline = time(runs, [&] { stepRaw(db, sql); });
    report(name, ours, baseline);
}

} // namespace

void benchReports(sqlite3* db, const QString& business, QDate today, int runs, const TimeFn& time,
                  const ReportFn& report)
{
    SqlDb& handle = LocalDb::instance().db();
    const ReportKey allTime{business, DateRange::allTime()};
    const ReportKey lastMonth{business, DateRange::between(today.addDays(-29), today)};
    benchRead("report_sales", db, runs, time, report, [&] { return sales::query(handle, allTime); });
    benchRead("report_sales_30d", db, runs, time, report, [&] { return sales::query(handle, lastMonth); });
    benchRead("report_customers", db, runs, time, report,
              [&] { return queryParties(handle, allTime, customers::kind()); });
    benchRead("report_inventory", db, runs, time, report, [&] { return inventory::query(handle, allTime); });

    // A keystroke over a year of lines: the search against a loop over the
    // same texts already lower-cased.
    const Rows lines = sales::query(handle, allTime);
    QStringList haystacks;
    haystacks.reserve(lines.size() * sales::kSearchFields.size());
    for (const Row& line : lines)
        for (const QString& field : sales::kSearchFields)
            haystacks << line.text(field).toLower();
    const QString needle = QStringLiteral("ric");
    qsizetype found = 0;
    const double ours = time(runs, [&] { found = searchRows(lines, needle, sales::kSearchFields).size(); });
    const double baseline = time(runs, [&] {
        qsizetype hits = 0;
        for (const QString& text : haystacks)
            hits += text.contains(needle) ? 1 : 0;
        found += hits;
    });
    report("report_search", ours, baseline);
}

} // namespace twl::bench
