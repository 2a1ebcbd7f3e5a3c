/*
 * Builds one purchase line in three steps: the business's products appear as a searchable tile
 * list, choosing a product loads its units as chips, and choosing a usable unit reveals the
 * quantity and cost fields and the add button. The chosen product and unit live in `product_` and
 * `unit_`, and the render methods read them to redraw. `renderUnits` always ends by calling
 * `renderEntry`, so the entry box follows whether a unit is chosen. Choosing a product goes
 * through `loadUnits`, which drops the previous unit. Validation and arithmetic come from
 * `makeLine` and `lineFigures` in the purchase logic, and the finished line is handed to the
 * `onAdd` action.
 */
#include "screens/purchases/add_line_sheet.h"

#include "widgets/theme/app_theme.h"
#include "providers/products_provider.h"
#include "screens/purchases/new_purchase_logic.h"
#include "screens/purchases/purchases_ui.h"
#include "screens/shared/money_logic.h"
#include "screens/shared/shared_ui.h"
#include "widgets/amount_field.h"
#include "widgets/flow_layout.h"
#include "widgets/form.h"
#include "widgets/list_page.h"
#include "widgets/pill.h"
#include "widgets/search_field.h"
#include "widgets/sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace twl {

using namespace purchases;

namespace {

// A product of the sheet's list: its name in a full-width box, the chosen one
// in the accent colour; a tap chooses it.
class ProductChoiceDelegate : public RecordTileDelegate {
public:
    using RecordTileDelegate::RecordTileDelegate;

    // Only stores the id; the caller must repaint the list afterwards, as `renderProducts` does.
    void setChosen(const QString& productId) { chosen_ = productId; }

    // The tile is the name's line height, at least 20, plus 22 of padding; for example, a line
    // height of 18 gives 20 + 22 = 42.
    int tileHeight(const Row&, int) const override { return std::max(20, tiles::lineHeight(nameFont())) + 22; }

