/*
 * Two sheets for choosing the supplier of a purchase. SupplierPicker reads the suppliers once when
 * it is built, paints them with a local tile delegate, narrows them by the trimmed search text
 * through the list's own filter and hands a clicked row to `onPick`; its "Add New Supplier" button
 * only calls `onAddNew`. QuickAddSupplier takes a name and an optional phone, saves them through
 * SupplierQuickAdd, which also calls `onCreated`, and then either shows the error inline or closes
 * its sheet.
 */
#include "screens/purchases/supplier_picker.h"

#include "widgets/theme/app_theme.h"
#include "screens/purchases/purchases_ui.h"
#include "screens/shared/party_logic.h"
#include "screens/shared/shared_ui.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/list_page.h"
#include "widgets/search_field.h"
#include "widgets/sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace twl {

using namespace purchases;

namespace {

// One supplier of the picker: a round truck icon, the name and, when the
// business owes it something, "We owe: …" in red.
class SupplierChoiceDelegate : public RecordTileDelegate {
public:
    using RecordTileDelegate::RecordTileDelegate;

    // 40 is the icon's height, so a one-line tile is never shorter than the icon; 22 gives back
    // the 11-pixel top and bottom insets of paintTile. A name-only text of 20 pixels gives max(40,
    // 20) + 22 = 62.
    int tileHeight(const Row& row, int) const override { return std::max(40, textsHeight(row)) + 22; }

    void paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const override
    {
        tiles::card(painter, tile, state);
        // These insets must stay in step with the 22 added in tileHeight.
        const QRect c = tile.adjusted(13, 11, -13, -11);
        // A 40-pixel circle at the left edge, centred vertically in the inner rectangle.
        const QRect icon(c.left(), c.center().y() - 20, 40, 40);
        painter->setPen(Qt::NoPen);
        painter->setBrush(AppTheme::raised);
        painter->drawEllipse(icon);
        tiles::glyph(painter, icon, icons::localShipping, AppTheme::primary, 20);
        // QRect::right() is left + width - 1, hence the + 1; the texts start 12 pixels past the
        // icon.
        const int left = icon.right() + 1 + 12;
        // The name and the optional owed line are centred as one block, using the same height as
        // tileHeight.
        const int top = c.center().y() - textsHeight(row) / 2;
        tiles::text(painter, QRect(left, top, c.right() - left + 1, tiles::lineHeight(nameFont())),
                    row.text(QStringLiteral("name")), nameFont(), AppTheme::text);
        // The owed line is painted only when weOweText gives a value, 2 pixels under the name.
        if (const std::optional<QString> owed = weOweText(row))
            tiles::text(painter,
                        QRect(left, top + tiles::lineHeight(nameFont()) + 2, c.right() - left + 1,
                              tiles::lineHeight(owedFont())),
                        *owed, owedFont(), kOwedColor);
    }

    // "owed" is an empty text when nothing is owed, so every tile has both keys.
    QMap<QString, QString> texts(const Row& row) const override
    {
        return {{QStringLiteral("name"), row.text(QStringLiteral("name"))},
                {QStringLiteral("owed"), weOweText(row).value_or(QString())}};
    }

private:
    static const QFont& nameFont() { return tiles::font(15, 600); }
    static const QFont& owedFont() { return tiles::font(12); }
    static int textsHeight(const Row& row)
    {
        // This must match the layout of paintTile: the 2-pixel gap and the second line count only
        // when an owed text exists.
        return tiles::lineHeight(nameFont()) + (weOweText(row) ? 2 + tiles::lineHeight(owedFont()) : 0);
    }
};

} // namespace

// ------------------------------------------------------------ SupplierPicker

