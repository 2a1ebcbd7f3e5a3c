/*
 * Shows a product's units in a sheet as editable rows and lets units be added and deleted.
 * ProductUnitsSheet reads the units with loadProductUnits, and render turns them into UnitEditRow
 * widgets keyed by unit id, so a reload reuses the rows it already has. Each row saves its own
 * name and price through saveUnit and then asks the sheet to reload; AddUnitDialog writes a new
 * unit with addUnit, and askDeleteUnit confirms and deletes one, both ending in loadUnits.
 * Callbacks hold QPointer guards, since the sheet, a row or a dialog may be gone by the time they
 * run.
 */
#include "screens/products/product_units_sheet.h"

#include "core/state/state.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/numbers.h"
#include "providers/products_provider.h"
#include "screens/products/products_logic.h"
#include "screens/shared/shared_ui.h"
#include "widgets/amount_field.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/pill.h"
#include "widgets/sheet.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace twl {

using namespace products;

namespace {

// Used for exceptions caught while loading or deleting; describeException turns the captured
// exception into the shown text.
void showFailure(QWidget* anchor, std::exception_ptr failure)
{
    SnackBar::show(anchor, QStringLiteral("Error: ") + describeException(failure), SnackBar::Kind::Error);
}

// A refusal as its text; a failed write as "Error: " and its text.
void showRefusal(QWidget* anchor, const Error& error)
{
    if (error.kind == ErrorKind::Storage)
        SnackBar::show(anchor, QStringLiteral("Error: ") + error.text, SnackBar::Kind::Error);
    else if (!error.text.isEmpty())
        SnackBar::show(anchor, error.text, SnackBar::Kind::Error);
}

// The columns of the units list, shared by its header and its rows.
constexpr int kFactorWidth = 72;
constexpr int kPriceWidth = 150;
// The width of both the save slot and the delete button in each row; the header reserves room for
// two of them.
constexpr int kButtonWidth = 32;
constexpr int kColumnSpacing = 10;

// A width of 0 leaves the label free to stretch, which the UNIT column uses.
QLabel* headerCell(const QString& text, QWidget* parent, int width = 0)
{
    auto* label = new QLabel(text, parent);
    if (width > 0)
        label->setFixedWidth(width);
    QFont font = AppTheme::textFont(11, 700);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    label->setFont(font);
    label->setProperty("muted", true);
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setProperty("divider", true);
    line->setFixedHeight(1);
    return line;
}

} // namespace

// ---------------------------------------------------------------- UnitEditRow

