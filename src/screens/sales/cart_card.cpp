/*
 * Builds the card for one cart line and keeps it in step with that line, which it holds by shared
 * pointer. The quantity and price fields write through NewSaleModel's setters into the same line
 * object, so the model's totals see each accepted edit without any copy. The remove button asks
 * the model to drop the line. refresh() repaints the line total, the low-stock tag and the profit
 * strip from the line, but never rewrites field text, so what the cashier is typing stays put.
 */
#include "screens/sales/cart_card.h"

#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "screens/sales/sales_logic.h"
#include "screens/sales/sales_ui.h"
#include "screens/shared/money_logic.h"
#include "widgets/amount_field.h"
#include "widgets/elided_label.h"
#include "widgets/form.h"
#include "widgets/input_rules.h"
#include "widgets/layout_builder.h"
#include "widgets/icons.h"
#include "widgets/pill.h"

#include <QLabel>
#include <QToolButton>

#include <cmath>

namespace twl {

using namespace sales;

// The card's views that its refresh and its fields' handlers reach.
struct CartCard::Widgets {
    AmountField* qty = nullptr;
    // Shown while the typed quantity is refused, and hidden again by the next accepted edit.
    QLabel* qtyMessage = nullptr;
    AmountField* price = nullptr;
    QLabel* lineTotal = nullptr;
    QLabel* lowTag = nullptr;
    QToolButton* remove = nullptr;
    // Holds the cost, profit and margin cells. refresh() hides it when profit is not to be shown,
    // and fills the cells only while it is visible.
    QWidget* profitStrip = nullptr;
    QLabel* cost = nullptr;
    QLabel* profit = nullptr;
    QLabel* margin = nullptr;
};

CartCard::CartCard(CartLine line, NewSaleModel* model, QWidget* parent)
    : QFrame(parent), line_(std::move(line)), model_(model), w_(std::make_unique<Widgets>())
{
    setObjectName(QStringLiteral("CartCard"));
    layout::asCard(this);

    auto* name = new ElidedLabel(oneLine(line_->productName), this);
    name->setObjectName(QStringLiteral("cartCardProduct"));
    name->setFont(AppTheme::textFont(15, 700));
    auto* batch =
        new ElidedLabel(oneLine(QStringLiteral("Batch: %1 · %2").arg(line_->batchNumber, line_->unitName)), this);
    batch->setProperty("muted", true);
    batch->setFont(AppTheme::textFont(12));
    w_->lowTag = new Pill(QString(), kGold, this);
    w_->lowTag->setProperty("lowTag", true);
    w_->remove = new QToolButton(this);
    w_->remove->setObjectName(QStringLiteral("removeLine"));
    w_->remove->setToolTip(QStringLiteral("Remove"));
    w_->remove->setAutoRaise(true);
    w_->remove->setIcon(icons::icon(icons::deleteIcon, AppTheme::error, 20));
    // Removal goes through the model, which finds this line in its cart by pointer identity.
    connect(w_->remove, &QToolButton::clicked, this, [this] { model_->removeLine(line_); });
    QHBoxLayout* head = layout::row(
        {},
        {{layout::column({.spacing = space::tight},
                         {name, layout::row({.spacing = space::small}, {batch, w_->lowTag, layout::stretch()})}),
          1},
         {w_->remove, 0, Qt::AlignTop}});

    w_->qty = new AmountField(this);
    w_->qty->setObjectName(QStringLiteral("cartQty"));
    // The card opens on the line's quantity to two decimals, so 1.5 shows as 1.50. QLineEdit emits
    // textEdited only for user edits, so this text does not reach the model.
    w_->qty->setTextByCode(toFixed(line_->qty, 2));
    // The field shows what the line charges: a quantity that is not a number
    // above 0 is refused with a message, and the charged one comes back once
    // the field is left.
    connect(w_->qty, &QLineEdit::textEdited, this,
            [this](const QString& text) { w_->qtyMessage->setVisible(!model_->setLineQtyText(line_, text)); });
    // inputRejected fires when the field refuses a keystroke. The message is shown then too,
    // although the line itself did not change.
    connect(w_->qty, &QLineEdit::inputRejected, this, [this] { w_->qtyMessage->setVisible(true); });
    // On leaving the field, text that does not parse, or differs from the line by more than
    // kEpsilon, is replaced by the line's quantity. If the line holds 2 and the cashier left "0"
    // (refused), the field returns to 2.00. A typed "2.0" matches 2, so it is left as typed.
    connect(w_->qty, &QLineEdit::editingFinished, this, [this] {
        const std::optional<double> typed = tryParseDecimal(w_->qty->text());
        if (!typed || std::abs(*typed - line_->qty) > kEpsilon)
            w_->qty->setTextByCode(toFixed(line_->qty, 2));
    });
    QWidget* qtyField = labeledField(QStringLiteral("Qty (%1)").arg(line_->unitName), w_->qty, this);
    w_->price = new AmountField(this);
    w_->price->setMoney(true);
    w_->price->setObjectName(QStringLiteral("cartPrice"));
    w_->price->setTextByCode(toFixed(line_->sellingPrice, 2));
    // Price edits show no message. setLinePriceText accepts 0 but refuses negative, unparseable or
    // too-large text; in that case the line keeps its old price while the field shows what was
    // typed, and leaving the field does not restore it.
    connect(w_->price, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setLinePriceText(line_, text); });
    QWidget* priceField = labeledField(QStringLiteral("Price / %1").arg(line_->unitName), w_->price, this);
    auto* totalCaption = new QLabel(QStringLiteral("LINE TOTAL"), this);
    totalCaption->setProperty("muted", true);
    totalCaption->setFont(AppTheme::textFont(10, 600));
    totalCaption->setAlignment(Qt::AlignRight);
    w_->lineTotal = new QLabel(this);
    w_->lineTotal->setObjectName(QStringLiteral("cartLineTotal"));
    w_->lineTotal->setFont(AppTheme::figureFont(15, 600));
    w_->lineTotal->setAlignment(Qt::AlignRight);
    QHBoxLayout* fields = layout::row({.spacing = space::medium},
                                      {{qtyField, 1},
                                       {priceField, 1},
                                       {layout::column({.spacing = space::tight}, {totalCaption, w_->lineTotal}), 1}});
    w_->qtyMessage = new QLabel(QStringLiteral("Quantity must be a number greater than zero."), this);
    w_->qtyMessage->setObjectName(QStringLiteral("cartQtyMessage"));
    w_->qtyMessage->setProperty("tone", QStringLiteral("owed"));
    w_->qtyMessage->setFont(AppTheme::textFont(12));
    w_->qtyMessage->setVisible(false);

