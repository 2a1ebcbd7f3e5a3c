#pragma once

#include "core/database/row.h"
#include "core/repositories/purchase_repository.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace twl {

class AmountField;
class FlowLayout;
class FormErrorBox;
class RecordListView;
class RecordTileDelegate;
class SearchField;
class Sheet;

// Makes one purchase line: a product of the business, one of its units, the
// quantity bought in that unit and the cost per unit. The finished line goes
// to the action the sheet was given; the sheet itself writes nothing.
class AddLineSheet : public QWidget {
    Q_OBJECT
public:
    using OnAdd = std::function<void(const PurchaseLineItem&)>;

    AddLineSheet(QString businessId, OnAdd onAdd, QWidget* parent = nullptr);

    SearchField* searchField() const { return search_; }
    // The products; a click on one chooses it.
    RecordListView* productList() const { return productList_; }
    AmountField* quantityField() const { return quantity_; }
    AmountField* costField() const { return cost_; }
    QString error() const;
    const std::optional<Row>& product() const { return product_; }
    const std::optional<Row>& unit() const { return unit_; }
    // What a click on a product tile or a unit chip does.
    void chooseProduct(const Row& product);
    void chooseUnit(const Row& unit);

private:
    void readProducts();
    void loadUnits(const QString& productId);
    void addLine();
    QWidget* fieldColumn(const QString& label, QLabel* captionLabel, QWidget* field);

    void showError(const QString& text);
    void renderProducts();
    void renderUnits();
    void renderEntry();

    QString businessId_;
    OnAdd onAdd_;
    Rows products_;
    Rows units_;
    std::optional<Row> product_;
    std::optional<Row> unit_;
    QString searchText_;

    FormErrorBox* errorBox_;
    SearchField* search_;
    RecordListView* productList_;
    RecordTileDelegate* productDelegate_;
    QWidget* unitsBox_;
    FlowLayout* unitChips_;
    QWidget* entryBox_;
    QLabel* quantityCaption_;
    QLabel* costCaption_;
    AmountField* quantity_;
    AmountField* cost_;
    QLabel* baseUnits_;
    QLabel* lineTotal_;
    QPushButton* addButton_;
};

// Opens the sheet over the window of `anchor` (70 % of its height, up to 90 %).
Sheet* openPurchaseLineSheet(QWidget* anchor, QString businessId, AddLineSheet::OnAdd onAdd);

} // namespace twl