SupplierPicker::SupplierPicker(QString businessId, OnPick onPick, std::function<void()> onAddNew, QWidget* parent)
    : QWidget(parent), businessId_(std::move(businessId)), onPick_(std::move(onPick)), onAddNew_(std::move(onAddNew))
{
    setObjectName(QStringLiteral("SupplierPicker"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(sheetTitle(QStringLiteral("Select Supplier"), this));

    search_ = new SearchField(QStringLiteral("Search suppliers…"), this);
    // searchText_ must be set before render(), because the list's filter reads it when
    // refiltering.
    connect(search_, &SearchField::searchChanged, this, [this](const QString& text) {
        searchText_ = text.trimmed();
        render();
    });
    layout->addWidget(search_);

    auto* addNew = new QPushButton(QStringLiteral("Add New Supplier"), this);
    addNew->setObjectName(QStringLiteral("addNewSupplier"));
    addNew->setProperty("kind", QStringLiteral("outlined"));
    addNew->setIcon(icons::icon(icons::add, AppTheme::textSecondary, 18));
    addNew->setCursor(Qt::PointingHandCursor);
    // onAddNew may be an empty function; the button then does nothing.
    connect(addNew, &QPushButton::clicked, this, [this] {
        if (onAddNew_)
            onAddNew_();
    });
    layout->addWidget(addNew);

    // Stays hidden unless load() fails.
    failure_ = shared::plainLabel({}, this);
    failure_->setWordWrap(true);
    failure_->setAlignment(Qt::AlignCenter);
    failure_->setProperty("tone", QStringLiteral("owed"));
    failure_->hide();
    layout->addWidget(failure_);

    list_ = new RecordListView(this);
    list_->setObjectName(QStringLiteral("supplierChoices"));
    list_->setTileDelegate(new SupplierChoiceDelegate);
    list_->setSpacing(TileSpacing{0, 8, 0, 0});
    list_->setFitToContents(true);
    list_->rowModel()->setDisplayText([](const Row& row) { return row.text(QStringLiteral("name")); });
    // The filter reads searchText_ each time the list refilters, so it follows the latest typed
    // text.
    list_->setFilter([this](const Row& supplier) { return shared::matchesNameOrPhone(supplier, searchText_); });
    connect(list_, &RecordListView::openRequested, this, [this](const Row& supplier) {
        if (onPick_)
            onPick_(supplier);
    });
    list_->openOnlyRowOnEnter(search_);
    layout->addWidget(list_);

    // Called last because render() needs list_ to exist.
    load();
}

Sheet* openSupplierPicker(QWidget* anchor, QString businessId, SupplierPicker::OnPick onPick,
                          std::function<void()> onAddNew)
{
    return Sheet::open(anchor, new SupplierPicker(std::move(businessId), std::move(onPick), std::move(onAddNew)),
                       {0.5, 0.85});
}

void SupplierPicker::load()
{
    // On a failure suppliers_ stays empty, the error's text is shown above the list, and render()
    // still runs, so the list is empty rather than stale.
    try {
        suppliers_ = loadSupplierChoices(businessId_);
    } catch (const std::exception& error) {
        failure_->setText(QString::fromUtf8(error.what()));
        failure_->show();
    }
    render();
}

void SupplierPicker::render()
{
    // shown_ serves shown(); the list itself gets every supplier and hides rows by its own filter
    // on the same text.
    shown_ = filterSuppliers(suppliers_, searchText_);
    list_->setRows(suppliers_);
    // Applies the current search text to the rows just set.
    list_->refilter();
}

// ---------------------------------------------------------- QuickAddSupplier

QuickAddSupplier::QuickAddSupplier(QString businessId, OnCreated onCreated, QWidget* parent)
    : QWidget(parent), quickAdd_(std::move(businessId)), onCreated_(std::move(onCreated))
{
    setObjectName(QStringLiteral("QuickAddSupplier"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(sheetTitle(QStringLiteral("Add Supplier"), this));

    error_ = shared::plainLabel({}, this);
    error_->setObjectName(QStringLiteral("quickAddError"));
    error_->setWordWrap(true);
    error_->setProperty("tone", QStringLiteral("owed"));
    error_->hide();
    layout->addWidget(error_);

    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("supplierNameField"));
    layout->addWidget(labeledField(QStringLiteral("Supplier Name"), name_, this));
    phone_ = new QLineEdit(this);
    phone_->setObjectName(QStringLiteral("supplierPhoneField"));
    phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    layout->addWidget(labeledField(QStringLiteral("Phone (optional)"), phone_, this));

    save_ = new BusyButton(QStringLiteral("Add Supplier"), this);
    save_->setObjectName(QStringLiteral("addSupplier"));
    save_->setCursor(Qt::PointingHandCursor);
    connect(save_, &QPushButton::clicked, this, &QuickAddSupplier::save);
    submitOnEnter(this, save_);
    layout->addWidget(save_);
    Sheet::pinAction(save_);
}

Sheet* openSupplierQuickAdd(QWidget* anchor, QString businessId, QuickAddSupplier::OnCreated onCreated)
{
    return Sheet::open(anchor, new QuickAddSupplier(std::move(businessId), std::move(onCreated)), {0.55, 0.9});
}

QString QuickAddSupplier::error() const
{
    // A hidden label reports no error, even if it still holds the text of an earlier failure.
    return error_->isHidden() ? QString() : error_->text();
}

// Marks both the button and, when the widget sits in a sheet, the sheet as busy for the length of
// the save.
void QuickAddSupplier::setSaving(bool saving)
{
    save_->setBusy(saving);
    if (Sheet* sheet = Sheet::of(this))
        sheet->setBusy(saving);
}

void QuickAddSupplier::save()
{
    // A second click or Enter during a save is ignored.
    if (save_->isBusy())
        return;
    // onCreated_ runs inside the save and may close the sheet and destroy this widget; the pointer
    // is checked before any member is touched again.
    QPointer<QuickAddSupplier> self(this);
    setSaving(true);
    error_->hide();
    const Result<void> saved = quickAdd_.save(name_->text(), phone_->text(), onCreated_);
    if (!self)
        return;
    setSaving(false);
    // On failure the sheet stays open, with the error shown above the fields.
    if (!saved) {
        error_->setText(saved.errorText());
        error_->show();
        // Once written, the supplier stays as it was typed: a retry only
        // hands it over again.
        const bool written = quickAdd_.inserted().has_value();
        name_->setReadOnly(written);
        phone_->setReadOnly(written);
        return;
    }
    // Only a successful save closes the sheet.
    if (Sheet* sheet = Sheet::of(this))
        sheet->done();
}

} // namespace twl
