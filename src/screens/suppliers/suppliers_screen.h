#pragma once

#include "core/database/row.h"
#include "core/services/role_rules.h"
#include "widgets/list_page.h"

#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

namespace twl {

// The suppliers page ("/suppliers"): the live suppliers of the current
// business with what is owed to each, a search by name or phone, the
// supplier form, the detail with its history and payment form, the guarded
// delete and the payment requests (one supplier's, or every supplier owed
// money). Its rows come from suppliersProvider. The route table offers it
// only to allowedRoles(). A tile opens the detail; its parts are "email",
// "edit" and "delete"; its texts "name", "phone", "figure" and "chip".
class SuppliersScreen : public ListPage {
    Q_OBJECT
public:
    explicit SuppliersScreen(QWidget* parent = nullptr);

    // The roles offered the page ("Sales" is not).
    static QStringList allowedRoles()
    {
        return role_rules::rolesThatMay(QStringLiteral("suppliers"), role_rules::Write::create);
    }

private:
    void render();
    void openForm(const std::optional<Row>& existing);
    void showDetail(const Row& supplier);
    QCoro::Task<> askDeleteSupplier(Row supplier);
    QCoro::Task<> sendBatchReminders();
    QCoro::Task<> sendOne(Row supplier);
};

} // namespace twl