    void paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const override
    {
        // The emptiness check means that with no product chosen, no tile is highlighted, even a
        // row whose id is empty.
        const bool chosen = !chosen_.isEmpty() && row.text(QStringLiteral("id")) == chosen_;
        // The chosen tile gets the accent colour at alpha 38 of 255.
        QColor fill = chosen ? AppTheme::withAlpha(AppTheme::primary, 38) : AppTheme::raised;
        // Hover lightens only unchosen tiles, so the chosen tint stays steady under the pointer.
        if (state.hovered && !chosen)
            fill = fill.lighter(115);
        // The accent border marks both the chosen tile and the keyboard's current tile.
        const QColor border = chosen || state.current ? AppTheme::primary : AppTheme::border;
        painter->setPen(QPen(border, 1));
        painter->setBrush(fill);
        // The half-pixel inset keeps the 1-pixel pen inside the tile's rectangle.
        painter->drawRoundedRect(QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        tiles::text(painter, tile.adjusted(15, 0, -15, 0), row.text(QStringLiteral("name")), nameFont(),
                    AppTheme::text);
    }

    // Only the id and the name are exposed as the tile's texts.
    QMap<QString, QString> texts(const Row& row) const override
    {
        return {{QStringLiteral("id"), row.text(QStringLiteral("id"))},
                {QStringLiteral("name"), row.text(QStringLiteral("name"))}};
    }

private:
    // The same font serves `tileHeight` and `paintTile`, so the measured height and the painted
    // text agree.
    static const QFont& nameFont() { return tiles::font(14, 500); }

    // The id of the highlighted product; empty means none.
    QString chosen_;
};

} // namespace

AddLineSheet::AddLineSheet(QString businessId, OnAdd onAdd, QWidget* parent)
    : QWidget(parent), businessId_(std::move(businessId)), onAdd_(std::move(onAdd))
{
    setObjectName(QStringLiteral("AddLineSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(sheetTitle(QStringLiteral("Add Purchase Item"), this));

    errorBox_ = new FormErrorBox(this);
    layout->addWidget(errorBox_);

    layout->addWidget(shared::caption(QStringLiteral("PRODUCT"), this));
    search_ = new SearchField(QStringLiteral("Search products…"), this);
    // The trimmed text is stored before `refilter` because the filter lambda reads `searchText_`.
    connect(search_, &SearchField::searchChanged, this, [this](const QString& text) {
        searchText_ = text.trimmed();
        productList_->refilter();
    });
    layout->addWidget(search_);

    productList_ = new RecordListView(this);
    productList_->setObjectName(QStringLiteral("productChoices"));
    // A typed pointer is kept so that `renderProducts` can pass it the chosen id.
    productDelegate_ = new ProductChoiceDelegate;
    productList_->setTileDelegate(productDelegate_);
    productList_->setSpacing(TileSpacing{0, 6, 0, 0});
    productList_->setFitToContents(true);
    productList_->rowModel()->setDisplayText([](const Row& product) { return product.text(QStringLiteral("name")); });
    // An empty search keeps every product.
    productList_->setFilter([this](const Row& product) { return productMatches(product, searchText_); });
    connect(productList_, &RecordListView::openRequested, this, &AddLineSheet::chooseProduct);
    productList_->openOnlyRowOnEnter(search_);
    layout->addWidget(productList_);

    unitsBox_ = new QWidget(this);
    auto* unitsLayout = new QVBoxLayout(unitsBox_);
    unitsLayout->setContentsMargins(0, 4, 0, 0);
    unitsLayout->setSpacing(8);
    unitsLayout->addWidget(shared::caption(QStringLiteral("SELECT UNIT"), unitsBox_));
    auto* chips = new QWidget(unitsBox_);
    chips->setObjectName(QStringLiteral("unitChips"));
    // Chips wrap onto new lines with 8 of spacing.
    unitChips_ = new FlowLayout(chips, 8);
    unitsLayout->addWidget(chips);
    layout->addWidget(unitsBox_);

    entryBox_ = new QFrame(this);
    entryBox_->setObjectName(QStringLiteral("lineEntry"));
    entryBox_->setProperty("card", true);
    auto* entry = new QVBoxLayout(entryBox_);
    entry->setContentsMargins(14, 14, 14, 14);
    entry->setSpacing(12);
    auto* fields = new QHBoxLayout;
    fields->setSpacing(12);
    quantity_ = new AmountField(entryBox_);
    quantity_->setObjectName(QStringLiteral("lineQuantity"));
    // The quantity starts at 1, so the figures show a single unit's cost as soon as a cost is
    // typed.
    quantity_->setTextByCode(QStringLiteral("1"));
    cost_ = new AmountField(entryBox_);
    cost_->setMoney(true);
    cost_->setObjectName(QStringLiteral("lineCost"));
    // The captions stay empty until `renderEntry` writes the unit's name into them.
    quantityCaption_ = shared::plainLabel({}, entryBox_);
    costCaption_ = shared::plainLabel({}, entryBox_);
    fields->addWidget(fieldColumn(QStringLiteral("Quantity"), quantityCaption_, quantity_), 1);
    fields->addWidget(fieldColumn(QStringLiteral("Cost Per Unit"), costCaption_, cost_), 1);
    entry->addLayout(fields);
    auto* figures = new QHBoxLayout;
    baseUnits_ = shared::plainLabel({}, entryBox_);
    baseUnits_->setObjectName(QStringLiteral("lineBaseUnits"));
    baseUnits_->setProperty("secondary", true);
    lineTotal_ = shared::plainLabel({}, entryBox_);
    lineTotal_->setObjectName(QStringLiteral("lineTotal"));
    lineTotal_->setFont(AppTheme::textFont(14, 700));
    lineTotal_->setProperty("tone", QStringLiteral("accent"));
    figures->addWidget(baseUnits_);
    figures->addStretch(1);
    figures->addWidget(lineTotal_);
    entry->addLayout(figures);
    layout->addWidget(entryBox_);

    addButton_ = new QPushButton(QStringLiteral("Add to Purchase"), this);
    addButton_->setObjectName(QStringLiteral("addToPurchase"));
    addButton_->setCursor(Qt::PointingHandCursor);
    connect(addButton_, &QPushButton::clicked, this, &AddLineSheet::addLine);
    submitOnEnter(this, addButton_);
    layout->addWidget(addButton_);

    // Products are read first, and `renderUnits` then hides the unit and entry boxes because
    // nothing is chosen yet.
    readProducts();
    renderUnits();
}

Sheet* openPurchaseLineSheet(QWidget* anchor, QString businessId, AddLineSheet::OnAdd onAdd)
{
    // The sheet widget is created without a parent and handed to `Sheet::open` with the two height
    // fractions.
    return Sheet::open(anchor, new AddLineSheet(std::move(businessId), std::move(onAdd)), {0.70, 0.90});
}

QString AddLineSheet::error() const
{
    return errorBox_->error();
}

QWidget* AddLineSheet::fieldColumn(const QString& label, QLabel* captionLabel, QWidget* field)
{
    // The caption label is created elsewhere and reparented into this column, so the caller keeps
    // a pointer to it for `renderEntry`.
    auto* column = new QWidget(entryBox_);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* title = shared::plainLabel(label, column);
    title->setProperty("inputLabel", true);
    // The buddy link lets the label's mnemonic move focus to the field.
    title->setBuddy(field);
    layout->addWidget(title);
    captionLabel->setParent(column);
    captionLabel->setProperty("muted", true);
    captionLabel->setFont(AppTheme::textFont(11));
    layout->addWidget(captionLabel);
    layout->addWidget(field);
    // The figures below follow the typing.
    connect(qobject_cast<AmountField*>(field), &QLineEdit::textChanged, this, &AddLineSheet::renderEntry);
    return column;
}

void AddLineSheet::readProducts()
{
    // If loading fails, `products_` keeps its earlier value (empty on the first read), and the
    // list still shows it under the error.
    try {
        products_ = loadProducts(businessId_);
    } catch (const std::exception& error) {
        showError(QString::fromUtf8(error.what()));
    }
    productList_->setRows(products_);
    renderProducts();
}

void AddLineSheet::loadUnits(const QString& productId)
{
    try {
        // A failed load clears the units, so chips of the previously chosen product do not linger.
        units_ = loadProductUnits(productId);
    } catch (const std::exception& error) {
        units_.clear();
        showError(QString::fromUtf8(error.what()));
    }
    // The unit is reset on every product change, so a unit of the old product can never be added
    // with the new one.
    unit_.reset();
    renderUnits();
}

void AddLineSheet::chooseProduct(const Row& product)
{
    // The product is stored before rendering, so the highlight and the units box follow it.
    product_ = product;
    renderProducts();
    loadUnits(product.text(QStringLiteral("id")));
}

void AddLineSheet::chooseUnit(const Row& unit)
{
    // Unusable units are ignored here too, even though their chips are already disabled.
    if (!isChoosableUnit(unit))
        return;
    unit_ = unit;
    renderUnits();
    // The quantity is what is typed next (the chips were just made anew).
    quantity_->setFocus(Qt::OtherFocusReason);
    quantity_->selectAll();
}

void AddLineSheet::showError(const QString& text)
{
    errorBox_->setError(text);
}

void AddLineSheet::renderProducts()
{
    // The cast holds because `productDelegate_` is always the `ProductChoiceDelegate` created in
    // the constructor.
    static_cast<ProductChoiceDelegate*>(productDelegate_)
        ->setChosen(product_ ? product_->text(QStringLiteral("id")) : QString());
    productList_->viewport()->update();
}

void AddLineSheet::renderUnits()
{
    // Chips are rebuilt from scratch each time, which discards the chip that had focus.
    unitChips_->clear();
    // A product with no units shows neither chips nor, since `unit_` stays empty, the entry box.
    unitsBox_->setVisible(product_ && !units_.isEmpty());
    const QString chosenId = unit_ ? unit_->text(QStringLiteral("id")) : QString();
    for (const Row& unit : units_) {
        const QString name = unit.text(QStringLiteral("unit_name"));
        auto* chip = new Chip(name + QLatin1Char('\n') + unitFactorText(unit));
        chip->setObjectName(QStringLiteral("Chip"));
        chip->setProperty("unitId", unit.text(QStringLiteral("id")));
        chip->setHighlighted(unit.text(QStringLiteral("id")) == chosenId);
        // A unit whose factor fails `isChoosableUnit` is still listed, but disabled and with the
        // reason in its tooltip.
        if (!isChoosableUnit(unit)) {
            chip->setEnabled(false);
            chip->setToolTip(shared::invalidFactorMessage(name));
        }
        // The unit is captured by value, so each chip keeps its own row after `units_` is
        // replaced.
        connect(chip, &Chip::clicked, this, [this, unit] { chooseUnit(unit); });
        unitChips_->addWidget(chip);
    }
    renderEntry();
}

void AddLineSheet::renderEntry()
{
    // The fields and the button appear only once a unit is chosen.
    const bool shown = unit_.has_value();
    entryBox_->setVisible(shown);
    addButton_->setVisible(shown);
    if (!shown)
        return;
    const QString unitName = unit_->text(QStringLiteral("unit_name"));
    quantityCaption_->setText(unitName);
    costCaption_->setText(QStringLiteral("Le / ") + unitName);
    // The figures come straight from the typed text; for example, quantity "3", cost "2.5" and
    // factor 12 give "Base units: 36.00" and a line total of 7.5 in money format.
    const LineFigures figures =
        lineFigures(quantity_->text(), cost_->text(), unit_->real(QStringLiteral("conversion_factor")));
    baseUnits_->setText(QStringLiteral("Base units: ") + figures.baseUnits);
    lineTotal_->setText(QStringLiteral("Line total: ") + figures.lineTotal);
}

void AddLineSheet::addLine()
{
    // Any earlier message is cleared first, so a successful add leaves no stale error.
    showError({});
    const Result<PurchaseLineItem> line = makeLine(product_, unit_, quantity_->text(), cost_->text());
    if (!line) {
        showError(line.errorText()); // empty: no product or unit chosen yet
        return;
    }
    // With no action given, the built line is simply dropped.
    if (onAdd_)
        onAdd_(line.value());
}

} // namespace twl
