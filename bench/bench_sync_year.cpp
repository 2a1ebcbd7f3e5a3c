// The local account server on a year of pushes for twl-bench: the sales of
// day 300 pushed to a server holding the 299 days before them, against the
// same sales pushed to a server holding the business's stock alone.

#include "bench_sync_year.h"

#include "server_seed.h"

#include <QDate>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace twl::bench {

namespace {

// In every query, ?1 is the business id, bound as text.
const char* const kProducts = "SELECT * FROM products WHERE business_id=?1";
const char* const kUnits = "SELECT * FROM product_units WHERE business_id=?1";
const char* const kBatches = "SELECT * FROM batches WHERE business_id=?1";
// sale_date is compared as a string against the date-only ?2, so any sale stamped on day 300
// itself sorts at or after it and is left out.
const char* const kSalesBefore = "SELECT * FROM sales WHERE business_id=?1 AND sale_date < ?2";
const char* const kLinesBefore = "SELECT i.* FROM sale_items i JOIN sales s ON s.id = i.sale_id "
                                 "WHERE s.business_id=?1 AND s.sale_date < ?2";
// The sales of one run: the ?3rd group of ?4 from day 300 on.
const std::string kRunSaleIds = "SELECT id FROM sales WHERE business_id=?1 AND sale_date >= ?2 ORDER BY sale_date, id "
                                "LIMIT CAST(?4 AS INTEGER) OFFSET CAST(?3 AS INTEGER) * CAST(?4 AS INTEGER)";
// The run's sales and their lines select the same ids, so every pushed line belongs to a pushed
// sale.
const std::string kRunSales = "SELECT * FROM sales WHERE id IN (" + kRunSaleIds + ")";
const std::string kRunLines = "SELECT * FROM sale_items WHERE sale_id IN (" + kRunSaleIds + ")";

// Sorts a copy and returns the middle value, or the mean of the two middle values; it needs at
// least one value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

void benchSyncYear(sqlite3* db, const QString& business, int salesPerPush, int runs, const TimeFn& time,
                   const ReportFn& report)
{
    const QByteArray id = business.toUtf8();
    // The first 10 characters of the earliest sale_date give that sale's day.
    const QByteArray firstDay =
        firstValue(db, "SELECT MIN(substr(sale_date, 1, 10)) FROM sales WHERE business_id=?1", {id});
    // The first day counts as day 1, so 299 days later is day 300.
    const QByteArray day300 =
        QDate::fromString(QString::fromLatin1(firstDay), Qt::ISODate).addDays(299).toString(Qt::ISODate).toLatin1();
    // The sales on and after day 300 are counted to see how many full groups there are.
    const int later =
        firstValue(db, "SELECT COUNT(*) FROM sales WHERE business_id=?1 AND sale_date >= ?2", {id, day300}).toInt();
    // Runs are capped to whole groups: 230 later sales at 50 per push allow at most 4 runs. Fewer
    // than one group throws.
    runs = std::min(runs, later / salesPerPush);
    if (runs < 1)
        throw std::runtime_error("sync_push_day300: too few sales from day 300 on");

    QNetworkAccessManager manager;
    SignedInServer dayOne(manager);
    SignedInServer year(manager);
    // Both servers get the business's stock, in order: products, then units, then batches.
    for (SignedInServer* server : {&dayOne, &year}) {
        pushAll(manager, *server, db, "products", kProducts, {id});
        pushAll(manager, *server, db, "product_units", kUnits, {id});
        pushAll(manager, *server, db, "batches", kBatches, {id});
    }
    // Only `year` gets the earlier sales, with sales pushed before their lines.
    pushAll(manager, year, db, "sales", kSalesBefore, {id, day300});
    pushAll(manager, year, db, "sale_items", kLinesBefore, {id, day300});

    std::vector<double> ours, baseline;
    const QByteArray perPush = QByteArray::number(salesPerPush);
    for (int run = 0; run < runs; ++run) {
        QJsonArray records;
        // The arguments bind as text; the CASTs make them integers, so run 2 at 50 per push reads
        // LIMIT 50 OFFSET 100.
        const QList<QByteArray> args{id, day300, QByteArray::number(run), perPush};
        eachRecord(db, "sales", kRunSales.c_str(), args, [&](const QJsonObject& record) { records.append(record); });
        eachRecord(db, "sale_items", kRunLines.c_str(), args,
                   [&](const QJsonObject& record) { records.append(record); });
        // One body goes to both servers, so the only difference between them is what they already
        // hold.
        const QByteArray body = pushBody(records);
        // Each push is timed once, to `year` first and then to `dayOne`; the medians come from all
        // the runs.
        ours.push_back(time(1, [&] { post(manager, year.push, year.token, body); }));
        baseline.push_back(time(1, [&] { post(manager, dayOne.push, dayOne.token, body); }));
    }
    report("sync_push_day300", median(ours), median(baseline));
}

} // namespace twl::bench
