/*
 * Builds the product sheet as a form. In add mode it takes a name, a description, a base unit with
 * its price and any number of further unit rows; in edit mode only the name, the description and
 * the base-unit name. Further units are kept as DraftRow entries in drafts_, each pointing at the
 * widgets of one bordered box; addExtraUnit and removeUnit keep that list and the layout in step,
 * and redrawDrafts refreshes their hints. save reads every field into a ProductInput, checks the
 * two required names and passes it to saveProduct; success runs onSaved_ and closes the enclosing
 * sheet.
 */
#include "screens/products/product_form.h"

#include "core/state/state.h"
#include "widgets/theme/app_theme.h"
#include "screens/products/products_logic.h"
#include "widgets/amount_field.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/sheet.h"
#include "widgets/snack_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace twl {

using namespace products;

namespace {

QLabel* sectionHeader(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = AppTheme::textFont(11, 700);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    label->setFont(font);
    label->setProperty("secondary", true);
    return label;
}

QFrame* borderedBox(QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setProperty("card", true);
    return box;
}

QLabel* smallMuted(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("muted", true);
    label->setFont(AppTheme::textFont(12));
    label->setWordWrap(true);
    return label;
}

} // namespace

// Works only on the character just typed, left of the cursor: it is upper-cased when it is a
// lower-case letter at the start or after whitespace. Typing "r" into an empty field gives "R",
// "b" after "Red " gives "Red B", but "e" after "R" stays. setText does not emit textEdited, so
// the handler does not run again on its own change; the cursor is put back because setText moves
// it to the end.
void capitalizeWords(QLineEdit* field)
{
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
        const int at = field->cursorPosition() - 1;
        if (at < 0 || at >= text.size() || !text.at(at).isLower())
            return;
        if (at > 0 && !text.at(at - 1).isSpace())
            return;
        QString capitalised = text;
        capitalised[at] = capitalised.at(at).toUpper();
        field->setText(capitalised);
        field->setCursorPosition(at + 1);
    });
}

ProductForm::ProductForm(QString businessId, std::optional<Row> product, std::function<void()> onSaved, QWidget* parent)
    : QWidget(parent), businessId_(std::move(businessId)), product_(std::move(product)), onSaved_(std::move(onSaved))
{
    setObjectName(QStringLiteral("ProductForm"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 8, 24, 24);
    layout->setSpacing(14);

    auto* title = new QLabel(isEdit() ? QStringLiteral("Edit Product") : QStringLiteral("Add Product"), this);
    title->setObjectName(QStringLiteral("productFormTitle"));
    title->setProperty("title", true);
    layout->addWidget(title);

    error_ = new FormErrorBox(this);
    layout->addWidget(error_);

    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("productName"));
    capitalizeWords(name_);
    layout->addWidget(labeledField(QStringLiteral("Product Name"), name_, this));

    description_ = new QPlainTextEdit(this);
    description_->setObjectName(QStringLiteral("productDescription"));
    description_->setTabChangesFocus(true);
    const int lineHeight = description_->fontMetrics().lineSpacing();
    // Fixed at two lines of text plus 24 px, so a long description scrolls inside the field and
    // does not grow the form.
    description_->setFixedHeight(2 * lineHeight + 24);
    layout->addWidget(labeledField(QStringLiteral("Description (optional)"), description_, this));

    layout->addWidget(sectionHeader(QStringLiteral("BASE UNIT"), this));
    auto* baseBox = borderedBox(this);
    auto* baseLayout = new QVBoxLayout(baseBox);
    baseLayout->setContentsMargins(14, 12, 14, 12);
    baseLayout->setSpacing(8);
    auto* baseRow = new QHBoxLayout;
    baseRow->setSpacing(12);
    baseUnit_ = new QLineEdit(baseBox);
    baseUnit_->setObjectName(QStringLiteral("baseUnitName"));
    baseUnit_->setPlaceholderText(QStringLiteral("e.g. Length, Piece, Kg"));
    baseRow->addWidget(labeledField(QStringLiteral("Unit Name"), baseUnit_, baseBox), 2);
    // Only a new product has a base sell price field; when editing, basePrice_ stays null and save
    // leaves input.basePrice unset.
    if (!isEdit()) {
        basePrice_ = new AmountField(baseBox);
        basePrice_->setMoney(true);
        basePrice_->setObjectName(QStringLiteral("basePrice"));
        basePrice_->setPlaceholderText(QStringLiteral("0.00"));
        basePrice_->setTextByCode(QStringLiteral("0.00"));
        baseRow->addWidget(labeledField(QStringLiteral("Sell Price"), basePrice_, baseBox), 1);
    }
    baseLayout->addLayout(baseRow);
    baseLayout->addWidget(smallMuted(QStringLiteral("Conversion factor = 1 (smallest unit)"), baseBox));
    layout->addWidget(baseBox);

    // The further-units section exists only in add mode; otherwise draftsLayout_ and draftsHint_
    // stay null, which is why redrawDrafts returns early then.
    if (!isEdit()) {
        auto* header = new QHBoxLayout;
        header->addWidget(sectionHeader(QStringLiteral("ADDITIONAL UNITS"), this));
        header->addStretch(1);
        auto* addUnit = new QPushButton(QStringLiteral("Add Unit"), this);
        addUnit->setObjectName(QStringLiteral("addDraft"));
        addUnit->setProperty("kind", QStringLiteral("text"));
        addUnit->setIcon(icons::icon(icons::add, AppTheme::primary, 18));
        connect(addUnit, &QPushButton::clicked, this, [this] { addExtraUnit(); });
        header->addWidget(addUnit);
        layout->addLayout(header);

        draftsLayout_ = new QVBoxLayout;
        draftsLayout_->setSpacing(10);
        layout->addLayout(draftsLayout_);
        draftsHint_ = smallMuted(QStringLiteral("e.g. Ton = 84 Lengths. Tap Add Unit to add more."), this);
        layout->addWidget(draftsHint_);
        // The factor hints name the base unit as it is typed when drawn.
        connect(baseUnit_, &QLineEdit::editingFinished, this, [this] { redrawDrafts(); });
    }

    layout->addSpacing(6);
    saveButton_ = new BusyButton(isEdit() ? QStringLiteral("Save Changes") : QStringLiteral("Save Product"), this);
    saveButton_->setObjectName(QStringLiteral("saveProduct"));
    connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
    layout->addWidget(saveButton_);
    Sheet::pinAction(saveButton_);
    // Enter anywhere in the form presses the save button, which leads to the same save() as a
    // click.
    submitOnEnter(this, saveButton_);
    layout->addStretch(1);

    // The fields are filled from the product's row after all widgets exist; setText emits no
    // textEdited, so stored names are shown as they are and not re-capitalised.
    if (product_) {
        name_->setText(product_->text(QStringLiteral("name")));
        description_->setPlainText(product_->text(QStringLiteral("description")));
        baseUnit_->setText(product_->text(QStringLiteral("base_unit_name")));
    }
}

