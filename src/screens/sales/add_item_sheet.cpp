/*
 * Provides the sheet a sale uses to add a line: pick a batch from a searchable list, pick one of
 * its product's units, then enter quantity and price. AddItemSheet keeps the batches, the units
 * and the chosen batch and unit. Each choice reloads what depends on it and then calls the render
 * methods, which show or hide the unit grid and the entry and repaint the list. BatchTileDelegate
 * paints the batch list and marks the tile whose id it was last given. openAddItemSheet wraps the
 * content in a Sheet and closes it once a line has been added.
 */
#include "screens/sales/add_item_sheet.h"

#include "widgets/theme/app_theme.h"
#include "screens/sales/new_sale_logic.h"
#include "screens/sales/sales_ui.h"
#include "widgets/amount_field.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/layout_builder.h"
#include "widgets/list_page.h"
#include "widgets/pill.h"
#include "widgets/search_field.h"
#include "widgets/sheet.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <memory>

namespace twl {

using namespace sales;

namespace {

// LOW is gold, FIFO blue, any other tag green.
QColor tagColor(const QString& tag)
{
    if (tag == QLatin1String("LOW"))
        return kGold;
    if (tag == QLatin1String("FIFO"))
        return kBlue;
    return kGreen;
}

// One batch of the list: product and batch on the left, the stock, its unit
// and the batch's tag on the right; a tap chooses it. The tag follows the
// tile's place among the batches shown ("FIFO" for the first).
class BatchTileDelegate : public RecordTileDelegate {
public:
    using RecordTileDelegate::RecordTileDelegate;

    // An empty id marks no tile as chosen.
    void setChosen(const QString& batchId) { chosen_ = batchId; }

    // Every tile has the same height whatever its row or width: the stock column plus 10 px above
    // and below.
    int tileHeight(const Row&, int) const override { return 10 + stockHeight() + 10; }

    void paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const override
    {
        const QString id = row.text("id");
        const bool chosen = !chosen_.isEmpty() && id == chosen_;
        const double stock = row.real("current_qty_base_unit");
        // The tag depends on the stock and on the tile's position among the rows shown, so a
        // filter can change a tile's tag.
        const QString tag = batchTag(stock, state.position);
        // Chosen wins over the keyboard's current tile, which wins over a LOW tag; the rest take
        // the theme border.
        const QColor border = chosen      ? kGold
            : state.current               ? AppTheme::withAlpha(kGold, 160)
            : tag == QLatin1String("LOW") ? AppTheme::withAlpha(kGold, 90)
                                          : AppTheme::border;
        QColor fill = chosen ? AppTheme::withAlpha(kGold, 30) : AppTheme::surface;
        // Hover lightens only an unchosen tile, so the chosen tint stays as it is.
        if (state.hovered && !chosen)
            fill = fill.lighter(112);
        painter->setPen(QPen(border, 1));
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

        const QRect c = tile.adjusted(14, 10, -10, -10);
        const QSize pill = tiles::pillSize(tag);
        const QString figure = stockText(stock);
        // The right column is as wide as its widest piece (stock figure, unit name or tag pill)
        // and is centred vertically in the tile.
        const int right = std::max({pill.width(), tiles::textWidth(stockFont(), figure),
                                    tiles::textWidth(unitFont(), row.text("base_unit_name"))});
        const QRect column(c.right() - right + 1, c.center().y() - stockHeight() / 2, right, stockHeight());
        int y = column.top();
        // Stock figure, unit name and pill are stacked with 1 px gaps, the same sum stockHeight
        // gives.
        tiles::text(painter, QRect(column.left(), y, right, tiles::lineHeight(stockFont())), figure, stockFont(),
                    AppTheme::text, Qt::AlignCenter);
        y += tiles::lineHeight(stockFont()) + 1;
        tiles::text(painter, QRect(column.left(), y, right, tiles::lineHeight(unitFont())), row.text("base_unit_name"),
                    unitFont(), AppTheme::textMuted, Qt::AlignCenter);
        y += tiles::lineHeight(unitFont()) + 1;
        tiles::pill(painter, QRect(column.left() + (right - pill.width()) / 2, y, pill.width(), pill.height()), tag,
                    tagColor(tag));

        // The product and batch texts take the width from the tile's left edge to the column, less
        // a 12 px gap, and are centred as a two-line block.
        const int textsWidth = column.left() - 12 - c.left();
        const int textsHeight = tiles::lineHeight(nameFont()) + 3 + tiles::lineHeight(detailFont());
        const int top = c.center().y() - textsHeight / 2;
        tiles::text(painter, QRect(c.left(), top, textsWidth, tiles::lineHeight(nameFont())), row.text("product_name"),
                    nameFont(), chosen ? kGold : AppTheme::text);
        tiles::text(
            painter,
            QRect(c.left(), top + tiles::lineHeight(nameFont()) + 3, textsWidth, tiles::lineHeight(detailFont())),
            batchDetailText(row), detailFont(), AppTheme::textMuted);
    }

