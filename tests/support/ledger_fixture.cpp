/*
 * Gives ledger tests positional shorthands over the designated-initialiser row writers, and can
 * corrupt the database file so tests can check how failures are handled.
 */
#include "support/ledger_fixture.h"

#include "core/database/local_db.h"

#include <QFile>

namespace twl::fixture {

QString addPurchaseLine(const QString& purchaseId, double lineTotal, bool deleted, const QString& productId)
{
    // The new batch goes in the purchase's own business, read from the stored purchase row.
    const QString business =
        LocalDb::instance().db().scalar("SELECT business_id FROM purchases WHERE id=?", {purchaseId}).toString();
    // The batch holds zero quantity and costs the whole line total.
    const QString batch = addBatch({.business = business, .product = productId, .qty = 0, .cost = lineTotal});
    return addPurchaseLine(
        {.purchase = purchaseId, .batch = batch, .product = productId, .cost = lineTotal, .deleted = deleted});
}

QString addSaleLine(const QString& saleId, const QString& batchId, double qty, bool deleted)
{
    return addSaleLine({.sale = saleId, .batch = batchId, .qty = qty, .deleted = deleted});
}

QString addSupplier(const QString& business, const QString& name, double balanceOwed, const QString& id)
{
    return addSupplier({.business = business, .name = name, .balanceOwed = balanceOwed, .id = id});
}

void makeDatabaseUnreadable(const QString& path)
{
    LocalDb::instance().close();
    QFile file(path);
    // qFatal stops the test run when the file cannot be truncated for writing.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write("this is not a database file, it cannot be opened as one");
}

} // namespace twl::fixture
