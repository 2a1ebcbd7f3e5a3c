#pragma once

#include "shop_generator.h"

namespace twl::bench {

// What a user waits for on a first visit, as the longest UI-thread stall
// while it loads (a `stall <name>` line each) and the time until its content
// is shown (a `# <name>` line), each the worst of `runs` runs, on the
// application's connection opened afresh before each (a cold first visit):
//   supplier_detail        the detail of the supplier with the most purchases
//   supplier_detail_write  the same detail open while a counted write lands
//   dashboard_first_visit  the account dashboard with both businesses
//   payments_first_visit   the payments screen's customers tab, then its
//                          suppliers tab
//   stock_adjust_scroll    the stock adjustment list scrolled to its end,
//                          window after window
void benchVisits(const GeneratedShop& shop, int runs);

} // namespace twl::bench
