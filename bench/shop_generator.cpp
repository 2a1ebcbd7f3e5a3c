/*
 * Fills a SQLite database with a repeatable synthetic shop: for each business, its admin user,
 * products each sold as a Piece and a Box, suppliers, customers, purchases that bring in batches,
 * supplier payments, dated sales with their lines, and customer payments. A single seeded
 * Generator drives every random choice, so the same seed, size and last day give the same rows.
 * Insert wraps one prepared statement per table, and generateShop runs every insert inside one
 * transaction that is rolled back on any failure. It returns the first business's ids for the
 * benchmarks to reuse and the total row count.
 */
#include "shop_generator.h"

#include <QByteArray>
#include <QList>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace twl::bench {

// Starts from the default sizes, multiplies every count except days and businesses by `factor`,
// and never goes below 1: a count of 400 at factor 0.25 gives 100, and at 0.001 gives 1 rather
// than 0.
ShopSize ShopSize::scaled(double factor)
{
    const auto times = [factor](int n) { return std::max(1, static_cast<int>(std::lround(n * factor))); };
    ShopSize size;
    size.products = times(size.products);
    size.batches = times(size.batches);
    size.customers = times(size.customers);
    size.suppliers = times(size.suppliers);
    size.purchases = times(size.purchases);
    size.sales = times(size.sales);
    // Sale lines are kept at least as many as sales, because generateShop gives each sale at least
    // one line.
    size.saleLines = std::max(size.sales, times(size.saleLines));
    size.customerPayments = times(size.customerPayments);
    size.supplierPayments = times(size.supplierPayments);
    return size;
}

namespace {

// Accepts OK from prepare and DONE or ROW from step; any other code throws with the connection's
// message.
void check(sqlite3* db, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string("generator: ") + sqlite3_errmsg(db));
}

// One prepared INSERT; `row(...)` binds the values in order and runs it.
class Insert {
public:
    Insert(sqlite3* db, const char* sql) : db_(db) { check(db, sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr)); }
    ~Insert() { sqlite3_finalize(stmt_); }
    Insert(const Insert&) = delete;
    Insert& operator=(const Insert&) = delete;

    // The fold binds the values to ?1, ?2, … in argument order, picking the text, double or int
    // overload by type. Reset and clear_bindings run after each row so the next row starts with no
    // leftover values.
    template <typename... Values>
    void row(const Values&... values)
    {
        int index = 0;
        (bindOne(++index, values), ...);
        check(db_, sqlite3_step(stmt_));
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        ++count_;
    }
    qint64 count() const { return count_; }

private:
    // A null QByteArray binds SQL NULL, while an empty non-null one would bind ''. Sales without a
    // customer rely on this through a default-constructed customer id.
    void bindOne(int i, const QByteArray& text)
    {
        if (text.isNull())
            sqlite3_bind_null(stmt_, i);
        else
            sqlite3_bind_text(stmt_, i, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void bindOne(int i, double value) { sqlite3_bind_double(stmt_, i, value); }
    void bindOne(int i, int value) { sqlite3_bind_int(stmt_, i, value); }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    qint64 count_ = 0;
};

class Generator {
public:
    explicit Generator(std::uint64_t seed) : rng_(seed) {}

    // Builds 32 hex digits from two 64-bit draws, the first word's nibbles lowest first and then
    // the second's. Dashes go before digits 8, 12, 16 and 20, giving the 8-4-4-4-12 form in 36
    // characters, with no terminator needed.
    QByteArray uuid()
    {
        static const char hex[] = "0123456789abcdef";
        const std::uint64_t a = rng_(), b = rng_();
        char out[36];
        int k = 0;
        for (int i = 0; i < 32; ++i) {
            if (i == 8 || i == 12 || i == 16 || i == 20)
                out[k++] = '-';
            const std::uint64_t word = i < 16 ? a : b;
            int nibble = static_cast<int>((word >> ((i % 16) * 4)) & 0xF);
            if (i == 12)
                nibble = 4; // version 4
            // Keeps only the low two bits, so this digit is always one of 8, 9, a or b, the RFC
            // 4122 variant.
            if (i == 16)
                nibble = 8 | (nibble & 3);
            out[k++] = hex[nibble];
        }
        return QByteArray(out, 36);
    }
    // `n` must be positive.
    int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
    double between(double lo, double hi)
    {
        // The top 53 bits of a draw, divided by 2^53, give a fraction in [0, 1) that is scaled
        // onto [lo, hi).
        return lo + (hi - lo) * (static_cast<double>(rng_() >> 11) / 9007199254740992.0);
    }
    bool chance(double p) { return between(0, 1) < p; }
    // Rounds to cents: a draw of 12.3456 gives 1234.56 cents, which rounds to 12.35.
    double money(double lo, double hi) { return std::round(between(lo, hi) * 100) / 100; }

private:
    std::mt19937_64 rng_;
};

QByteArray text(const QString& s)
{
    return s.toUtf8();
}

// Appends a time to an ISO day: second 30600 with millis 42 gives "T08:30:00.042". Callers keep
// the second below 86400, the latest being 20:00.
QByteArray at(const QByteArray& day, int secondOfDay, int millis)
{
    return day
        + QStringLiteral("T%1:%2:%3.%4")
              .arg(secondOfDay / 3600, 2, 10, QLatin1Char('0'))
              .arg(secondOfDay / 60 % 60, 2, 10, QLatin1Char('0'))
              .arg(secondOfDay % 60, 2, 10, QLatin1Char('0'))
              .arg(millis, 3, 10, QLatin1Char('0'))
              .toLatin1();
}

// `product` is an index into the current business's product, price and unit vectors, not a row id.
struct Batch {
    QByteArray id;
    int product = 0;
    double cost = 0;
};

} // namespace

