#include "screens/sales/add_item_sheet.h"

#include "core/theme/app_theme.h"
#include "screens/sales/new_sale_logic.h"
#include "screens/sales/sales_ui.h"
#include "widgets/amount_field.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/pill.h"
#include "widgets/search_field.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace twl {

using namespace sales_ui;

namespace {

QString rgba(const QColor& color, int alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

QColor tagColor(const QString& tag)
{
    if (tag == QLatin1String("LOW"))
        return kGold;
    if (tag == QLatin1String("FIFO"))
        return kBlue;
    return kGreen;
}

// One batch of the list; a tap chooses it. Its tag and highlight follow the
// list as it is narrowed (`setState`); the rest is fixed.
class BatchRow : public TapFrame {
public:
    BatchRow(const Row& batch, std::function<void()> onTap, QWidget* parent)
        : TapFrame(std::move(onTap), parent)
    {
        setObjectName(QStringLiteral("BatchRow"));
        setProperty("batchId", batch.text("id"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 10, 10, 10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        name_ = new QLabel(batch.text("product_name"), this);
        name_->setFont(AppTheme::textFont(14, 700));
        texts->addWidget(name_);
        auto* detail = new QLabel(batchDetailText(batch), this);
        detail->setProperty("muted", true);
        detail->setFont(AppTheme::textFont(12));
        texts->addWidget(detail);
        layout->addLayout(texts, 1);

        auto* stock = new QVBoxLayout;
        stock->setSpacing(1);
        auto* qty = new QLabel(stockText(batch.real("current_qty_base_unit")), this);
        qty->setObjectName(QStringLiteral("batchStock"));
        qty->setFont(AppTheme::figureFont(15, 600));
        qty->setAlignment(Qt::AlignCenter);
        stock->addWidget(qty);
        auto* unit = new QLabel(batch.text("base_unit_name"), this);
        unit->setProperty("muted", true);
        unit->setFont(AppTheme::textFont(11));
        unit->setAlignment(Qt::AlignCenter);
        stock->addWidget(unit);
        badge_ = new Pill(QString(), kGreen, this);
        badge_->setProperty("batchTag", true);
        stock->addWidget(badge_, 0, Qt::AlignCenter);
        layout->addLayout(stock);
    }

    void setState(const QString& tag, bool chosen)
    {
        if (tag == tag_ && chosen == chosen_)
            return;
        tag_ = tag;
        chosen_ = chosen;
        const QString border = chosen ? kGold.name() : tag == QLatin1String("LOW") ? rgba(kGold, 90) : AppTheme::border.name();
        setStyleSheet(QStringLiteral("#BatchRow { background: %1; border: 1px solid %2; border-radius: 10px; }")
                          .arg(chosen ? rgba(kGold, 30) : AppTheme::surface.name(), border));
        setTextColor(name_, chosen ? kGold : AppTheme::text);
        badge_->setText(tag);
        badge_->setColor(tagColor(tag));
    }

private:
    QLabel* name_;
    Pill* badge_;
    QString tag_;
    bool chosen_ = false;
};

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

QLabel* inputLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setProperty("inputLabel", true);
    return label;
}

} // namespace

AddItemSheet::AddItemSheet(QString businessId, Available available, OnAdd onAdd, QWidget* parent)
    : QWidget(parent), businessId_(std::move(businessId)), available_(std::move(available)), onAdd_(std::move(onAdd))
{
    setObjectName(QStringLiteral("AddItemSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 4, 20, 20);
    layout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Select Product / Batch"), this);
    title->setProperty("title", true);
    title->setFont(AppTheme::titleFont(20));
    layout->addWidget(title);
    error_ = new FormErrorBox(this);
    layout->addWidget(error_);
    search_ = new SearchField(QStringLiteral("Search product or batch..."), this);
    search_->setObjectName(QStringLiteral("batchSearch"));
    connect(search_, &SearchField::searchChanged, this, [this] { renderBatches(); });
    layout->addWidget(search_);

    auto* list = new QWidget(this);
    batchList_ = new QVBoxLayout(list);
    batchList_->setContentsMargins(0, 0, 0, 0);
    batchList_->setSpacing(8);
    layout->addWidget(list);

    unitSection_ = new QWidget(this);
    auto* unitLayout = new QVBoxLayout(unitSection_);
    unitLayout->setContentsMargins(0, 4, 0, 0);
    unitLayout->setSpacing(8);
    auto* heading = new QLabel(QStringLiteral("SELECT UNIT"), unitSection_);
    heading->setProperty("muted", true);
    heading->setFont(AppTheme::textFont(11, 700));
    unitLayout->addWidget(heading);
    auto* grid = new QWidget(unitSection_);
    unitGrid_ = new QGridLayout(grid);
    unitGrid_->setContentsMargins(0, 0, 0, 0);
    unitGrid_->setSpacing(8);
    unitLayout->addWidget(grid);
    layout->addWidget(unitSection_);

    entry_ = new QWidget(this);
    auto* entryLayout = new QVBoxLayout(entry_);
    entryLayout->setContentsMargins(0, 4, 0, 0);
    entryLayout->setSpacing(8);
    auto* fields = new QHBoxLayout;
    fields->setSpacing(12);
    auto* qtyBox = new QVBoxLayout;
    qtyLabel_ = inputLabel(entry_);
    qtyBox->addWidget(qtyLabel_);
    qty_ = new AmountField(entry_);
    qty_->setObjectName(QStringLiteral("itemQty"));
    qty_->setTextByCode(QStringLiteral("1"));
    qtyBox->addWidget(qty_);
    fields->addLayout(qtyBox, 1);
    auto* priceBox = new QVBoxLayout;
    priceLabel_ = inputLabel(entry_);
    priceBox->addWidget(priceLabel_);
    price_ = new AmountField(entry_);
    price_->setObjectName(QStringLiteral("itemPrice"));
    price_->setTextByCode(QStringLiteral("0.00"));
    connect(price_, &QLineEdit::textChanged, this, [this] { renderEntry(); });
    priceBox->addWidget(price_);
    fields->addLayout(priceBox, 1);
    entryLayout->addLayout(fields);
    priceWarning_ = new QLabel(QStringLiteral("⚠ No default price set. Enter selling price."), entry_);
    priceWarning_->setObjectName(QStringLiteral("priceWarning"));
    priceWarning_->setFont(AppTheme::textFont(12));
    setTextColor(priceWarning_, kGold);
    entryLayout->addWidget(priceWarning_);
    add_ = new QPushButton(icons::icon(icons::shoppingCart, AppTheme::onPrimary, 18), QStringLiteral("Add to Cart"),
                           entry_);
    add_->setObjectName(QStringLiteral("addToCart"));
    connect(add_, &QPushButton::clicked, this, &AddItemSheet::_addToCart);
    submitOnEnter(this, add_);
    entryLayout->addWidget(add_);
    layout->addWidget(entry_);
    layout->addStretch(1);

    _loadBatches();
    renderBatches();
    renderUnits();
    renderEntry();
}

void AddItemSheet::_loadBatches()
{
    try {
        batches_ = loadSellableBatches(businessId_);
    } catch (const std::exception& failure) {
        batches_.clear();
        error_->setError(QString::fromUtf8(failure.what()));
    }
}

void AddItemSheet::_loadUnits(const QString& productId)
{
    try {
        units_ = loadSaleUnits(productId);
    } catch (const std::exception& failure) {
        units_.clear();
        error_->setError(QString::fromUtf8(failure.what()));
    }
    unit_.reset();
}

void AddItemSheet::renderBatches()
{
    // Rows are made once per batch and kept in the list's order; the search
    // hides the ones that do not match.
    shown_ = filterBatches(batches_, search_->text());
    QHash<QString, int> shownAt;
    for (int i = 0; i < shown_.size(); ++i)
        shownAt.insert(shown_[i].text("id"), i);
    if (rows_.isEmpty()) {
        for (const Row& batch : batches_) {
            const QString id = batch.text("id");
            auto* row = new BatchRow(batch, [this, id] { chooseBatch(id); }, this);
            row->hide();
            batchList_->addWidget(row);
            rows_.insert(id, row);
        }
    }
    for (const Row& batch : batches_) {
        const QString id = batch.text("id");
        auto* row = static_cast<BatchRow*>(rows_.value(id));
        const auto at = shownAt.constFind(id);
        const bool visible = at != shownAt.cend();
        if (visible)
            row->setState(batchTag(batch.real("current_qty_base_unit"), *at), batch_ && batch_->text("id") == id);
        if (row->isHidden() == visible)
            row->setVisible(visible);
    }
}

QStringList AddItemSheet::tags() const
{
    QStringList out;
    for (int i = 0; i < shown_.size(); ++i)
        out.append(batchTag(shown_[i].real("current_qty_base_unit"), i));
    return out;
}

void AddItemSheet::chooseBatch(const QString& batchId)
{
    for (const Row& batch : batches_) {
        if (batch.text("id") == batchId) {
            batch_ = batch;
            _loadUnits(batch.text("prod_id"));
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
    unitSection_->setVisible(batch_ && !units_.isEmpty());
    constexpr int kColumns = 3;
    for (int i = 0; i < units_.size(); ++i) {
        const Row& unit = units_[i];
        const QString id = unit.text("id");
        auto* chip = new Chip(unit.text("unit_name") + QLatin1Char('\n') + unitChipDetail(unit), 0, this);
        chip->setProperty("unitId", id);
        chip->setHighlighted(unit_ && unit_->text("id") == id);
        connect(chip, &Chip::clicked, this, [this, id] { chooseUnit(id); });
        unitGrid_->addWidget(chip, i / kColumns, i % kColumns);
    }
}

void AddItemSheet::chooseUnit(const QString& unitId)
{
    for (const Row& unit : units_) {
        if (unit.text("id") == unitId) {
            unit_ = unit;
            price_->setTextByCode(unitPriceText(unit));
            break;
        }
    }
    renderUnits();
    renderEntry();
    // The quantity is what is typed next.
    if (unit_) {
        qty_->setFocus(Qt::OtherFocusReason);
        qty_->selectAll();
    }
}

void AddItemSheet::renderEntry()
{
    entry_->setVisible(unit_.has_value());
    if (!unit_)
        return;
    const QString unitName = unit_->text("unit_name");
    qtyLabel_->setText(QStringLiteral("Qty (") + unitName + QLatin1Char(')'));
    priceLabel_->setText(QStringLiteral("Price / ") + unitName);
    const bool missing = isPriceMissing(price_->text());
    price_->setPlaceholderText(price_->text() == QLatin1String("0.00") ? QStringLiteral("Enter price") : QString());
    priceWarning_->setVisible(missing);
}

QString AddItemSheet::error() const
{
    return error_->error();
}

bool AddItemSheet::showsPriceWarning() const
{
    return priceWarning_->isVisibleTo(this);
}

void AddItemSheet::_addToCart()
{
    error_->clear();
    if (!batch_ || !unit_)
        return;
    const double stock = batch_->real("current_qty_base_unit");
    const double available = available_ ? available_(batch_->text("id"), stock) : stock;
    const NewLineCheck check = checkNewLine(*batch_, *unit_, qty_->text(), price_->text(), available);
    if (!check.line) {
        error_->setError(check.error);
        return;
    }
    if (onAdd_)
        onAdd_(*check.line);
}

} // namespace twl
