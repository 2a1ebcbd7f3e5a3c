/*
 * Validates product and unit form input and writes it to the local database. Each write runs
 * inside commitWithQueue or commitQuietlyWithQueue, and the callback hands back the changes to
 * queue for the server in the same order as the rows were written. saveProduct trims and checks
 * the input, then goes to createProduct when no row is given and to editProduct otherwise.
 * editProduct and saveUnit keep the product's base_unit_name equal to the name of its is_base_unit
 * row. Deletes only set is_deleted, and deleteUnit and deleteProduct run the base-unit and usage
 * checks before writing. The rows returned are built from the values just written, not read back.
 */
#include "screens/products/products_logic.h"

#include "core/database/local_db.h"
#include "core/repositories/repository_support.h"
#include "core/services/audit_service.h"
#include "core/sync/sync_service.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "screens/shared/money_logic.h"

#include <cmath>

namespace twl::products {

using repository_support::commitQuietlyWithQueue;
using repository_support::commitWithQueue;
using repository_support::QueuedChange;
using repository_support::QueuedChanges;

namespace {

const QString kProducts = QStringLiteral("products");
const QString kUnits = QStringLiteral("product_units");

// The change of one written row for the server.
QueuedChange rowChange(const QString& table, const QString& operation, const Row& payload)
{
    // The whole written row is the payload, and the row's own "id" is the key, so a row without an
    // id gives an empty key.
    return {table, payload.text(QStringLiteral("id")), operation, payload};
}

QVariant optionalText(const QString& text)
{
    // Blank text becomes a null QVariant, so the column is stored as NULL rather than "". For
    // example, "   " gives null and " Fresh " gives "Fresh".
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QVariant() : QVariant(trimmed);
}

Row newUnitRow(const QString& id, const QString& businessId, const QString& productId, const QString& name,
               double factor, double price, bool base, const QString& now)
{
    // created_at and updated_at share one timestamp, and is_base_unit is stored as the integer 1
    // or 0, which isBaseUnit reads back.
    return Row{
        {QStringLiteral("id"), id},
        {QStringLiteral("business_id"), businessId},
        {QStringLiteral("product_id"), productId},
        {QStringLiteral("unit_name"), name},
        {QStringLiteral("conversion_factor"), factor},
        {QStringLiteral("selling_price"), price},
        {QStringLiteral("is_base_unit"), base ? 1 : 0},
        {QStringLiteral("created_at"), now},
        {QStringLiteral("updated_at"), now},
        {QStringLiteral("is_deleted"), 0},
    };
}

// A required name missing: refused, and the form says nothing.
Error nameMissing()
{
    return Error::invalid({});
}

// "Amount is too large." for a price above the largest figure the books take.
Result<void> checkPrice(const QString& priceText)
{
    if (isTooLarge(parseDecimal(priceText)))
        return Error::invalid(amountTooLargeMessage());
    return {};
}

// The check of a product's figures before anything is written: a price too
// large, or a further unit's factor too large, is refused.
Result<void> checkFigures(const ProductInput& input)
{
    if (Result<void> price = checkPrice(input.basePrice); !price)
        return price;
    // The same drafts that createProduct drops are skipped here, so an unnamed draft with a huge
    // factor is never refused.
    for (const UnitDraft& draft : input.drafts) {
        if (draft.name.trimmed().isEmpty() || draft.factor.trimmed().isEmpty())
            continue;
        // A factor text that does not read as a number passes this check; createProduct refuses it
        // later with the invalid-factor message.
        if (const std::optional<double> factor = readConversionFactor(draft.factor); factor && isTooLarge(*factor))
            return Error::invalid(quantityTooLargeMessage());
        if (Result<void> price = checkPrice(draft.price); !price)
            return price;
    }
    return {};
}

Result<Row> createProduct(const QString& businessId, const ProductInput& input, const QString& name,
                          const QString& baseUnitName)
{
    // Check every kept draft before anything is written.
    struct KeptUnit {
        QString name;
        double factor;
        double price;
    };
    // All drafts are read before any row is built, so one bad factor refuses the whole save and
    // nothing is written. For example, the draft {"Carton", "12", ""} is kept as {"Carton", 12,
    // parseDecimal("")}.
    QList<KeptUnit> kept;
    for (const UnitDraft& draft : input.drafts) {
        const QString unitName = draft.name.trimmed();
        if (unitName.isEmpty() || draft.factor.trimmed().isEmpty())
            continue;
        const std::optional<double> factor = readConversionFactor(draft.factor);
        if (!factor)
            return Error::invalid(shared::invalidFactorMessage(unitName));
        kept.append({unitName, *factor, parseDecimal(draft.price)});
    }

    // One timestamp serves the product and every unit, so all their created_at and updated_at
    // values match.
    const QString now = nowTimestamp();
    const QString productId = generateUuid();
    const Row product{
        {QStringLiteral("id"), productId},
        {QStringLiteral("business_id"), businessId},
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), optionalText(input.description)},
        {QStringLiteral("base_unit_name"), baseUnitName},
        {QStringLiteral("created_at"), now},
        {QStringLiteral("updated_at"), now},
        {QStringLiteral("is_deleted"), 0},
    };
    Rows units;
    // The base unit is always the first unit, with factor 1.0 and the form's base price.
    units.append(
        newUnitRow(generateUuid(), businessId, productId, baseUnitName, 1.0, parseDecimal(input.basePrice), true, now));
    for (const KeptUnit& unit : kept) {
        units.append(newUnitRow(generateUuid(), businessId, productId, unit.name, unit.factor, unit.price, false, now));
    }

