#pragma once

#include "shop_generator.h"

struct sqlite3;

namespace twl::bench {

// Prints the stock_adjust_list and payment_edit figures for the generated
// shop (its first business).
void benchPayments(sqlite3* db, const GeneratedShop& shop, int runs);

} // namespace twl::bench
