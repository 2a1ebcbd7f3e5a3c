#pragma once

#include <QStringList>

struct sqlite3;

namespace twl::bench {

// The list screens' figures, each against a bare QListView with a trivial
// delegate painting the same rows from the same query (build, query, first
// paint; offscreen grab after show): customers_screen, products_screen,
// sales_screen, customers_search (type five characters, then clear); and
// sales_history: the history's query against the same SQL run raw. `db` is
// the open connection of the generated shop, `business` one of its
// businesses.
void benchScreens(sqlite3* db, const QString& business, int runs);

} // namespace twl::bench