    // The product is inserted before its units, and the changes follow the same order: the product
    // first, then each unit in list order. On a failed commit only the error is returned.
    const Result<void> written = commitWithQueue([&](SqlDb& tx) {
        QueuedChanges changes{rowChange(kProducts, QStringLiteral("INSERT"), product)};
        tx.insertNew(kProducts, product);
        for (const Row& unit : units) {
            tx.insertNew(kUnits, unit);
            changes.append(rowChange(kUnits, QStringLiteral("INSERT"), unit));
        }
        return changes;
    });
    if (!written)
        return written.error();
    return product;
}

Result<Row> editProduct(const QString& businessId, const Row& product, const ProductInput& input, const QString& name,
                        const QString& baseUnitName)
{
    const QString productId = product.text(QStringLiteral("id"));
    const QString now = nowTimestamp();
    const QVariant description = optionalText(input.description);

    // Both rows change together, so the product and its base unit never
    // disagree on the base unit's name; only the changed columns travel, so
    // that another machine's edit of the others survives this one. A base
    // unit name left as the form loaded it keeps the one stored now: the
    // units sheet may have renamed the unit since the form's row was read.
    QString storedBase = baseUnitName;
    const Result<void> written = commitWithQueue([&](SqlDb& tx) {
        QueuedChanges changes;
        // The form's name is replaced only when the user left it as loaded. A name the user typed
        // wins over the stored one.
        if (baseUnitName == product.text(QStringLiteral("base_unit_name"))) {
            const QString stored =
                tx.scalar(QStringLiteral("SELECT base_unit_name FROM products WHERE id=?"), {productId}).toString();
            // An empty result (no row, or a NULL name) keeps the form's name.
            if (!stored.isEmpty())
                storedBase = stored;
        }
        // updateChanged yields a change only when it has one to queue, so a column that did not
        // change adds nothing.
        if (auto change = repository_support::updateChanged(tx, kProducts, productId,
                                                            Row{{QStringLiteral("name"), name},
                                                                {QStringLiteral("description"), description},
                                                                {QStringLiteral("base_unit_name"), storedBase},
                                                                {QStringLiteral("updated_at"), now}}))
            changes.append(*change);
        // Every is_base_unit row of the product gets the name, not just the first one. ORDER BY
        // rowid keeps the queued changes in insertion order.
        for (const Row& base : tx.query(
                 QStringLiteral("SELECT id FROM product_units WHERE product_id=? AND is_base_unit=1 ORDER BY rowid"),
                 {productId})) {
            if (auto change = repository_support::updateChanged(
                    tx, kUnits, base.text(QStringLiteral("id")),
                    Row{{QStringLiteral("unit_name"), storedBase}, {QStringLiteral("updated_at"), now}}))
                changes.append(*change);
        }
        return changes;
    });
    if (!written)
        return written.error();

    // created_at is left out because the edit does not touch it.
    const Row saved{
        {QStringLiteral("id"), productId},
        {QStringLiteral("business_id"), businessId},
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), description},
        {QStringLiteral("base_unit_name"), storedBase},
        {QStringLiteral("updated_at"), now},
        {QStringLiteral("is_deleted"), 0},
    };
    return saved;
}

QString countOf(qint64 count, const QString& word)
{
    // Only counts above 1 get the plural. For example, (1, " sale item") gives "1 sale item" and
    // (3, " sale item") gives "3 sale items".
    return QString::number(count) + word + (count > 1 ? QStringLiteral("s") : QString());
}

} // namespace

