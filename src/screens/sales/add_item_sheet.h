#pragma once

#include "core/repositories/sale_repository.h"

#include <QString>

#include <functional>

class QWidget;

namespace twl {

class Sheet;

// What a batch can still give a new line, given its stock (base units).
using AddItemAvailable = std::function<double(const QString& batchId, double stock)>;

// Opens over `anchor` the sheet through which one line joins the cart: the
// business's batches in stock (narrowed by a search), one batch, one unit of
// its product, the quantity and the price per unit. "Add to Cart" checks them
// against what `available` says the batch can still give this line, hands the
// line to `onAdd` and closes the sheet. Its widgets carry object names
// ("AddItemSheet", "batchSearch", "batchList", "itemQty", "itemPrice",
// "priceWarning", "addToCart"; a unit's chip its `unitId`).
Sheet* openAddItemSheet(QWidget* anchor, AddItemAvailable available, std::function<void(const SaleLineItem&)> onAdd);

} // namespace twl
