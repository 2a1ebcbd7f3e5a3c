#pragma once

// Queries and actions of the products page, the product form and the units
// sheet. No widgets: the screens bind their fields to these and show what
// they return. Database failures are thrown (DbError) to the caller.

#include "core/database/row.h"
#include "core/result.h"
#include "providers/products_provider.h"

#include <QList>
#include <QString>

#include <optional>

namespace twl::products {

// One further unit typed into the new-product form.
struct UnitDraft {
    QString name;
    QString factor;
    QString price = QStringLiteral("0.00");
};

// What the product form holds when its save button is pressed.
struct ProductInput {
    QString name;
    QString description;
    QString baseUnitName;
    QString basePrice = QStringLiteral("0.00");
    QList<UnitDraft> drafts;
};

// A factor text read as a number, when it is a finite number above 0.
std::optional<double> readConversionFactor(const QString& text);

// The saves below give the product or unit row as written, or a refusal for
// the form's error area. A required name missing is refused without a text:
// the form says nothing then.

// Creates a product with its base unit and the kept drafts in one
// transaction (without `product`), or renames an existing one and its base
// unit (with `product`); then queues what was written, row by row.
// A draft without a name or without a factor text is dropped. A price above
// the largest figure the books take is refused ("Amount is too large."), as
// is a factor above it ("Quantity is too large."); nothing is written then.
Result<Row> saveProduct(const QString& businessId, const std::optional<Row>& product, const ProductInput& input);

bool isBaseUnit(const Row& unit);

// Saves a unit's name and selling price (an unreadable price is 0) and queues
// the change. An empty name is ignored; a price too large is refused.
Result<Row> saveUnit(const Row& unit, const QString& nameText, const QString& priceText);

// Adds a further unit to a product and queues it. An empty name is ignored;
// a factor that is not a finite number above 0, or a factor or price too
// large, is refused.
Result<Row> addUnit(const Row& product, const QString& businessId, const QString& nameText, const QString& factorText,
                    const QString& priceText);

// Whether a unit may be deleted: refused for the base unit and for one used
// by live sale or purchase lines.
Result<void> checkUnitDelete(const Row& unit);

// Marks a unit deleted and queues its deletion; the check runs again first,
// and a refused unit is left as it is. Raises the change counter.
Result<void> deleteUnit(const Row& unit);

// Marks the product and all its units deleted, queues them as retired and
// writes the audit entry "Product deleted", all in one transaction: a failure
// of any of them writes nothing and gives a storage error.
Result<void> deleteProduct(const Row& product, const QString& businessId, const QString& userId,
                           const QString& username);

// The second line of a product's tile: "Base unit: Bag  ·  tap to manage units".
QString productSubtitle(const Row& product);

} // namespace twl::products
