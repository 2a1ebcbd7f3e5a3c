#pragma once

#include "core/database/row.h"
#include "screens/purchases/new_purchase_logic.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace twl {

class BusyButton;
class RecordListView;
class SearchField;
class Sheet;

// Lists the live suppliers of the business with what the business owes each
// (the stored balance), filters them by name or phone, and hands the chosen
// row to the screen. It never writes. The suppliers are read once, when the
// picker opens.
class SupplierPicker : public QWidget {
    Q_OBJECT
public:
    using OnPick = std::function<void(const Row&)>;

    SupplierPicker(QString businessId, OnPick onPick, std::function<void()> onAddNew, QWidget* parent = nullptr);

    SearchField* searchField() const { return search_; }
    // The rows shown now.
    const Rows& shown() const { return shown_; }
    // The rows as painted; a click on one picks it. Texts "name" and "owed".
    RecordListView* list() const { return list_; }

private:
    void load();
    void render();

    QString businessId_;
    OnPick onPick_;
    std::function<void()> onAddNew_;
    Rows suppliers_;
    Rows shown_;
    QString searchText_;
    SearchField* search_;
    QLabel* failure_;
    RecordListView* list_;
};

// Creates a supplier from a name and an optional phone number, queues it for
// the server and hands the new row to the screen, then closes.
class QuickAddSupplier : public QWidget {
    Q_OBJECT
public:
    using OnCreated = std::function<void(const Row&)>;

    QuickAddSupplier(QString businessId, OnCreated onCreated, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* phoneField() const { return phone_; }
    QString error() const;

private:
    void save();
    void setSaving(bool saving);

    purchases::SupplierQuickAdd quickAdd_;
    OnCreated onCreated_;
    QLabel* error_;
    QLineEdit* name_;
    QLineEdit* phone_;
    BusyButton* save_;
};

// Opens the picker over the window of `anchor` (half its height, up to 85 %).
Sheet* openSupplierPicker(QWidget* anchor, QString businessId, SupplierPicker::OnPick onPick,
                          std::function<void()> onAddNew);

// Opens the quick add over the window of `anchor`.
Sheet* openSupplierQuickAdd(QWidget* anchor, QString businessId, QuickAddSupplier::OnCreated onCreated);

} // namespace twl
