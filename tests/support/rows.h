#pragma once

#include <QString>
#include <QVariant>

namespace twl::fixture {

// One writer per table for tests, straight on the open local database (no
// change counter, nothing queued). Each takes the columns a test cares about
// as designated initialisers, gives the rest plain valid values and returns
// the new row's id; ids are generated unless given. `stamp` is the row's
// created_at and updated_at.

inline const QString kRowStamp = QStringLiteral("2024-03-05T14:07:00.000");

struct NewProduct {
    QString business = QStringLiteral("b1");
    QString name = QStringLiteral("Rice");
    QString baseUnit = QStringLiteral("piece");
    QString id = {};
    QString stamp = kRowStamp;
};
QString addProduct(const NewProduct& fields);

struct NewUnit {
    QString business = QStringLiteral("b1");
    QString product = QStringLiteral("p1");
    QString name = QStringLiteral("piece");
    double factor = 1;
    double price = 0;
    bool base = false;
    QString id = {};
    QString stamp = kRowStamp;
};
QString addUnit(const NewUnit& fields);

struct NewCustomer {
    QString business = QStringLiteral("b1");
    QString name = QStringLiteral("Customer");
    QVariant phone = {};
    QVariant email = {};
    QString id = {};
    QString stamp = kRowStamp;
};
QString addCustomer(const NewCustomer& fields);

struct NewSupplier {
    QString business = QStringLiteral("b1");
    QString name = QStringLiteral("Supplier");
    double balanceOwed = 0;
    QString id = {};
    QString stamp = kRowStamp;
};
QString addSupplier(const NewSupplier& fields);

struct NewSale {
    QString business = QStringLiteral("b1");
    QString customer = {}; // empty: a sale without a customer (stored as NULL)
    double total = 0;
    double paid = 0;
    QString date = kRowStamp;
    bool deleted = false;
    QString id = {};
    QString stamp = kRowStamp;
};
QString addSale(const NewSale& fields);

// A sale line taking `qty` base units from the batch.
struct NewSaleLine {
    QString sale = {};
    QString batch = {};
    QString unit = QStringLiteral("pu1");
    double qty = 1;
    double price = 1;
    double cost = 1;
    bool deleted = false;
    QString stamp = kRowStamp;
};
QString addSaleLine(const NewSaleLine& fields);

struct NewPurchase {
    QString business = QStringLiteral("b1");
    QString supplier = QStringLiteral("s1");
    double total = 0;
    double paid = 0;
    bool deleted = false;
    QString id = {};
    QString date = kRowStamp;
    QString stamp = kRowStamp;
};
QString addPurchase(const NewPurchase& fields);

// A purchase line of `qty` base units at `cost` each.
struct NewPurchaseLine {
    QString purchase = {};
    QString batch = {};
    QString product = QStringLiteral("p1");
    QString unit = QStringLiteral("pu1");
    double qty = 1;
    double cost = 1;
    bool deleted = false;
    QString stamp = kRowStamp;
};
QString addPurchaseLine(const NewPurchaseLine& fields);

// `qty` base units at `cost` each, all still in stock.
struct NewBatch {
    QString business = QStringLiteral("b1");
    QString product = QStringLiteral("p1");
    double qty = 0;
    double cost = 0;
    bool deleted = false;
    QString id = {};
    QString purchase = QStringLiteral("pur1");
    QString number = QStringLiteral("B-1");
    QString stamp = kRowStamp;
};
QString addBatch(const NewBatch& fields);

// A customer or supplier payment; `document` is the sale or purchase it
// belongs to (empty: a payment on account).
struct NewPayment {
    QString business = QStringLiteral("b1");
    QString party = {}; // the customer or supplier id
    double amount = 0;
    bool deleted = false;
    QString id = {};
    QString document = {};
    QVariant method = QStringLiteral("Cash");
    QVariant notes = {};
    QString date = kRowStamp;
    QString stamp = kRowStamp;
};
QString addCustomerPayment(const NewPayment& fields);
QString addSupplierPayment(const NewPayment& fields);

} // namespace twl::fixture
