#pragma once

#include "core/database/row.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace twl {

class AmountField;
class BusyButton;
class DialogPanel;
class FormErrorBox;
class Spinner;

// One unit of the units sheet: its name and selling price with a save and a
// delete action. The row stands for one unit id for its whole life.
class UnitEditRow : public QWidget {
    Q_OBJECT
public:
    UnitEditRow(Row unit, std::function<void()> onSaved, std::function<void(const Row&)> onDelete,
                QWidget* parent = nullptr);

    const Row& unit() const { return unit_; }
    QString unitId() const { return unit_.text(QStringLiteral("id")); }
    // Takes the unit's stored row after a reload; typed texts stay.
    void setUnit(const Row& unit) { unit_ = unit; }
    bool isSaving() const { return saving_; }

private:
    void save();
    void setSaving(bool saving);

    Row unit_;
    std::function<void()> onSaved_;
    bool saving_ = false;
    QLineEdit* nameField_;
    AmountField* priceField_;
    QToolButton* saveButton_;
    Spinner* spinner_;
};

// The sheet of one product's live units, the base unit first: rename, price,
// add and delete.
class ProductUnitsSheet : public QWidget {
    Q_OBJECT
public:
    ProductUnitsSheet(Row product, QString businessId, QWidget* parent = nullptr);

    bool isLoading() const { return loading_; }
    QList<UnitEditRow*> rows() const;

private:
    friend ProductUnitsSheet* openProductUnits(QWidget*, const Row&, const QString&);

    void loadUnits();
    QCoro::Task<> askDeleteUnit(Row unit);
    void render();

    Row product_;
    QString businessId_;
    Rows units_;
    bool loading_ = true;
    Spinner* spinner_;
    QVBoxLayout* rowsLayout_;
    QHash<QString, UnitEditRow*> rowsById_;
};

// Opens the units sheet of `product` over the window of `anchor` and reads
// its units.
ProductUnitsSheet* openProductUnits(QWidget* anchor, const Row& product, const QString& businessId);

} // namespace twl