std::optional<double> readConversionFactor(const QString& text)
{
    const std::optional<double> value = tryParseDecimal(text);
    // This refuses unreadable text, NaN, infinity, 0 and negatives. For example, "2.5" gives 2.5,
    // while "0" and "-1" give nullopt.
    if (!value || !std::isfinite(*value) || *value <= 0)
        return std::nullopt;
    return value;
}

Result<Row> saveProduct(const QString& businessId, const std::optional<Row>& product, const ProductInput& input)
{
    const QString name = input.name.trimmed();
    const QString baseUnitName = input.baseUnitName.trimmed();
    // Both names are checked after trimming, so "  " counts as missing, and the refusal carries no
    // text.
    if (name.isEmpty() || baseUnitName.isEmpty())
        return nameMissing();
    // The figures are checked for edits too, although editProduct writes neither the prices nor
    // the drafts.
    if (Result<void> figures = checkFigures(input); !figures)
        return figures.error();
    if (product)
        return editProduct(businessId, *product, input, name, baseUnitName);
    return createProduct(businessId, input, name, baseUnitName);
}

bool isBaseUnit(const Row& unit)
{
    const QVariant value = unit.value(QStringLiteral("is_base_unit"));
    // A bool is read as it stands. Any other value counts only when it is exactly the integer 1,
    // so null, 0 and 2 all give false.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return !value.isNull() && value.toLongLong() == 1;
}

Result<Row> saveUnit(const Row& unit, const QString& nameText, const QString& priceText)
{
    // The price is parsed before the name check; an unreadable price text becomes 0.
    const double price = parseDecimal(priceText);
    const QString name = nameText.trimmed();
    if (name.isEmpty())
        return nameMissing();
    if (Result<void> checked = checkPrice(priceText); !checked)
        return checked.error();
    const QString now = nowTimestamp();
    const QString id = unit.text(QStringLiteral("id"));
    // The rename is judged against the unit row the caller holds, so that row should be the stored
    // one.
    const bool renamesBase = isBaseUnit(unit) && name != unit.text(QStringLiteral("unit_name"));
    const auto write = [&](SqlDb& tx) {
        QueuedChanges changes;
        if (const std::optional<QueuedChange> change =
                repository_support::updateChanged(tx, kUnits, id,
                                                  Row{{QStringLiteral("unit_name"), name},
                                                      {QStringLiteral("selling_price"), price},
                                                      {QStringLiteral("updated_at"), now}}))
            changes.append(*change);
        // The base unit's name is also the product's.
        if (renamesBase) {
            if (const std::optional<QueuedChange> change = repository_support::updateChanged(
                    tx, kProducts, unit.text(QStringLiteral("product_id")),
                    Row{{QStringLiteral("base_unit_name"), name}, {QStringLiteral("updated_at"), now}}))
                changes.append(*change);
        }
        return changes;
    };
    // A unit's edit does not raise the change counter; a new base unit name
    // does, for the lists that show the product's base unit.
    const Result<void> committed = renamesBase ? commitWithQueue(write) : commitQuietlyWithQueue(write);
    if (!committed)
        return committed.error();
    // business_id, product_id, conversion_factor and is_base_unit are copied from the given row
    // because this save does not change them.
    const Row written{
        {QStringLiteral("id"), id},
        {QStringLiteral("business_id"), unit.value(QStringLiteral("business_id"))},
        {QStringLiteral("product_id"), unit.value(QStringLiteral("product_id"))},
        {QStringLiteral("unit_name"), name},
        {QStringLiteral("conversion_factor"), unit.value(QStringLiteral("conversion_factor"))},
        {QStringLiteral("selling_price"), price},
        {QStringLiteral("is_base_unit"), unit.value(QStringLiteral("is_base_unit"))},
        {QStringLiteral("updated_at"), now},
        {QStringLiteral("is_deleted"), 0},
    };
    return written;
}

Result<Row> addUnit(const Row& product, const QString& businessId, const QString& nameText, const QString& factorText,
                    const QString& priceText)
{
    const QString name = nameText.trimmed();
    if (name.isEmpty())
        return nameMissing();
    // Refusals come in this order: empty name, unreadable or non-positive factor, factor too
    // large, price too large.
    const std::optional<double> factor = readConversionFactor(factorText);
    if (!factor)
        return Error::invalid(shared::invalidFactorMessage({}));
    if (isTooLarge(*factor))
        return Error::invalid(quantityTooLargeMessage());
    if (Result<void> price = checkPrice(priceText); !price)
        return price.error();
    const Row unit = newUnitRow(generateUuid(), businessId, product.text(QStringLiteral("id")), name, *factor,
                                parseDecimal(priceText), false, nowTimestamp());
    // Like a plain unit edit, an added unit is committed quietly and still queued as an INSERT.
    const Result<void> written = commitQuietlyWithQueue([&](SqlDb& tx) {
        tx.insertNew(kUnits, unit);
        return QueuedChanges{rowChange(kUnits, QStringLiteral("INSERT"), unit)};
    });
    if (!written)
        return written.error();
    return unit;
}

