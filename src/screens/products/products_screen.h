#pragma once

#include "core/database/row.h"
#include "core/services/role_rules.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>

#include <optional>

namespace twl {

class AsyncView;
class ListPage;
class RecordListView;
class RoleGate;

// The page at "/products": the live products of the current business, with
// adding, editing, their units and deletion. Offered to "Account" and
// "Admin"; the role gate refuses every other role. A tile opens the
// product's units; its parts "edit" and "delete" edit or delete it.
class ProductsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProductsScreen(QWidget* parent = nullptr);
    ~ProductsScreen() override;

    static QStringList allowedRoles()
    {
        return role_rules::rolesThatMay(QStringLiteral("products"), role_rules::Write::create);
    }

    RoleGate* gate() const;
    AsyncView* listView() const;
    // The list of products (null when the role gate refuses).
    RecordListView* list() const;

private:
    QWidget* buildPage();
    void render();

    void openForm(const std::optional<Row>& product);
    void openUnits(const Row& product);
    QCoro::Task<> askDeleteProduct(Row product);

    struct Widgets;
    std::unique_ptr<Widgets> w_;
};

} // namespace twl
