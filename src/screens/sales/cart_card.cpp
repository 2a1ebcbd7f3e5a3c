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

CartCard::CartCard(CartLine line, NewSaleModel* model, QWidget* parent)
    : QFrame(parent), line_(std::move(line)), model_(model)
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
    lowTag_ = new Pill(QString(), kGold, this);
    lowTag_->setProperty("lowTag", true);
    remove_ = new QToolButton(this);
    remove_->setObjectName(QStringLiteral("removeLine"));
    remove_->setToolTip(QStringLiteral("Remove"));
    remove_->setAutoRaise(true);
    remove_->setIcon(icons::icon(icons::deleteIcon, AppTheme::error, 20));
    connect(remove_, &QToolButton::clicked, this, [this] { model_->removeLine(line_); });
    QHBoxLayout* head = layout::row(
        {},
        {{layout::column({.spacing = space::tight},
                         {name, layout::row({.spacing = space::small}, {batch, lowTag_, layout::stretch()})}),
          1},
         {remove_, 0, Qt::AlignTop}});

    qty_ = new AmountField(this);
    qty_->setObjectName(QStringLiteral("cartQty"));
    qty_->setTextByCode(toFixed(line_->qty, 2));
    // The field shows what the line charges: a quantity that is not a number
    // above 0 is refused with a message, and the charged one comes back once
    // the field is left.
    connect(qty_, &QLineEdit::textEdited, this,
            [this](const QString& text) { qtyMessage_->setVisible(!model_->setLineQtyText(line_, text)); });
    connect(qty_, &QLineEdit::inputRejected, this, [this] { qtyMessage_->setVisible(true); });
    connect(qty_, &QLineEdit::editingFinished, this, [this] {
        const std::optional<double> typed = tryParseDecimal(qty_->text());
        if (!typed || std::abs(*typed - line_->qty) > kEpsilon)
            qty_->setTextByCode(toFixed(line_->qty, 2));
    });
    QWidget* qtyField = labeledField(QStringLiteral("Qty (%1)").arg(line_->unitName), qty_, this);
    price_ = new AmountField(this);
    price_->setMoney(true);
    price_->setObjectName(QStringLiteral("cartPrice"));
    price_->setTextByCode(toFixed(line_->sellingPrice, 2));
    connect(price_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setLinePriceText(line_, text); });
    QWidget* priceField = labeledField(QStringLiteral("Price / %1").arg(line_->unitName), price_, this);
    auto* totalCaption = new QLabel(QStringLiteral("LINE TOTAL"), this);
    totalCaption->setProperty("muted", true);
    totalCaption->setFont(AppTheme::textFont(10, 600));
    totalCaption->setAlignment(Qt::AlignRight);
    lineTotal_ = new QLabel(this);
    lineTotal_->setObjectName(QStringLiteral("cartLineTotal"));
    lineTotal_->setFont(AppTheme::figureFont(15, 600));
    lineTotal_->setAlignment(Qt::AlignRight);
    QHBoxLayout* fields = layout::row(
        {.spacing = space::medium},
        {{qtyField, 1}, {priceField, 1}, {layout::column({.spacing = space::tight}, {totalCaption, lineTotal_}), 1}});
    qtyMessage_ = new QLabel(QStringLiteral("Quantity must be a number greater than zero."), this);
    qtyMessage_->setObjectName(QStringLiteral("cartQtyMessage"));
    qtyMessage_->setProperty("tone", QStringLiteral("owed"));
    qtyMessage_->setFont(AppTheme::textFont(12));
    qtyMessage_->setVisible(false);

    profitStrip_ = new QWidget(this);
    layout::row(profitStrip_, {.margins = layout::flush, .spacing = 24},
                {figureCell(QStringLiteral("Cost"), &cost_, 13, profitStrip_),
                 figureCell(QStringLiteral("Profit"), &profit_, 13, profitStrip_),
                 figureCell(QStringLiteral("Margin"), &margin_, 13, profitStrip_), layout::stretch()});
    setTextColor(cost_, AppTheme::textSecondary);
    layout::column(this, {.margins = QMargins(16, 12, 12, 12), .spacing = space::medium},
                   {head, fields, qtyMessage_, profitStrip_});
    refresh(false);
}

void CartCard::refresh(bool showProfit)
{
    lineTotal_->setText(formatMoney(line_->lineTotal()));
    const bool low = isLowOnStock(*line_);
    lowTag_->setVisible(low);
    if (low)
        lowTag_->setText(lowStockTag(*line_));
    profitStrip_->setVisible(showProfit);
    if (!showProfit)
        return;
    cost_->setText(formatMoney(line_->lineCost()));
    profit_->setText(formatMoney(line_->lineProfit()));
    setTextColor(profit_, signColor(line_->lineProfit()));
    margin_->setText(shared::percentText(line_->margin()));
    setTextColor(margin_, line_->margin() >= 0 ? kGold : kRed);
}

} // namespace twl