    QMap<QString, QString> texts(const Row& row) const override
    {
        return {{QStringLiteral("id"), row.text("id")},
                {QStringLiteral("name"), row.text("product_name")},
                {QStringLiteral("detail"), batchDetailText(row)},
                {QStringLiteral("stock"), stockText(row.real("current_qty_base_unit"))}};
    }

private:
    static const QFont& nameFont() { return tiles::font(14, 700); }
    static const QFont& detailFont() { return tiles::font(12); }
    // The stock is drawn in the text font, as the sheet has always shown it.
    static const QFont& stockFont() { return tiles::font(15, 600); }
    static const QFont& unitFont() { return tiles::font(11); }
    // The height of a LOW pill stands for every tag's pill; this sum sets tileHeight and places
    // the column in paintTile.
    static int stockHeight()
    {
        return tiles::lineHeight(stockFont()) + 1 + tiles::lineHeight(unitFont()) + 1
            + tiles::pillSize(QStringLiteral("LOW")).height();
    }

    QString chosen_;
};

void clearLayout(QLayout* layout)
{
    // Widgets are deleted later rather than at once: a unit chip's click handler reaches
    // renderUnits and this function, and deleting the chip at once would destroy it while its own
    // signal is running.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

QLabel* inputLabel(QWidget* parent)
{
    // The text is set later, in renderEntry, from the chosen unit's name.
    auto* label = new QLabel(parent);
    label->setProperty("inputLabel", true);
    return label;
}

// The sheet's content: the batches, the chosen batch's units, and the entry
// of the quantity and the price.
class AddItemSheet : public QWidget {
public:
    using OnAdd = std::function<void(const SaleLineItem&)>;

    AddItemSheet(AddItemAvailable available, OnAdd onAdd, QWidget* parent = nullptr);

private:
    void chooseBatch(const QString& batchId);
    void chooseUnit(const QString& unitId);
    void addToCart();
    void showBatches();
    void loadUnits(const QString& productId);
    void renderBatches();
    void renderUnits();
    void renderEntry();

    AddItemAvailable available_;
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

AddItemSheet::AddItemSheet(AddItemAvailable available, OnAdd onAdd, QWidget* parent)
    : QWidget(parent), available_(std::move(available)), onAdd_(std::move(onAdd))
{
    setObjectName(QStringLiteral("AddItemSheet"));
    auto* title = new QLabel(QStringLiteral("Select Product / Batch"), this);
    title->setProperty("title", true);
    title->setFont(AppTheme::titleFont(20));
    error_ = new FormErrorBox(this);
    search_ = new SearchField(QStringLiteral("Search product or batch..."), this);
    search_->setObjectName(QStringLiteral("batchSearch"));
    // Refiltering only hides non-matching rows; batches_ keeps them all.
    connect(search_, &SearchField::searchChanged, this, [this] {
        list_->refilter();
        renderBatches();
    });

    list_ = new RecordListView(this);
    list_->setObjectName(QStringLiteral("batchList"));
    delegate_ = new BatchTileDelegate;
    list_->setTileDelegate(delegate_);
    list_->setSpacing(TileSpacing{0, 8, 0, 0});
    list_->setFitToContents(true);
    list_->rowModel()->setDisplayText([](const Row& batch) { return batch.text("product_name"); });
    // Reads the field's text when filtering, so refilter after each change picks up the new
    // search.
    list_->setFilter([this](const Row& batch) { return batchMatches(batch, search_->text()); });
    connect(list_, &RecordListView::openRequested, this, [this](const Row& batch) { chooseBatch(batch.text("id")); });
    list_->openOnlyRowOnEnter(search_);

    unitSection_ = new QWidget(this);
    auto* heading = new QLabel(QStringLiteral("SELECT UNIT"), unitSection_);
    heading->setProperty("muted", true);
    heading->setFont(AppTheme::textFont(11, 700));
    auto* grid = new QWidget(unitSection_);
    unitGrid_ = new QGridLayout(grid);
    unitGrid_->setContentsMargins(layout::flush);
    unitGrid_->setSpacing(space::small);
    layout::column(unitSection_, {.margins = QMargins(0, 4, 0, 0), .spacing = space::small}, {heading, grid});

    entry_ = new QWidget(this);
    qtyLabel_ = inputLabel(entry_);
    qty_ = new AmountField(entry_);
    qty_->setObjectName(QStringLiteral("itemQty"));
    // Set by code: the quantity starts at 1 and the price at 0.00 until a unit fills the price in.
    qty_->setTextByCode(QStringLiteral("1"));
    priceLabel_ = inputLabel(entry_);
    price_ = new AmountField(entry_);
    price_->setMoney(true);
    price_->setObjectName(QStringLiteral("itemPrice"));
    price_->setTextByCode(QStringLiteral("0.00"));
    // Each price change re-checks the missing-price warning.
    connect(price_, &QLineEdit::textChanged, this, [this] { renderEntry(); });
    priceWarning_ = new QLabel(QStringLiteral("⚠ No default price set. Enter selling price."), entry_);
    priceWarning_->setObjectName(QStringLiteral("priceWarning"));
    priceWarning_->setFont(AppTheme::textFont(12));
    setTextColor(priceWarning_, kGold);
    add_ = new QPushButton(icons::icon(icons::shoppingCart, AppTheme::onPrimary, 18), QStringLiteral("Add to Cart"),
                           entry_);
    add_->setObjectName(QStringLiteral("addToCart"));
    connect(add_, &QPushButton::clicked, this, &AddItemSheet::addToCart);
    submitOnEnter(this, add_);
    QHBoxLayout* fields =
        layout::row({.spacing = space::large},
                    {{layout::column({}, {qtyLabel_, qty_}), 1}, {layout::column({}, {priceLabel_, price_}), 1}});
    layout::column(entry_, {.margins = QMargins(0, 4, 0, 0), .spacing = space::small}, {fields, priceWarning_, add_});
    layout::column(this, {.margins = layout::sheet, .spacing = space::large},
                   {title, error_, search_, list_, unitSection_, entry_, layout::stretch()});

    // The batches come from a reader; while they reload after a change the
    // sheet keeps showing the rows it has.
    AsyncProvider<Rows>& batches = sellableBatchesProvider();
    batches.showIn(this);
    // Every change of the provider re-reads the batches; the direct calls below show what is
    // already loaded and hide the unit and entry parts.
    connect(&batches, &Notifier::changed, this, &AddItemSheet::showBatches);
    showBatches();
    renderUnits();
    renderEntry();
}

void AddItemSheet::showBatches()
{
    const AsyncValue<Rows>& state = sellableBatchesProvider().state();
    // An error is shown, yet data the provider still holds is applied.
    if (state.hasError())
        error_->setError(state.errorText());
    // Without data the list keeps the rows it has.
    if (!state.hasData())
        return;
    batches_ = state.value();
    list_->setRows(batches_);
    // The chosen batch keeps its choice and takes its stock as read now.
    if (batch_) {
        const auto same = std::find_if(batches_.cbegin(), batches_.cend(),
                                       [this](const Row& batch) { return batch.text("id") == batch_->text("id"); });
        if (same != batches_.cend())
            batch_ = *same;
    }
    renderBatches();
}

void AddItemSheet::loadUnits(const QString& productId)
{
    try {
        units_ = loadSaleUnits(productId);
    } catch (const std::exception& failure) {
        // A failed load leaves no units, which hides the unit section, and shows why.
        units_.clear();
        error_->setError(QString::fromUtf8(failure.what()));
    }
    // Any earlier unit belonged to the previous choice and is dropped; choosing the same batch
    // again also clears the unit.
    unit_.reset();
}

void AddItemSheet::renderBatches()
{
    // The rows stay in the list; the search only filters them, and the
    // chosen batch and the tags are painted from the current state.
    static_cast<BatchTileDelegate*>(delegate_)->setChosen(batch_ ? batch_->text("id") : QString());
    // Only repaints; no rows are added or removed.
    list_->viewport()->update();
}

void AddItemSheet::chooseBatch(const QString& batchId)
{
    // An unknown id leaves the choice as it was, though everything is still rendered again.
    for (const Row& batch : batches_) {
        if (batch.text("id") == batchId) {
            batch_ = batch;
            loadUnits(batch.text("prod_id"));
            break;
        }
    }
    renderBatches();
    renderUnits();
    renderEntry();
}

void AddItemSheet::renderUnits()
{
    clearLayout(unitGrid_);
    // Shown only with a chosen batch that has units.
    unitSection_->setVisible(batch_ && !units_.isEmpty());
    constexpr int kColumns = 3;
    for (int i = 0; i < units_.size(); ++i) {
        const Row& unit = units_[i];
        const QString id = unit.text("id");
        auto* chip = new Chip(unit.text("unit_name") + QLatin1Char('\n') + unitChipDetail(unit), 0, this);
        chip->setProperty("unitId", id);
        chip->setHighlighted(unit_ && unit_->text("id") == id);
        connect(chip, &Chip::clicked, this, [this, id] { chooseUnit(id); });
        // Three chips per grid row: the fifth unit (i = 4) goes to row 1, column 1.
        unitGrid_->addWidget(chip, i / kColumns, i % kColumns);
    }
}

void AddItemSheet::chooseUnit(const QString& unitId)
{
    for (const Row& unit : units_) {
        if (unit.text("id") == unitId) {
            unit_ = unit;
            // The unit's price replaces whatever price was typed.
            price_->setTextByCode(unitPriceText(unit));
            break;
        }
    }
    renderUnits();
    renderEntry();
    // The quantity is what is typed next.
    if (unit_) {
        // Selecting the whole text lets the first keystroke replace the quantity.
        qty_->setFocus(Qt::OtherFocusReason);
        qty_->selectAll();
    }
}

void AddItemSheet::renderEntry()
{
    // The entry shows only once a unit is chosen.
    entry_->setVisible(unit_.has_value());
    if (!unit_)
        return;
    const QString unitName = unit_->text("unit_name");
    // With a unit named Box the labels read "Qty (Box)" and "Price / Box".
    qtyLabel_->setText(QStringLiteral("Qty (") + unitName + QLatin1Char(')'));
    priceLabel_->setText(QStringLiteral("Price / ") + unitName);
    const bool missing = isPriceMissing(price_->text());
    price_->setPlaceholderText(price_->text() == QLatin1String("0.00") ? QStringLiteral("Enter price") : QString());
    priceWarning_->setVisible(missing);
}

void AddItemSheet::addToCart()
{
    // An earlier error is cleared before each attempt; with no batch or no unit the click does
    // nothing.
    error_->clear();
    if (!batch_ || !unit_)
        return;
    const double stock = batch_->real("current_qty_base_unit");
    // Without an availability callback the batch's whole stock is available; otherwise the
    // callback decides from the batch id and that stock.
    const double available = available_ ? available_(batch_->text("id"), stock) : stock;
    // checkNewLine checks the typed quantity and price against the available amount and builds the
    // line; its error text is shown in the sheet.
    const Result<SaleLineItem> check = checkNewLine(*batch_, *unit_, qty_->text(), price_->text(), available);
    if (!check) {
        error_->setError(check.errorText());
        return;
    }
    // The sheet itself does not close here; the callback from openAddItemSheet does that.
    if (onAdd_)
        onAdd_(check.value());
}

} // namespace

Sheet* openAddItemSheet(QWidget* anchor, AddItemAvailable available, std::function<void(const SaleLineItem&)> onAdd)
{
    // The sheet is opened only after its content exists, so the content's callback shares a holder
    // filled in afterwards; the QPointer turns null if the sheet is destroyed, so done() is never
    // called on a deleted sheet.
    auto sheet = std::make_shared<QPointer<Sheet>>();
    auto* content = new AddItemSheet(std::move(available), [sheet, onAdd = std::move(onAdd)](const SaleLineItem& line) {
        if (onAdd)
            onAdd(line);
        if (*sheet)
            (*sheet)->done();
    });
    *sheet = Sheet::open(anchor, content, {0.75, 0.95});
    return *sheet;
}

} // namespace twl
