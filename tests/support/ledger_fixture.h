#pragma once

#include <QString>

namespace twl::fixture {

// Small writers of ledger rows for tests, straight on the open local database
// (no change counter). Each returns the new row's id; ids are generated unless
// given. Only the columns a test cares about are parameters; the rest get
// plain valid values.

struct NewSale {
    QString business = QStringLiteral("b1");
    QString customer = {}; // empty: a sale without a customer (stored as NULL)
    double total = 0;
    double paid = 0;
    QString date = QStringLiteral("2024-03-05T14:07:00.000");
    bool deleted = false;
    QString id = {};
};
QString addSale(const NewSale& fields);

struct NewPayment {
    QString business = QStringLiteral("b1");
    QString party = {}; // the customer or supplier id
    double amount = 0;
    bool deleted = false;
    QString id = {};
};
QString addCustomerPayment(const NewPayment& fields);
QString addSupplierPayment(const NewPayment& fields);

struct NewPurchase {
    QString business = QStringLiteral("b1");
    QString supplier = QStringLiteral("s1");
    double total = 0;
    double paid = 0;
    bool deleted = false;
    QString id = {};
};
QString addPurchase(const NewPurchase& fields);
// A purchase line of `lineTotal` on its own new batch of the product.
QString addPurchaseLine(const QString& purchaseId, double lineTotal, bool deleted = false,
                        const QString& productId = QStringLiteral("p1"));

struct NewBatch {
    QString business = QStringLiteral("b1");
    QString product = QStringLiteral("p1");
    double qty = 0;
    double cost = 0;
    bool deleted = false;
    QString id = {};
};
QString addBatch(const NewBatch& fields);
// A sale line taking `qty` base units from the batch.
QString addSaleLine(const QString& saleId, const QString& batchId, double qty = 1, bool deleted = false);

// Replaces the database file at `path` with text that SQLite cannot open, so
// every later use of the database fails (the connection must be closed).
void makeDatabaseUnreadable(const QString& path);

QString addSupplier(const QString& business, const QString& name, double balanceOwed = 0,
                    const QString& id = {});

} // namespace twl::fixture
