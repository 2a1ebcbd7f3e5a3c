#pragma once

#include "core/database/row.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace twl {

class AmountField;
class BusyButton;
class FormErrorBox;

// The sheet that adds a product with its base unit and further units, or
// edits a product's name, description and base-unit name.
class ProductForm : public QWidget {
    Q_OBJECT
public:
    ProductForm(QString businessId, std::optional<Row> product, std::function<void()> onSaved,
                QWidget* parent = nullptr);

    bool isEdit() const { return product_.has_value(); }
    bool isSaving() const { return saving_; }
    int draftCount() const { return int(drafts_.size()); }

private:
    void addExtraUnit();
    void removeUnit(int position);
    void save();

    struct DraftRow {
        QWidget* box;
        QLineEdit* name;
        AmountField* factor;
        AmountField* price;
    };

    QWidget* buildDraftRow(DraftRow& draft);
    void redrawDrafts();
    QString baseUnitLabel() const;
    void setSaving(bool saving);

    QString businessId_;
    std::optional<Row> product_;
    std::function<void()> onSaved_;
    bool saving_ = false;

    FormErrorBox* error_;
    QLineEdit* name_;
    QPlainTextEdit* description_;
    QLineEdit* baseUnit_;
    AmountField* basePrice_ = nullptr;
    QVBoxLayout* draftsLayout_ = nullptr;
    QLabel* draftsHint_ = nullptr;
    QList<DraftRow> drafts_;
    BusyButton* saveButton_;
};

// Opens the form in a sheet over the window of `anchor`, its name field
// focused: a new product without `product`.
ProductForm* openProductForm(QWidget* anchor, const QString& businessId, const std::optional<Row>& product,
                             std::function<void()> onSaved);

// Makes a line edit capitalise the first letter of each word as it is typed.
void capitalizeWords(QLineEdit* field);

} // namespace twl