GeneratedShop generateShop(sqlite3* db, const ShopSize& size, std::uint64_t seed, const QDate& lastDay)
{
    Generator gen(seed);
    GeneratedShop shop;
    QList<QByteArray> days;
    // Builds the days oldest first, ending at lastDay: with 3 days they are lastDay−2, lastDay−1
    // and lastDay.
    for (int d = size.days - 1; d >= 0; --d)
        days.append(lastDay.addDays(-d).toString(Qt::ISODate).toLatin1());
    // The creation time of businesses, users, products, units, suppliers and customers: the first
    // day at 08:00.
    const QByteArray stamp = at(days.first(), 8 * 3600, 0);

    // One transaction for every row, so a failure leaves nothing behind and the inserts avoid a
    // commit each.
    check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
    try {
        // The statements are declared inside the try, so on a failure they are finalized during
        // unwinding, before ROLLBACK runs.
        Insert business(db,
                        "INSERT INTO businesses (id, account_id, name, address, created_at, updated_at, "
                        "is_deleted) VALUES (?,?,?,?,?,?,0)");
        Insert user(db,
                    "INSERT INTO users (id, account_id, business_id, username, password_hash, role, "
                    "created_at, updated_at, is_deleted) VALUES (?,?,?,?,?,?,?,?,0)");
        Insert product(db,
                       "INSERT INTO products (id, business_id, name, description, base_unit_name, created_at, "
                       "updated_at, is_deleted) VALUES (?,?,?,?,?,?,?,0)");
        Insert unit(db,
                    "INSERT INTO product_units (id, business_id, product_id, unit_name, conversion_factor, "
                    "selling_price, is_base_unit, created_at, updated_at, is_deleted) VALUES (?,?,?,?,?,?,?,?,?,0)");
        Insert supplier(db,
                        "INSERT INTO suppliers (id, business_id, name, phone, balance_owed, created_at, "
                        "updated_at, is_deleted) VALUES (?,?,?,?,0,?,?,0)");
        Insert customer(db,
                        "INSERT INTO customers (id, business_id, name, phone, balance_owed, credit_limit, "
                        "created_at, updated_at, is_deleted) VALUES (?,?,?,?,0,?,?,?,0)");
        Insert purchase(db,
                        "INSERT INTO purchases (id, business_id, supplier_id, reference_no, total_amount, "
                        "amount_paid, purchase_date, created_at, updated_at, is_deleted) VALUES (?,?,?,?,?,?,?,?,?,0)");
        Insert purchaseItem(db,
                            "INSERT INTO purchase_items (id, purchase_id, batch_id, product_id, product_unit_id, "
                            "qty_purchased, qty_in_base_units, cost_per_unit, line_total, created_at, updated_at, "
                            "is_deleted) VALUES (?,?,?,?,?,?,?,?,?,?,?,0)");
        Insert batch(db,
                     "INSERT INTO batches (id, business_id, purchase_id, product_id, batch_number, "
                     "initial_qty_base_unit, current_qty_base_unit, cost_per_base_unit, total_batch_cost, "
                     "expiry_date, created_at, updated_at, is_deleted) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,0)");
        Insert sale(db,
                    "INSERT INTO sales (id, business_id, user_id, customer_id, total_amount, amount_paid, "
                    "reference_no, sale_date, created_at, updated_at, is_deleted, is_synced) "
                    "VALUES (?,?,?,?,?,?,?,?,?,?,?,1)");
        Insert saleItem(db,
                        "INSERT INTO sale_items (id, sale_id, batch_id, product_unit_id, qty_sold, "
                        "qty_sold_base_unit, selling_price_per_unit, cost_price_at_sale, created_at, updated_at, "
                        "is_deleted, is_synced) VALUES (?,?,?,?,?,?,?,?,?,?,0,1)");
        Insert customerPayment(db,
                               "INSERT INTO customer_payments (id, business_id, customer_id, sale_id, amount, "
                               "payment_method, notes, payment_date, created_at, updated_at, is_deleted, "
                               "is_synced) VALUES (?,?,?,?,?,?,?,?,?,?,0,1)");
        Insert supplierPayment(db,
                               "INSERT INTO supplier_payments (id, business_id, supplier_id, purchase_id, amount, "
                               "payment_method, notes, payment_date, created_at, updated_at, is_deleted, "
                               "is_synced) VALUES (?,?,?,?,?,?,?,?,?,?,0,1)");

        static const char* const kMethods[] = {"Cash", "Bank Transfer", "Mobile Money", "Card"};
        // Every business shares this account id, which is the id the dashboard sums look up.
        const QByteArray account = "bench-account";
        for (int b = 0; b < size.businesses; ++b) {
            const QByteArray businessId = gen.uuid();
            const QByteArray userId = gen.uuid();
            shop.businessIds.append(QString::fromLatin1(businessId));
            shop.userIds.append(QString::fromLatin1(userId));
            business.row(businessId, account, text(QStringLiteral("Bench Shop %1").arg(b + 1)),
                         QByteArray("1 Market Road"), stamp, stamp);
            user.row(userId, account, businessId, text(QStringLiteral("bench_admin_%1").arg(b + 1)), QByteArray("x"),
                     QByteArray("Admin"), stamp, stamp);

            // Products with a base unit and a box of 12.
            std::vector<QByteArray> baseUnits, boxUnits;
            std::vector<double> prices;
            std::vector<QByteArray> productIds;
            // Each product gets a Piece unit with factor 1 at its price and a Box of 12 priced at
            // eleven pieces rounded to a whole amount: a price of 2.49 gives a box at 27.
            for (int p = 0; p < size.products; ++p) {
                const QByteArray id = gen.uuid();
                productIds.push_back(id);
                product.row(id, businessId, text(QStringLiteral("Product %1").arg(p + 1, 5, 10, QLatin1Char('0'))),
                            QByteArray(), QByteArray("Piece"), stamp, stamp);
                const double price = gen.money(1, 150);
                prices.push_back(price);
                baseUnits.push_back(gen.uuid());
                unit.row(baseUnits.back(), businessId, id, QByteArray("Piece"), 1.0, price, 1, stamp, stamp);
                boxUnits.push_back(gen.uuid());
                unit.row(boxUnits.back(), businessId, id, QByteArray("Box"), 12.0, std::round(price * 11), 0, stamp,
                         stamp);
            }

            std::vector<QByteArray> supplierIds;
            for (int s = 0; s < size.suppliers; ++s) {
                supplierIds.push_back(gen.uuid());
                supplier.row(supplierIds.back(), businessId,
                             text(QStringLiteral("Supplier %1").arg(s + 1, 4, 10, QLatin1Char('0'))),
                             text(QStringLiteral("+1555%1").arg(200000 + s)), stamp, stamp);
            }

            std::vector<QByteArray> customerIds;
            for (int c = 0; c < size.customers; ++c) {
                customerIds.push_back(gen.uuid());
                // About 30% of customers get a credit limit of 500, the rest 0; every balance
                // starts at 0.
                customer.row(customerIds.back(), businessId,
                             text(QStringLiteral("Customer %1").arg(c + 1, 5, 10, QLatin1Char('0'))),
                             text(QStringLiteral("+1555%1").arg(300000 + c)), gen.chance(0.3) ? 500.0 : 0.0, stamp,
                             stamp);
            }

            // Purchases, each bringing in its share of the batches.
            std::vector<Batch> batches;
            std::vector<QByteArray> purchaseIds;
            std::vector<int> purchaseSupplier;
            for (int p = 0; p < size.purchases; ++p) {
                const QByteArray purchaseId = gen.uuid();
                const int supplierIndex = gen.below(size.suppliers);
                // Each purchase falls on a random day between 07:00 and just before 11:00.
                const QByteArray date = at(days[gen.below(size.days)], 7 * 3600 + gen.below(3600 * 4), gen.below(1000));
                // Batches are shared out by cumulative integer shares, with 64-bit products to
                // avoid overflow: 10 batches over 4 purchases give bounds 0, 2, 5, 7, 10. When
                // batches are fewer than purchases, some purchases get none and total 0.
                const int from = static_cast<int>(static_cast<qint64>(size.batches) * p / size.purchases);
                const int to = static_cast<int>(static_cast<qint64>(size.batches) * (p + 1) / size.purchases);
                double total = 0;
                for (int k = from; k < to; ++k) {
                    Batch made{gen.uuid(), gen.below(size.products), 0};
                    // A batch's cost per piece is 55–80% of its product's price, to cents.
                    made.cost = std::round(prices[made.product] * gen.between(0.55, 0.8) * 100) / 100;
                    const double qty = 50 + gen.below(450);
                    // The batch holds 50–499 pieces, of which a random whole share is still in
                    // stock.
                    const double left = std::round(qty * gen.between(0, 1));
                    const double lineTotal = qty * made.cost;
                    total += lineTotal;
                    batch.row(made.id, businessId, purchaseId, productIds[made.product],
                              text(QStringLiteral("B%1-%2").arg(b + 1).arg(k + 1, 6, 10, QLatin1Char('0'))), qty, left,
                              made.cost, lineTotal, QByteArray(), date, date);
                    purchaseItem.row(gen.uuid(), purchaseId, made.id, productIds[made.product], baseUnits[made.product],
                                     qty, qty, made.cost, lineTotal, date, date);
                    batches.push_back(made);
                }
                // The purchase total is the sum of its line totals. amount_paid stays 0, as
                // supplier payments are separate rows.
                purchase.row(purchaseId, businessId, supplierIds[supplierIndex],
                             text(QStringLiteral("PO-%1").arg(p + 1)), total, 0.0, date, date, date);
                purchaseIds.push_back(purchaseId);
                purchaseSupplier.push_back(supplierIndex);
            }
            // Each supplier payment attaches to a random purchase and that purchase's supplier, at
            // 12:00–12:59. Its amount does not depend on the purchase total.
            for (int s = 0; s < size.supplierPayments; ++s) {
                const int p = gen.below(size.purchases);
                const QByteArray date = at(days[gen.below(size.days)], 12 * 3600 + gen.below(3600), gen.below(1000));
                supplierPayment.row(gen.uuid(), businessId, supplierIds[purchaseSupplier[p]], purchaseIds[p],
                                    gen.money(50, 2000), QByteArray(kMethods[gen.below(4)]), QByteArray(), date, date,
                                    date);
            }

            // Sales in date order, a few a day more towards the weekend. About
            // a fifth of the customer payments are payments on account.
            const int onAccount = size.customerPayments / 4;
            // A quarter of the customer payments are reserved for payments on account. Any
            // point-of-sale budget left unspent is added to them later, so the rows always total
            // size.customerPayments.
            int pointOfSaleLeft = size.customerPayments - onAccount;
            int linesLeft = size.saleLines;
            for (int s = 0; s < size.sales; ++s) {
                // Sales are spread over the days in order: 7 sales over 3 days fall on days 0, 0,
                // 0, 1, 1, 2, 2, each at a time between 08:00 and just before 20:00.
                const int day = static_cast<int>(static_cast<qint64>(size.days) * s / size.sales);
                const QByteArray date = at(days[day], 8 * 3600 + gen.below(12 * 3600), gen.below(1000));
                const QByteArray saleId = gen.uuid();
                const int salesLeft = size.sales - s;
                const int average = std::max(1, linesLeft / salesLeft);
                // The line count is the remaining average jittered by −2 to +2, at least 1 and at
                // most linesLeft − (salesLeft − 1), so every later sale keeps a line. With 10
                // lines left for 4 sales, the average is 2 and the range is [1, 7]. The last sale
                // takes whatever remains, so the lines total size.saleLines exactly.
                int lines = std::clamp(average - 2 + gen.below(5), 1, std::max(1, linesLeft - (salesLeft - 1)));
                if (s == size.sales - 1)
                    lines = std::max(1, linesLeft);
                linesLeft -= lines;
                double total = 0;
                for (int l = 0; l < lines; ++l) {
                    // Needs at least one batch in this business; sizes from scaled always have
                    // one, since every batch lands in some purchase.
                    const int bi = gen.below(static_cast<int>(batches.size()));
                    const Batch& from = batches[bi];
                    // About 15% of lines sell 1–2 boxes at the box price, taking 12 pieces each
                    // from stock; the rest sell 1–6 pieces. The cost at sale is the batch's cost
                    // per piece.
                    const bool box = gen.chance(0.15);
                    const double factor = box ? 12 : 1;
                    const double qty = 1 + gen.below(box ? 2 : 6);
                    const double price = box ? std::round(prices[from.product] * 11) : prices[from.product];
                    total += qty * price;
                    saleItem.row(gen.uuid(), saleId, from.id, box ? boxUnits[from.product] : baseUnits[from.product],
                                 qty, qty * factor, price, from.cost, date, date);
                }
                // About 70% of sales have a customer. Of those, about 60% pay 30–100% of the
                // total, rounded, while point-of-sale budget lasts, and that payment is also
                // written as a customer payment linked to the sale; the others owe the whole
                // total. Of sales without a customer, about 5% pay half and the rest pay in full.
                const bool withCustomer = gen.chance(0.7);
                double paid = total;
                QByteArray customerId;
                if (withCustomer) {
                    customerId = customerIds[gen.below(size.customers)];
                    paid = gen.chance(0.6) && pointOfSaleLeft > 0 ? std::round(total * gen.between(0.3, 1)) : 0;
                    if (paid > 0) {
                        --pointOfSaleLeft;
                        customerPayment.row(gen.uuid(), businessId, customerId, saleId, paid,
                                            QByteArray(kMethods[gen.below(4)]), QByteArray("Payment at point of sale"),
                                            date, date, date);
                    }
                } else if (gen.chance(0.05)) {
                    paid = std::round(total * 0.5);
                }
                // About 1% of sales are marked deleted, yet keep their lines and payment.
                const int deleted = gen.chance(0.01) ? 1 : 0;
                sale.row(saleId, businessId, userId, customerId, total, paid,
                         gen.chance(0.1) ? text(QStringLiteral("REF-%1").arg(s + 1)) : QByteArray(), date, date, date,
                         deleted);
            }
            // Payments on account carry no sale id and pay 20–800 to a random customer, between
            // 09:00 and just before 18:00.
            for (int p = 0; p < onAccount + pointOfSaleLeft; ++p) {
                const QByteArray date = at(days[gen.below(size.days)], 9 * 3600 + gen.below(9 * 3600), gen.below(1000));
                customerPayment.row(gen.uuid(), businessId, customerIds[gen.below(size.customers)], QByteArray(),
                                    gen.money(20, 800), QByteArray(kMethods[gen.below(4)]),
                                    QByteArray("Payment on account"), date, date, date);
            }

            // Only the first business's ids are returned. unitIds runs parallel to batchIds,
            // holding each batch's product's Piece unit.
            if (b == 0) {
                for (const QByteArray& id : customerIds)
                    shop.customerIds.append(QString::fromLatin1(id));
                for (const Batch& made : batches) {
                    shop.batchIds.append(QString::fromLatin1(made.id));
                    shop.unitIds.append(QString::fromLatin1(baseUnits[made.product]));
                }
            }
        }
        // The counters span every business, because the Insert objects live across the whole loop.
        shop.rows = business.count() + user.count() + product.count() + unit.count() + supplier.count()
            + customer.count() + purchase.count() + purchaseItem.count() + batch.count() + sale.count()
            + saleItem.count() + customerPayment.count() + supplierPayment.count();
        // If COMMIT itself fails, check throws and the catch rolls the transaction back.
        check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return shop;
}

} // namespace twl::bench
