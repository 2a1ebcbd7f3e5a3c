#pragma once

#include "shop_generator.h"

namespace twl::bench {

// What a shop feels in one window used as a shop uses it, as the longest
// UI-thread stall (a `stall <name>` line each, the worst of `runs` runs):
//   write_after_visits     the home, customers, suppliers and sales screens
//                          visited, then a sale and a customer's payment
//                          recorded on the sales history, until every
//                          provider has read again
//   home_visit             back to the business home after a sale recorded
//                          elsewhere, until its figures are read again
//   customer_detail_write  a sale for the customer with the most sales
//                          recorded while that customer's detail is open,
//                          until the detail and the lists have read again
//   inventory_keystroke    one keystroke in the inventory report's search,
//                          until the batches it keeps are listed
void benchStalls(const GeneratedShop& shop, int runs);

} // namespace twl::bench