    w_->profitStrip = new QWidget(this);
    layout::row(w_->profitStrip, {.margins = layout::flush, .spacing = 24},
                {figureCell(QStringLiteral("Cost"), &w_->cost, 13, w_->profitStrip),
                 figureCell(QStringLiteral("Profit"), &w_->profit, 13, w_->profitStrip),
                 figureCell(QStringLiteral("Margin"), &w_->margin, 13, w_->profitStrip), layout::stretch()});
    setTextColor(w_->cost, AppTheme::textSecondary);
    layout::column(this, {.margins = QMargins(16, 12, 12, 12), .spacing = space::medium},
                   {head, fields, w_->qtyMessage, w_->profitStrip});
    // Fills the total and the low tag and starts with the profit strip hidden, until a later
    // refresh asks for it.
    refresh(false);
}

CartCard::~CartCard() = default;

void CartCard::refresh(bool showProfit)
{
    // Every figure is read from the shared line, so a refresh after any model change brings the
    // total up to date.
    w_->lineTotal->setText(formatMoney(line_->lineTotal()));
    // Low means the line takes more than 80% of the stock recorded when it was added (for example
    // 9 of 10 base units). The tag then shows that recorded stock in the line's unit.
    const bool low = isLowOnStock(*line_);
    w_->lowTag->setVisible(low);
    if (low)
        w_->lowTag->setText(lowStockTag(*line_));
    // While the strip is hidden, cost, profit and margin keep their last text and are not
    // recomputed.
    w_->profitStrip->setVisible(showProfit);
    if (!showProfit)
        return;
    w_->cost->setText(formatMoney(line_->lineCost()));
    w_->profit->setText(formatMoney(line_->lineProfit()));
    setTextColor(w_->profit, signColor(line_->lineProfit()));
    w_->margin->setText(shared::percentText(line_->margin()));
    // A margin of zero or above is gold and a negative one is red; profit takes its colour from
    // signColor by sign.
    setTextColor(w_->margin, line_->margin() >= 0 ? kGold : kRed);
}

} // namespace twl
