#pragma once

#include "core/database/row.h"

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace twl {

class AmountField;
class BusyButton;
class FormErrorBox;

// The customer form: adds a customer to a business or edits one. It is
// shown in a sheet by showAddCustomerSheet; after a successful save it calls
// its on-saved action and closes its sheet.
class CustomerFormSheet : public QWidget {
    Q_OBJECT
public:
    using OnSaved = std::function<void(const Row&)>;

    CustomerFormSheet(QString businessId, std::optional<Row> existing, OnSaved onSaved, QWidget* parent = nullptr);

    bool isSaving() const { return saving_; }

private:
    QCoro::Task<> _save();
    void setSaving(bool saving);

    QString businessId_;
    std::optional<Row> existing_;
    OnSaved onSaved_;
    bool saving_ = false;

    FormErrorBox* error_;
    QLineEdit* name_;
    QLineEdit* phone_;
    QLineEdit* email_;
    AmountField* creditLimit_;
    BusyButton* saveButton_;
};

// Opens the customer form in a sheet over `context` and returns at once.
// Without `existing` it adds a customer to `businessId`; with it, it edits
// that customer. After each successful save it raises the list refresh
// counter, then calls `onCreated` (when given) with the saved row, then
// closes: a new customer's row as inserted; for an edit, `existing` with the
// new name.
void showAddCustomerSheet(QWidget* context, const QString& businessId, std::optional<Row> existing = std::nullopt,
                          std::function<void(const Row&)> onCreated = {});

} // namespace twl
