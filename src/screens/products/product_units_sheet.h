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
    void _save();
    void setSaving(bool saving);

    Row unit_;
    std::function<void()> onSaved_;
    bool saving_ = false;
    QLineEdit* _nameCtrl;
    AmountField* _priceCtrl;
    QToolButton* saveButton_;
    Spinner* spinner_;
};

// The dialog that adds a further unit to a product.
class AddUnitDialog : public QWidget {
    Q_OBJECT
public:
    // Opens the dialog over the window of `anchor`.
    static DialogPanel* open(QWidget* anchor, const Row& product, const QString& businessId,
                             std::function<void()> onAdded);

private:
    AddUnitDialog(Row product, QString businessId, std::function<void()> onAdded);
    void _save();
    void setSaving(bool saving);

    Row product_;
    QString businessId_;
    std::function<void()> onAdded_;
    bool saving_ = false;
    FormErrorBox* error_;
    QLineEdit* name_;
    AmountField* factor_;
    AmountField* price_;
    QPointer<DialogPanel> dialog_;
    QWidget* addButton_ = nullptr;
};

// The sheet of one product's live units, the base unit first: rename, price,
// add and delete.
class ProductUnitsSheet : public QWidget {
    Q_OBJECT
public:
    ProductUnitsSheet(Row product, QString businessId, QWidget* parent = nullptr);

    static ProductUnitsSheet* open(QWidget* anchor, const Row& product, const QString& businessId);

    bool isLoading() const { return loading_; }
    QList<UnitEditRow*> rows() const;

private:
    void _loadUnits();
    QCoro::Task<> _deleteUnit(Row unit);
    void render();

    Row product_;
    QString businessId_;
    Rows units_;
    bool loading_ = true;
    Spinner* spinner_;
    QVBoxLayout* rowsLayout_;
    QHash<QString, UnitEditRow*> rowsById_;
};

} // namespace twl
