#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>

struct sqlite3;

namespace twl::bench {

// How much a generated shop holds. `full()` is about a year of a busy shop
// per business; `scaled(f)` multiplies every count by f (at least 1 each).
struct ShopSize {
    int businesses = 2;
    int products = 2000; // two units each
    int batches = 20000;
    int customers = 3000;
    int suppliers = 200;
    int purchases = 5000;
    int sales = 100000;
    int saleLines = 300000;
    int customerPayments = 40000;
    int supplierPayments = 5000;
    int days = 365;

    static ShopSize full() { return {}; }
    static ShopSize scaled(double factor);
};

// What the generator wrote, for the figures that act on it.
struct GeneratedShop {
    QStringList businessIds;
    QStringList userIds;     // one per business
    QStringList customerIds; // of the first business
    QStringList batchIds;    // of the first business
    QStringList unitIds;     // the base unit of each batch's product, as batchIds
    qint64 rows = 0;         // rows written in all
};

// Fills a database that already has the application's tables with a
// deterministic business: the same seed, size and last day give the same
// rows. Writes straight through prepared statements in one transaction.
// Sales and payments fall on the `days` days up to and including `lastDay`.
GeneratedShop generateShop(sqlite3* db, const ShopSize& size, std::uint64_t seed, const QDate& lastDay);

} // namespace twl::bench
