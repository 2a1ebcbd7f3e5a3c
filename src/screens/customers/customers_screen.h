#pragma once

#include "core/database/row.h"
#include "widgets/list_page.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace twl {

// The customers of the current business with what each owes or holds as
// credit: search, add and edit, the detail with its history and payments,
// one customer's statement and statements to everyone who owes ("/customers").
// Each tile shows the initial badge, name, phone and e-mail; on the right what
// the customer owes (gold pill), their credit (blue pill) or "Settled", and
// under it the statement chip ("Email" or "Share", part "statement") and
// "Edit" (part "edit"). Tile texts: "name", "phone", "email", "figure",
// "chip".
class CustomersScreen : public ListPage {
    Q_OBJECT
public:
    explicit CustomersScreen(QWidget* parent = nullptr);
    ~CustomersScreen() override;

private:
    void render();
    void showDetail(const Row& customer);
    QCoro::Task<> sendBatchReminders();
    QCoro::Task<> sendStatement(Row customer);
};

} // namespace twl