UnitEditRow::UnitEditRow(Row unit, std::function<void()> onSaved, std::function<void(const Row&)> onDelete,
                         QWidget* parent)
    : QWidget(parent), unit_(std::move(unit)), onSaved_(std::move(onSaved))
{
    setObjectName(QStringLiteral("UnitEditRow"));
    // The base unit gets a "Base" pill in the factor column and a disabled delete button; every
    // other unit shows its factor and can be deleted.
    const bool base = isBaseUnit(unit_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(10);

    // One line in the sheet's columns: name, factor, price, then the buttons.
    auto* line = new QHBoxLayout;
    line->setSpacing(kColumnSpacing);
    nameField_ = new QLineEdit(unit_.text(QStringLiteral("unit_name")), this);
    nameField_->setObjectName(QStringLiteral("unitName"));
    nameField_->setPlaceholderText(base ? QStringLiteral("Base unit name") : QStringLiteral("Unit name"));
    nameField_->setToolTip(nameField_->placeholderText());
    line->addWidget(nameField_, 1);
    if (base) {
        auto* pill = new Pill(QStringLiteral("Base"), AppTheme::primary, this);
        pill->setFixedWidth(kFactorWidth);
        line->addWidget(pill, 0, Qt::AlignVCenter);
    } else {
        auto* factor =
            new QLabel(QStringLiteral("×") + shortestPlain(unit_.real(QStringLiteral("conversion_factor"))), this);
        factor->setObjectName(QStringLiteral("unitFactor"));
        factor->setProperty("figure", true);
        factor->setProperty("secondary", true);
        factor->setFixedWidth(kFactorWidth);
        line->addWidget(factor);
    }
    priceField_ = new AmountField(this);
    priceField_->setMoney(true);
    priceField_->setObjectName(QStringLiteral("unitPrice"));
    priceField_->setPlaceholderText(QStringLiteral("Sell Price"));
    priceField_->setToolTip(QStringLiteral("Sell Price"));
    priceField_->setProperty("figure", true);
    // A unit with no selling price stored shows "0.00"; otherwise its price is shown to two
    // decimals.
    priceField_->setTextByCode(unit_.isNull(QStringLiteral("selling_price"))
                                   ? QStringLiteral("0.00")
                                   : toFixed(unit_.real(QStringLiteral("selling_price")), 2));
    priceField_->setFixedWidth(kPriceWidth);
    // Enter in the price field saves, the same as the check button.
    connect(priceField_, &QLineEdit::returnPressed, this, [this] { save(); });
    line->addWidget(priceField_);

    // The save button and, while saving, the spinner in its place.
    auto* saveSlot = new QWidget(this);
    saveSlot->setFixedWidth(kButtonWidth);
    auto* slotLayout = new QHBoxLayout(saveSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    saveButton_ = new QToolButton(saveSlot);
    saveButton_->setObjectName(QStringLiteral("saveUnit"));
    saveButton_->setIcon(icons::icon(icons::check, AppTheme::success, 22));
    saveButton_->setToolTip(QStringLiteral("Save"));
    saveButton_->setAutoRaise(true);
    connect(saveButton_, &QToolButton::clicked, this, [this] { save(); });
    slotLayout->addWidget(saveButton_, 0, Qt::AlignCenter);
    spinner_ = new Spinner(18, saveSlot);
    spinner_->hide();
    slotLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    line->addWidget(saveSlot);

    auto* remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("deleteUnit"));
    remove->setFixedWidth(kButtonWidth);
    remove->setAutoRaise(true);
    if (base) {
        remove->setIcon(icons::icon(icons::deleteIcon, AppTheme::textMuted, 20));
        remove->setToolTip(QStringLiteral("Base unit cannot be deleted"));
        remove->setEnabled(false);
    } else {
        remove->setIcon(icons::icon(icons::deleteIcon, AppTheme::error, 20));
        remove->setToolTip(QStringLiteral("Delete unit"));
        // The row only reports which unit to delete; the sheet decides and confirms. A null
        // callback leaves the button doing nothing.
        connect(remove, &QToolButton::clicked, this, [this, onDelete = std::move(onDelete)] {
            if (onDelete)
                onDelete(unit_);
        });
    }
    line->addWidget(remove);
    layout->addLayout(line);
    layout->addWidget(divider(this));
}

// The button and spinner swap inside the same fixed-width slot, so the row's columns do not shift
// while saving.
void UnitEditRow::setSaving(bool saving)
{
    saving_ = saving;
    saveButton_->setVisible(!saving);
    spinner_->setVisible(saving);
}

void UnitEditRow::save()
{
    // Repeated Enter presses or clicks during a save are ignored.
    if (saving_)
        return;
    setSaving(true);
    // On success onSaved_ makes the sheet reload, which can tear rows down; the busy state is
    // cleared only if this row still exists afterwards.
    QPointer<UnitEditRow> self(this);
    const Result<Row> result = saveUnit(unit_, nameField_->text(), priceField_->text());
    if (result) {
        // unit_ takes the stored row, so later saves and deletes start from what was written.
        unit_ = result.value();
        if (onSaved_)
            onSaved_();
    } else {
        // On failure the typed name and price stay in the fields for another try.
        showRefusal(this, result.error());
    }
    if (self)
        setSaving(false);
}

// -------------------------------------------------------------- AddUnitDialog

namespace {

// The dialog that adds a further unit to a product.
class AddUnitDialog : public QWidget {
public:
    // Opens the dialog over the window of `anchor`.
    static DialogPanel* open(QWidget* anchor, const Row& product, const QString& businessId,
                             std::function<void()> onAdded);

private:
    AddUnitDialog(Row product, QString businessId, std::function<void()> onAdded);
    void save();
    void setSaving(bool saving);

    Row product_;
    QString businessId_;
    std::function<void()> onAdded_;
    bool saving_ = false;
    FormErrorBox* error_;
    QLineEdit* name_;
    AmountField* factor_;
    AmountField* price_;
    // Set by open once the panel exists, and guarded because the panel can close on its own.
    QPointer<DialogPanel> dialog_;
    // Null until open adds the buttons; setSaving checks it.
    QWidget* addButton_ = nullptr;
};

} // namespace

AddUnitDialog::AddUnitDialog(Row product, QString businessId, std::function<void()> onAdded)
    : product_(std::move(product)), businessId_(std::move(businessId)), onAdded_(std::move(onAdded))
{
    setObjectName(QStringLiteral("AddUnitDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    error_ = new FormErrorBox(this);
    layout->addWidget(error_);

    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("newUnitName"));
    name_->setPlaceholderText(QStringLiteral("e.g. Ton"));
    layout->addWidget(labeledField(QStringLiteral("Unit Name"), name_, this));

    factor_ = new AmountField(this);
    factor_->setObjectName(QStringLiteral("newUnitFactor"));
    // The placeholder names the product's base unit, e.g. "1 unit = ? Length" for a base unit
    // called "Length".
    factor_->setPlaceholderText(QStringLiteral("1 unit = ? ") + product_.text(QStringLiteral("base_unit_name")));
    layout->addWidget(labeledField(QStringLiteral("Conversion Factor"), factor_, this));

    price_ = new AmountField(this);
    price_->setMoney(true);
    price_->setObjectName(QStringLiteral("newUnitPrice"));
    price_->setPlaceholderText(QStringLiteral("0.00"));
    price_->setTextByCode(QStringLiteral("0.00"));
    layout->addWidget(labeledField(QStringLiteral("Default Selling Price"), price_, this));
}

DialogPanel* AddUnitDialog::open(QWidget* anchor, const Row& product, const QString& businessId,
                                 std::function<void()> onAdded)
{
    auto* body = new AddUnitDialog(product, businessId, std::move(onAdded));
    DialogPanel* dialog = DialogPanel::open(anchor, QStringLiteral("Add Unit"), body);
    dialog->setObjectName(QStringLiteral("AddUnitDialogPanel"));
    // The body is created before its panel, so the panel pointer is handed in afterwards.
    body->dialog_ = dialog;
    dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("text"), false);
    QPushButton* add = dialog->addButton(QStringLiteral("Add"), QString(), true);
    // "Add" closes the dialog only once the unit is written.
    QObject::disconnect(add, &QPushButton::clicked, dialog, nullptr);
    // The click now only runs save; the connection is tied to the body, so it ends when the body
    // is destroyed.
    QObject::connect(add, &QPushButton::clicked, body, [body] { body->save(); });
    body->addButton_ = add;
    body->name_->setFocus();
    return dialog;
}

void AddUnitDialog::setSaving(bool saving)
{
    saving_ = saving;
    if (addButton_)
        addButton_->setEnabled(!saving);
    if (dialog_)
        dialog_->setBusy(saving);
}

void AddUnitDialog::save()
{
    if (saving_)
        return;
    setSaving(true);
    error_->clear();
    const Result<Row> result = addUnit(product_, businessId_, name_->text(), factor_->text(), price_->text());
    // A storage failure goes to a snack bar and the dialog stays open with the typed values.
    if (!result && result.error().kind == ErrorKind::Storage) {
        setSaving(false);
        showRefusal(this, result.error());
        return;
    }
    // Other refusals, such as invalid input, are shown inside the dialog's error box.
    if (!result) {
        setSaving(false);
        error_->setError(result.errorText());
        return;
    }
    // The panel pointer is read into a local before onAdded_ runs, so closing afterwards does not
    // read this object's members; the QPointer also covers the panel itself having closed.
    QPointer<DialogPanel> dialog = dialog_;
    if (onAdded_)
        onAdded_();
    if (dialog)
        dialog->done(true);
}

// ---------------------------------------------------------- ProductUnitsSheet

ProductUnitsSheet::ProductUnitsSheet(Row product, QString businessId, QWidget* parent)
    : QWidget(parent), product_(std::move(product)), businessId_(std::move(businessId))
{
    setObjectName(QStringLiteral("ProductUnitsSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 8, 24, 24);
    layout->setSpacing(6);

    auto* title = shared::nameLabel(product_.text(QStringLiteral("name")), this);
    title->setObjectName(QStringLiteral("unitsTitle"));
    title->setProperty("title", true);
    layout->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("Base unit: ") + product_.text(QStringLiteral("base_unit_name")), this);
    subtitle->setObjectName(QStringLiteral("unitsSubtitle"));
    subtitle->setProperty("muted", true);
    subtitle->setFont(AppTheme::textFont(12));
    layout->addWidget(subtitle);
    layout->addSpacing(12);

    // The rows' columns: the name stretches, the rest keep their widths.
    auto* header = new QHBoxLayout;
    header->setSpacing(kColumnSpacing);
    header->addWidget(headerCell(QStringLiteral("UNIT"), this), 1);
    header->addWidget(headerCell(QStringLiteral("FACTOR"), this, kFactorWidth));
    header->addWidget(headerCell(QStringLiteral("SELL PRICE"), this, kPriceWidth));
    // 84 px = two 32 px buttons plus the two 10 px gaps the rows put before each of them.
    header->addSpacing(2 * (kButtonWidth + kColumnSpacing)); // a spacer takes no spacing of its own
    layout->addLayout(header);
    layout->addWidget(divider(this));

    // render shows the spinner only while loading_ is set, so it disappears after the first load,
    // failed or not.
    spinner_ = new Spinner(32, this);
    layout->addWidget(spinner_, 0, Qt::AlignHCenter);
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(0);
    layout->addLayout(rowsLayout_);

    layout->addSpacing(14);
    auto* add = new QPushButton(QStringLiteral("Add Unit"), this);
    add->setObjectName(QStringLiteral("addUnit"));
    add->setProperty("kind", QStringLiteral("outlined"));
    add->setIcon(icons::icon(icons::add, AppTheme::primary, 18));
    connect(add, &QPushButton::clicked, this, [this] {
        QPointer<ProductUnitsSheet> self(this);
        // The dialog can outlive the sheet, so the reload after adding runs only while the sheet
        // still exists.
        AddUnitDialog::open(this, product_, businessId_, [self] {
            if (self)
                self->loadUnits();
        });
    });
    layout->addWidget(add);
    Sheet::pinAction(add);
    layout->addStretch(1);
}

ProductUnitsSheet* openProductUnits(QWidget* anchor, const Row& product, const QString& businessId)
{
    auto* sheet = new ProductUnitsSheet(product, businessId);
    Sheet::open(anchor, sheet, {0.6, 0.95});
    // The units are read after the sheet is open, synchronously, and rendered straight away.
    sheet->loadUnits();
    return sheet;
}

QList<UnitEditRow*> ProductUnitsSheet::rows() const
{
    QList<UnitEditRow*> out;
    // Items are read in layout order, so the list matches the rows on screen; layout items that
    // are not unit rows are skipped.
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        if (auto* row = qobject_cast<UnitEditRow*>(rowsLayout_->itemAt(i)->widget()))
            out.append(row);
    }
    return out;
}

void ProductUnitsSheet::loadUnits()
{
    // On an exception units_ keeps its previous list and the failure is shown; loading_ is cleared
    // and render runs either way, so the spinner goes away.
    try {
        units_ = loadProductUnits(product_.text(QStringLiteral("id")));
    } catch (...) {
        showFailure(this, std::current_exception());
    }
    loading_ = false;
    render();
}

void ProductUnitsSheet::render()
{
    spinner_->setVisible(loading_);
    // The base unit's name as the units say it, renamed here too.
    for (const Row& unit : units_) {
        if (isBaseUnit(unit)) {
            // The product's copy of the base-unit name is updated too, so a later AddUnitDialog
            // placeholder names the renamed base unit.
            product_.set(QStringLiteral("base_unit_name"), unit.value(QStringLiteral("unit_name")));
            if (auto* subtitle = findChild<QLabel*>(QStringLiteral("unitsSubtitle")))
                subtitle->setText(QStringLiteral("Base unit: ") + unit.text(QStringLiteral("unit_name")));
        }
    }
    // Rows are kept by unit id: a row keeps what was typed only while it
    // still stands for the same unit, and a new unit gets a fresh row.
    QHash<QString, UnitEditRow*> kept;
    QList<UnitEditRow*> ordered;
    QPointer<ProductUnitsSheet> self(this);
    for (const Row& unit : units_) {
        const QString id = unit.text(QStringLiteral("id"));
        // take removes the found row from rowsById_, so whatever is left there after this loop
        // stands for units no longer listed.
        UnitEditRow* row = rowsById_.take(id);
        if (row) {
            row->setUnit(unit);
        } else {
            // A new row's callbacks hold a guarded pointer to the sheet, since a row's save or
            // delete can finish after the sheet has closed.
            row = new UnitEditRow(
                unit,
                [self] {
                    if (self)
                        self->loadUnits();
                },
                [self](const Row& target) {
                    if (self)
                        self->askDeleteUnit(target);
                },
                this);
        }
        kept.insert(id, row);
        ordered.append(row);
    }
    // Rows for vanished units are taken out of the layout and deleted later, since one of them may
    // be the row whose save led to this reload.
    for (UnitEditRow* gone : std::as_const(rowsById_)) {
        rowsLayout_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    rowsById_ = kept;
    // All kept rows are taken out and re-added in units_ order, so the layout follows the loaded
    // order: rows A, B, C reloaded as C, A leave B deleted and show C then A.
    for (UnitEditRow* row : ordered)
        rowsLayout_->removeWidget(row);
    for (UnitEditRow* row : ordered) {
        rowsLayout_->addWidget(row);
        row->show();
    }
}

// A coroutine: `unit` is taken by value so it stays valid across the await on the confirmation
// dialog.
QCoro::Task<> ProductUnitsSheet::askDeleteUnit(Row unit)
{
    QPointer<ProductUnitsSheet> self(this);
    try {
        if (isBaseUnit(unit)) {
            // The base unit is refused before anything else, with the snack bar shown for 4000 ms.
            SnackBar::show(this, QStringLiteral("The base unit cannot be deleted."), SnackBar::Kind::Error, 4000);
            co_return;
        }
        // checkUnitDelete can refuse the delete before the user is asked, and its text is shown
        // instead.
        if (const Result<void> check = checkUnitDelete(unit); !check) {
            SnackBar::show(this, check.errorText(), SnackBar::Kind::Error);
            co_return;
        }
        const QString name = unit.text(QStringLiteral("unit_name"));
        ConfirmText question{.title = QStringLiteral("Delete Unit"),
                             .message = QStringLiteral("Delete \"%1\"? This cannot be undone.").arg(name),
                             .confirmLabel = QStringLiteral("Delete")};
        const std::optional<bool> answer = co_await confirmDialog(this, std::move(question));
        // A dismissed dialog (no answer) or "no" ends here; the sheet is checked because it may
        // have closed while the dialog was open.
        if (!self || answer != true)
            co_return;
        if (const Result<void> deleted = deleteUnit(unit); !deleted) {
            showRefusal(this, deleted.error());
            co_return;
        }
        // Reloading drops the deleted unit's row through render.
        loadUnits();
    } catch (...) {
        // A failure is shown only if the sheet still exists to anchor the snack bar.
        if (self)
            showFailure(this, std::current_exception());
    }
}

} // namespace twl
