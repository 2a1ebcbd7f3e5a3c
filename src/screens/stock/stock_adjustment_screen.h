#pragma once

#include "core/database/row.h"
#include "widgets/list_page.h"

#include <QString>

namespace twl {

// The current business's batches that hold stock ("/stock/adjust"), by
// product and batch number, searched by either; each batch's "Adjust" opens
// the sheet that writes off or corrects its stock. The rows are read a
// window at a time as the list scrolls, and searched in the database.
class StockAdjustmentScreen : public ListPage {
    Q_OBJECT
public:
    explicit StockAdjustmentScreen(QWidget* parent = nullptr);

    // The search text as typed (not trimmed).
    const QString& search() const { return search_; }
    // Whether rows beyond those read may follow.
    bool hasMore() const { return hasMore_; }

    // Reads the rows again from the start, as many as are shown (at least one
    // window).
    void reload();
    // Reads the next window when one may follow.
    void fetchMore();
    void showAdjustSheet(const Row& batch);

private:
    void scheduleReload();
    void fetchWhenNearEnd();

    QString businessId_;
    QString search_;
    Rows rows_;
    bool hasMore_ = false;
    bool reloadPending_ = false;
};

} // namespace twl
