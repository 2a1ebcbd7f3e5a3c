#pragma once

#include "core/database/row.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QPushButton;

namespace twl {

// The detail of one sale of the history, in a sheet: its date and customer,
// its lines with their revenue, its revenue, cost and profit (for the roles
// that see them), its total, what was paid and what is still due. "Account"
// and "Admin" may edit it (the counter screen in edit mode) or void it with a
// reason, which is written to the audit trail.
class SaleDetailSheet : public QWidget {
    Q_OBJECT
public:
    // `sale` is the history's row (id, sale_date, customer_name,
    // total_amount, amount_paid, revenue, gross_profit).
    explicit SaleDetailSheet(Row sale, QWidget* parent = nullptr);

    // Run after a successful void (closes the sheet and reads the list again).
    void setOnVoided(std::function<void()> action) { onVoided_ = std::move(action); }
    // Run when the edit screen opened from the sheet has closed.
    void setOnEditClosed(std::function<void()> action) { onEditClosed_ = std::move(action); }

    QCoro::Task<> confirmVoid();

private:
    void addItemRow(const Row& item);
    void addTotal(const QString& label, const QString& value, bool emphasised = false, const QColor& color = {});
    void editSale();
    void setBusy(bool busy);

    Row sale_;
    bool showProfit_ = false;
    QWidget* lines_ = nullptr;
    QWidget* totalsBox_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* void_ = nullptr;
    std::function<void()> onVoided_;
    std::function<void()> onEditClosed_;
};

} // namespace twl
