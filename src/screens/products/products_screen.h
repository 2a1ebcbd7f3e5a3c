#pragma once

#include "core/database/row.h"

#include <QFrame>
#include <QHash>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace twl {

class AsyncView;
class RoleGate;
class ProductTile;

// The page at "/products": the live products of the current business, with
// adding, editing, their units and deletion. Offered to "Account" and
// "Admin"; the role gate refuses every other role.
class ProductsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProductsScreen(QWidget* parent = nullptr);

    static QStringList allowedRoles() { return {QStringLiteral("Account"), QStringLiteral("Admin")}; }

    RoleGate* gate() const { return gate_; }
    AsyncView* listView() const { return view_; }
    QList<ProductTile*> tiles() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildPage();
    QWidget* _empty();
    void render();
    void placeAddButton();

    void _showForm(const std::optional<Row>& product);
    void _showUnits(const Row& product);
    QCoro::Task<> _deleteProduct(Row product);

    RoleGate* gate_ = nullptr;
    AsyncView* view_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QHash<QString, ProductTile*> tilesById_;
};

// The card of one product: opens its units when tapped, with edit and delete
// icons at the right.
class ProductTile : public QFrame {
    Q_OBJECT
public:
    explicit ProductTile(const Row& product, QWidget* parent = nullptr);

    const Row& product() const { return product_; }
    void setProduct(const Row& product);
    QString subtitle() const;

Q_SIGNALS:
    void openUnits(const twl::Row& product);
    void edit(const twl::Row& product);
    void remove(const twl::Row& product);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Row product_;
    QLabel* name_;
    QLabel* subtitle_;
};

} // namespace twl
