#pragma once

#include "core/database/row.h"
#include "core/repositories/sale_repository.h"

#include <QWidget>

#include <functional>

class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace twl {

class AmountField;
class Chip;
class FormErrorBox;
class RecordListView;
class RecordTileDelegate;
class SearchField;

// The sheet through which one line joins the cart: the business's batches in
// stock (narrowed by a search), one batch, one unit of its product, the
// quantity and the price per unit. "Add to Cart" checks them against what the
// batch can still give this line and hands the line over.
class AddItemSheet : public QWidget {
    Q_OBJECT
public:
    // What a batch can still give a new line, given its stock (base units).
    using Available = std::function<double(const QString& batchId, double stock)>;
    using OnAdd = std::function<void(const SaleLineItem&)>;

    AddItemSheet(QString businessId, Available available, OnAdd onAdd, QWidget* parent = nullptr);

    // The batch rows shown, in order, and the tag of each (tests).
    Rows shownBatches() const;
    QStringList tags() const;
    // The batches; a click on one chooses it.
    RecordListView* batchList() const { return list_; }
    void chooseBatch(const QString& batchId);
    void chooseUnit(const QString& unitId);
    SearchField* searchField() const { return search_; }
    AmountField* qtyField() const { return qty_; }
    AmountField* priceField() const { return price_; }
    QPushButton* addButton() const { return add_; }
    QString error() const;
    bool showsPriceWarning() const;

    void addToCart();

private:
    void showBatches();
    void loadUnits(const QString& productId);
    void renderBatches();
    void renderUnits();
    void renderEntry();

    QString businessId_;
    Available available_;
    OnAdd onAdd_;
    Rows batches_;
    Rows units_;
    std::optional<Row> batch_;
    std::optional<Row> unit_;

    FormErrorBox* error_ = nullptr;
    SearchField* search_ = nullptr;
    RecordListView* list_ = nullptr;
    RecordTileDelegate* delegate_ = nullptr;
    QWidget* unitSection_ = nullptr;
    QGridLayout* unitGrid_ = nullptr;
    QWidget* entry_ = nullptr;
    QLabel* qtyLabel_ = nullptr;
    QLabel* priceLabel_ = nullptr;
    AmountField* qty_ = nullptr;
    AmountField* price_ = nullptr;
    QLabel* priceWarning_ = nullptr;
    QPushButton* add_ = nullptr;
};

} // namespace twl