ProductForm* openProductForm(QWidget* anchor, const QString& businessId, const std::optional<Row>& product,
                             std::function<void()> onSaved)
{
    auto* form = new ProductForm(businessId, product, std::move(onSaved));
    Sheet::open(anchor, form, {0.75, 0.95});
    form->findChild<QLineEdit*>(QStringLiteral("productName"))->setFocus();
    return form;
}

QString ProductForm::baseUnitLabel() const
{
    const QString text = baseUnit_->text();
    // An empty base-unit field reads as "base unit", so factor hints say "1 unit = ? base unit"
    // until a name is typed.
    return text.isEmpty() ? QStringLiteral("base unit") : text;
}

// Fills `draft` with the new row's widget pointers and returns its box; the caller appends the
// filled draft to drafts_ and puts the box in the layout. The factor field's placeholder is left
// to redrawDrafts.
QWidget* ProductForm::buildDraftRow(DraftRow& draft)
{
    auto* box = borderedBox(this);
    box->setObjectName(QStringLiteral("unitDraft"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(14, 10, 10, 12);
    layout->setSpacing(8);

    auto* first = new QHBoxLayout;
    draft.name = new QLineEdit(box);
    draft.name->setObjectName(QStringLiteral("draftName"));
    draft.name->setPlaceholderText(QStringLiteral("e.g. Ton"));
    capitalizeWords(draft.name);
    first->addWidget(labeledField(QStringLiteral("Unit Name"), draft.name, box), 1);
    auto* remove = new QToolButton(box);
    remove->setObjectName(QStringLiteral("removeDraft"));
    remove->setIcon(icons::icon(icons::deleteIcon, AppTheme::error, 20));
    remove->setToolTip(QStringLiteral("Remove unit"));
    remove->setAutoRaise(true);
    connect(remove, &QToolButton::clicked, this, [this, box] {
        // The draft's index is looked up by its box at click time, because removing an earlier
        // draft shifts the positions of the later ones.
        for (int i = 0; i < drafts_.size(); ++i) {
            if (drafts_[i].box == box) {
                removeUnit(i);
                return;
            }
        }
    });
    first->addWidget(remove, 0, Qt::AlignBottom);
    layout->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(12);
    draft.factor = new AmountField(box);
    draft.factor->setObjectName(QStringLiteral("draftFactor"));
    second->addWidget(labeledField(QStringLiteral("Factor"), draft.factor, box), 1);
    draft.price = new AmountField(box);
    draft.price->setMoney(true);
    draft.price->setObjectName(QStringLiteral("draftPrice"));
    draft.price->setPlaceholderText(QStringLiteral("0.00"));
    draft.price->setTextByCode(QStringLiteral("0.00"));
    second->addWidget(labeledField(QStringLiteral("Sell Price"), draft.price, box), 1);
    layout->addLayout(second);
    // Tab goes through the fields as they are laid out, the button last.
    box->setProperty("ownTabOrder", true);
    QWidget::setTabOrder(draft.name, draft.factor);
    QWidget::setTabOrder(draft.factor, draft.price);
    QWidget::setTabOrder(draft.price, remove);
    draft.box = box;
    return box;
}

void ProductForm::redrawDrafts()
{
    if (!draftsLayout_)
        return;
    // With "Length" typed as the base unit, every factor field reads "1 unit = ? Length".
    const QString hint = QStringLiteral("1 unit = ? ") + baseUnitLabel();
    for (const DraftRow& draft : drafts_)
        draft.factor->setPlaceholderText(hint);
    // The example hint shows only while there are no drafts, and returns when the last one is
    // removed.
    draftsHint_->setVisible(drafts_.isEmpty());
}

void ProductForm::addExtraUnit()
{
    // Zero-initialised so the struct holds null pointers until buildDraftRow fills them; it is
    // appended only after that.
    DraftRow draft{};
    draftsLayout_->addWidget(buildDraftRow(draft));
    drafts_.append(draft);
    redrawDrafts();
    // Focus goes to the new row's name so the unit can be typed straight away.
    draft.name->setFocus();
}

void ProductForm::removeUnit(int position)
{
    // Positions outside the list are ignored.
    if (position < 0 || position >= drafts_.size())
        return;
    QWidget* box = drafts_.takeAt(position).box;
    box->hide();
    // Deleted later, not at once, because the click that leads here comes from the box's own
    // remove button; hiding it takes it off screen now.
    box->deleteLater();
    redrawDrafts();
}

// Also marks the enclosing sheet busy, when the form is shown in one.
void ProductForm::setSaving(bool saving)
{
    saving_ = saving;
    saveButton_->setBusy(saving);
    if (Sheet* sheet = Sheet::of(this))
        sheet->setBusy(saving);
}

void ProductForm::save()
{
    // A second click or Enter while a save is running is ignored.
    if (saving_)
        return;
    ProductInput input;
    input.name = name_->text();
    input.description = description_->toPlainText();
    input.baseUnitName = baseUnit_->text();
    if (basePrice_)
        input.basePrice = basePrice_->text();
    for (const DraftRow& draft : drafts_)
        input.drafts.append({draft.name->text(), draft.factor->text(), draft.price->text()});
    // Only the product name and base-unit name are checked here, trimmed so spaces alone count as
    // empty; any further checks come back from saveProduct as errors. Focus goes to the first
    // empty one, the name before the unit.
    const bool noName = input.name.trimmed().isEmpty();
    const bool noUnit = input.baseUnitName.trimmed().isEmpty();
    setFieldError(name_, noName ? QStringLiteral("Enter the product's name") : QString());
    setFieldError(baseUnit_, noUnit ? QStringLiteral("Enter the base unit's name (e.g. piece)") : QString());
    if (noName || noUnit) {
        (noName ? static_cast<QWidget*>(name_) : baseUnit_)->setFocus(Qt::OtherFocusReason);
        return;
    }

    setSaving(true);
    error_->clear();
    // saveProduct runs synchronously and returns the saved row or an error.
    const Result<Row> result = saveProduct(businessId_, product_, input);
    // A storage failure shows as a snack bar with "Error: " before its text; the form stays open
    // and editable.
    if (!result && result.error().kind == ErrorKind::Storage) {
        setSaving(false);
        SnackBar::show(this, QStringLiteral("Error: ") + result.errorText(), SnackBar::Kind::Error);
        return;
    }
    // Any other refusal is shown in the form's own error box above the fields, and the saving
    // state is cleared so the user can correct and retry.
    if (!result) {
        setSaving(false);
        error_->setError(result.errorText());
        return;
    }
    // onSaved_ runs before the sheet closes, so the caller can refresh while the form still
    // exists.
    if (onSaved_)
        onSaved_();
    // The saving state stays: the sheet closes.
    if (Sheet* sheet = Sheet::of(this))
        sheet->done(true);
}

} // namespace twl