Result<void> checkUnitDelete(const Row& unit)
{
    // The base unit is refused before any count is read.
    if (isBaseUnit(unit))
        return Error::conflict(QStringLiteral("The base unit cannot be deleted."));
    SqlDb& db = LocalDb::instance().db();
    const QString id = unit.text(QStringLiteral("id"));
    // Only live lines count; sale or purchase items already marked deleted do not block the
    // delete.
    const qint64 sales =
        db.scalar(QStringLiteral("SELECT COUNT(*) AS c FROM sale_items WHERE product_unit_id=? AND is_deleted=0"), {id})
            .toLongLong();
    const qint64 purchases =
        db.scalar(QStringLiteral("SELECT COUNT(*) AS c FROM purchase_items WHERE product_unit_id=? AND is_deleted=0"),
                  {id})
            .toLongLong();
    if (sales <= 0 && purchases <= 0)
        return {};
    QStringList uses;
    if (sales > 0)
        uses.append(countOf(sales, QStringLiteral(" sale item")));
    if (purchases > 0)
        uses.append(countOf(purchases, QStringLiteral(" purchase item")));
    // For example, 2 sale items and 1 purchase item give "\"Box\" cannot be deleted — used in 2
    // sale items and 1 purchase item."
    return Error::conflict(QStringLiteral("\"%1\" cannot be deleted — used in %2.")
                               .arg(unit.text(QStringLiteral("unit_name")), uses.join(QStringLiteral(" and "))));
}

Result<void> deleteUnit(const Row& unit)
{
    // The check runs again here, so a caller that skipped checkUnitDelete still cannot delete a
    // base unit or a unit in use.
    if (Result<void> check = checkUnitDelete(unit); !check)
        return check;
    const QString id = unit.text(QStringLiteral("id"));
    return commitWithQueue([&](SqlDb& tx) {
        // The row is only marked deleted, and the queued DELETE carries just the unit's id.
        tx.update(kUnits, Row{{QStringLiteral("is_deleted"), 1}, {QStringLiteral("updated_at"), nowTimestamp()}},
                  QStringLiteral("id=?"), {id});
        return QueuedChanges{rowChange(kUnits, QStringLiteral("DELETE"), Row{{QStringLiteral("id"), id}})};
    });
}

Result<void> deleteProduct(const Row& product, const QString& businessId, const QString& userId,
                           const QString& username)
{
    const QString id = product.text(QStringLiteral("id"));
    const QString now = nowTimestamp();
    const Row marked{{QStringLiteral("is_deleted"), 1}, {QStringLiteral("updated_at"), now}};
    // The product and its live units are queued as retired with the change
    // (as voids are: the deletion of a record is the owner's alone), so a
    // pull never brings them back.
    return commitWithQueue([&](SqlDb& tx) {
        // The live units are read before the updates below. Once they run, is_deleted=0 would find
        // no units and no retired change would be queued for them.
        QueuedChanges changes{repository_support::retiredChange(kProducts, id, now)};
        for (const Row& unit :
             tx.query(QStringLiteral("SELECT id FROM product_units WHERE product_id=? AND is_deleted=0 ORDER BY rowid"),
                      {id}))
            changes.append(repository_support::retiredChange(kUnits, unit.text(QStringLiteral("id")), now));
        tx.update(kProducts, marked, QStringLiteral("id=?"), {id});
        // This marks every unit of the product, including ones already deleted, which get a new
        // updated_at.
        tx.update(kUnits, marked, QStringLiteral("product_id=?"), {id});
        AuditService::instance().logInTransaction(tx,
                                                  {AuditAction::productDeleted, businessId, id,
                                                   product.text(QStringLiteral("name")), QStringLiteral("product"),
                                                   userId, username});
        return changes;
    });
}

QString productSubtitle(const Row& product)
{
    // For example, base unit "Bag" gives "Base unit: Bag  ·  tap to manage units".
    return QStringLiteral("Base unit: ") + product.text(QStringLiteral("base_unit_name"))
        + QStringLiteral("  \u00B7  tap to manage units");
}

} // namespace twl::products
