/*
 * Builds the detail sheet for one row of the sales history and runs its two actions. The
 * constructor lays out the header, the edit and void buttons, the item lines read from the
 * database, and the totals taken from the row itself; `showProfit_`, set once from the session's
 * role, gates the buttons, the cost and profit figures, and both actions. Editing closes the sheet
 * and hands off to a detached coroutine that waits for the edit screen and then runs
 * `onEditClosed_`. Voiding waits on a reason dialog, calls `voidSaleWithAudit`, and then runs
 * `onVoided_` or shows the error in a snack bar, with `setBusy` locking the sheet while it runs.
 */
#include "screens/sales/sale_detail_sheet.h"

#include "widgets/router/app_router.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "screens/sales/sales_logic.h"
#include "screens/sales/sales_ui.h"
#include "screens/shared/money_logic.h"
#include "screens/shared/shared_ui.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/layout_builder.h"
#include "widgets/pill.h"
#include "widgets/sheet.h"
#include "widgets/snack_bar.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <memory>

namespace twl {

using namespace sales;

namespace {

// Opens the edit screen over the history and runs `after` once it has
// closed, saved or not. Runs on its own: the sheet that started it is gone.
QCoro::Task<> editThenRefresh(QString saleId, std::function<void()> after)
{
    // The id and the callback are by-value parameters, so they live in the coroutine frame; the
    // awaited push resumes only when the edit screen closes, after the sheet is gone.
    co_await AppRouter::current().push(QStringLiteral("/sales/edit/") + saleId);
    if (after)
        after();
}

QString customerOf(const Row& sale)
{
    const QString name = sale.text("customer_name");
    // An empty customer name shows as "Walk-in", the same label the history query gives a sale
    // without a customer row.
    return name.isEmpty() ? QStringLiteral("Walk-in") : name;
}

} // namespace

SaleDetailSheet::SaleDetailSheet(Row sale, QWidget* parent) : QWidget(parent), sale_(std::move(sale))
{
    setObjectName(QStringLiteral("SaleDetailSheet"));
    // The role is read once here, and the same flag decides the buttons and the figures.
    // `editSale` and `confirmVoid` test it again, so calling them directly does nothing for other
    // roles.
    showProfit_ = canManageSales(sessionProvider().value());

    auto* title = new QLabel(QStringLiteral("Sale Detail"), this);
    title->setProperty("title", true);
    title->setFont(AppTheme::titleFont(20));
    auto* date = new QLabel(formatDate(parseDate(sale_.text("sale_date"))), this);
    date->setObjectName(QStringLiteral("saleDetailDate"));
    date->setProperty("secondary", true);

    QLabel* customer = shared::nameLabel(QStringLiteral("Customer: ") + customerOf(sale_), this);
    customer->setObjectName(QStringLiteral("saleDetailCustomer"));
    customer->setProperty("secondary", true);
    QVBoxLayout* body = layout::column(this, {.margins = layout::sheet, .spacing = space::medium},
                                       {layout::row({}, {title, layout::stretch(), date}), customer});

    if (showProfit_) {
        edit_ = new QPushButton(icons::icon(icons::edit, AppTheme::primary, 18), QStringLiteral("Edit Sale"), this);
        edit_->setObjectName(QStringLiteral("editSale"));
        edit_->setProperty("kind", QStringLiteral("outlined"));
        connect(edit_, &QPushButton::clicked, this, &SaleDetailSheet::editSale);
        void_ = new QPushButton(icons::icon(icons::cancel, AppTheme::text, 18), QStringLiteral("Void Sale"), this);
        void_->setObjectName(QStringLiteral("voidSale"));
        void_->setProperty("kind", QStringLiteral("danger"));
        connect(void_, &QPushButton::clicked, this, [this] { confirmVoid(); });
        body->addLayout(layout::row({.spacing = space::medium}, {{edit_, 1}, {void_, 1}}));
    }

    QWidget* linesTop = divider(this);
    lines_ = new QWidget(this);
    lines_->setObjectName(QStringLiteral("saleDetailLines"));
    layout::column(lines_, {.margins = layout::flush, .spacing = space::medium}, {});
    // A failed read says so where the lines would be: an empty list would
    // read as a sale of nothing. The totals come from the history's row.
    auto* itemsError = new FormErrorBox(this);
    itemsError->setObjectName(QStringLiteral("itemsError"));
    layout::add(body, {linesTop, lines_, itemsError});
    try {
        // If the query throws, no rows are added and the box below explains why; the totals
        // further down do not depend on these lines.
        for (const Row& item : loadSaleItems(sale_.text("id")))
            addItemRow(item);
    } catch (const std::exception& error) {
        itemsError->setError(QStringLiteral("This sale's items could not be read: ") + QString::fromUtf8(error.what()));
    }

    QWidget* totalsTop = divider(this);
    totalsBox_ = new QWidget(this);
    totalsBox_->setObjectName(QStringLiteral("saleDetailTotals"));
    QVBoxLayout* totals = layout::column(totalsBox_, {.margins = layout::flush, .spacing = 6}, {});
    layout::add(body, {totalsTop, totalsBox_});
    // These figures come from the history row's sums over live lines, not from the lines drawn
    // above.
    const double revenue = sale_.real("revenue");
    const double profit = sale_.real("gross_profit");
    addTotal(QStringLiteral("Revenue"), formatMoney(revenue));
    if (showProfit_) {
        // Cost is recovered as revenue minus profit, since gross_profit is revenue minus cogs. For
        // example, revenue 100 and profit 30 show Cost of Goods 70, Gross Profit 30 and Margin
        // 30%.
        addTotal(QStringLiteral("Cost of Goods"), formatMoney(revenue - profit));
        addTotal(QStringLiteral("Gross Profit"), formatMoney(profit), false, signColor(profit));
        addTotal(QStringLiteral("Margin"), shared::percentText(shared::marginPercent(profit, revenue)), false, kGold);
    }
    // A divider separates the profit breakdown from the payment figures; the payment figures are
    // shown to every role.
    totals->addWidget(divider(totalsBox_));
    addTotal(QStringLiteral("Total"), formatMoney(sale_.real("total_amount")), true);
    addTotal(QStringLiteral("Paid"), formatMoney(sale_.real("amount_paid")));
    // Balance Due appears only when the unpaid part counts as owed. For example, total 120 and
    // paid 100 show a balance of 20 in amber.
    if (isOwed(sale_))
        addTotal(QStringLiteral("Balance Due"), formatMoney(unpaidOf(sale_)), false, kAmber);
    body->addStretch(1);
}

void SaleDetailSheet::addItemRow(const Row& item)
{
    auto* row = new QFrame(lines_);
    row->setObjectName(QStringLiteral("saleItemRow"));
    auto* name = shared::nameLabel(item.text("product_name"), row);
    name->setFont(AppTheme::textFont(14, 600));
    auto* quantity = new QLabel(saleItemQuantityText(item), row);
    quantity->setObjectName(QStringLiteral("saleItemQuantity"));
    quantity->setProperty("secondary", true);
    auto* batch = new QLabel(QStringLiteral("Batch: ") + item.text("batch_number"), row);
    batch->setProperty("muted", true);
    batch->setFont(AppTheme::textFont(11));
    auto* badges = layout::row(
        {.spacing = 6},
        {new Pill(QStringLiteral("Revenue: ") + formatMoney(item.real("line_revenue")), AppTheme::textSecondary, row)});
    if (showProfit_) {
        const double profit = item.real("line_profit");
        badges->addWidget(new Pill(QStringLiteral("Profit: ") + formatMoney(profit), signColor(profit), row));
    }
    badges->addStretch(1);
    auto* money = new QLabel(formatMoney(item.real("line_revenue")), row);
    money->setFont(AppTheme::figureFont(14, 600));
    layout::row(row, {.margins = layout::flush},
                {{layout::column({.spacing = 3}, {name, quantity, batch, badges}), 1}, {money, 0, Qt::AlignTop}});
    lines_->layout()->addWidget(row);
}

// Each total is a caption, a stretch and a figure. The emphasised Total row is larger and bolder,
// and the default invalid colour keeps the theme's text colour.
void SaleDetailSheet::addTotal(const QString& label, const QString& value, bool emphasised, const QColor& color)
{
    auto* caption = new QLabel(label, totalsBox_);
    caption->setFont(AppTheme::textFont(emphasised ? 16 : 13, emphasised ? 700 : 400));
    if (!emphasised)
        caption->setProperty("secondary", true);
    auto* figure = new QLabel(value, totalsBox_);
    figure->setFont(AppTheme::figureFont(emphasised ? 18 : 14, emphasised ? 700 : 500));
    if (color.isValid())
        setTextColor(figure, color);
    // This cast relies on the column layout that the constructor gave `totalsBox_`, so totals can
    // only be added after that layout exists.
    static_cast<QBoxLayout*>(totalsBox_->layout())->addLayout(layout::row({}, {caption, layout::stretch(), figure}));
}

void SaleDetailSheet::setBusy(bool busy)
{
    if (edit_)
        edit_->setEnabled(!busy);
    if (void_)
        void_->setEnabled(!busy);
    // `Sheet::of` finds no sheet when the widget is shown outside one; only the buttons are then
    // locked.
    if (Sheet* sheet = Sheet::of(this))
        sheet->setBusy(busy);
}

void SaleDetailSheet::editSale()
{
    if (!showProfit_)
        return;
    const QString saleId = sale_.text("id");
    // The callback and the id are copied out before `done()`, so nothing of this widget is read
    // once the sheet has been told to close.
    std::function<void()> after = onEditClosed_;
    if (Sheet* sheet = Sheet::of(this))
        sheet->done();
    editThenRefresh(saleId, std::move(after));
}

QCoro::Task<> SaleDetailSheet::confirmVoid()
{
    if (!showProfit_)
        co_return;
    // The sheet can be destroyed while the dialog is open, so each resumption checks `self` before
    // touching members.
    QPointer<SaleDetailSheet> self(this);
    setBusy(true);

    auto* body = new QWidget;
    auto* text = new QLabel(QStringLiteral("This will reverse all stock deductions. Please provide a reason."), body);
    text->setWordWrap(true);
    text->setProperty("secondary", true);
    auto* field = new QLineEdit(body);
    field->setObjectName(QStringLiteral("voidReason"));
    field->setPlaceholderText(QStringLiteral("e.g. Wrong item, Customer cancelled"));
    layout::column(body, {.margins = layout::flush, .spacing = space::large},
                   {text, labeledField(QStringLiteral("Reason for voiding *"), field, body)});

    DialogPanel* dialog = DialogPanel::open(this, QStringLiteral("Void Sale"), body);
    dialog->setObjectName(QStringLiteral("VoidSaleDialog"));
    setTextColor(dialog->titleLabel(), AppTheme::error);
    dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("text"), false);
    QPushButton* confirm = dialog->addButton(QStringLiteral("Void Sale"), QStringLiteral("danger"), true);
    // Confirm starts disabled and is enabled only while the trimmed reason is non-empty.
    confirm->setEnabled(false);
    // The reason is kept here: the field goes with the dialog when it closes.
    auto reason = std::make_shared<QString>();
    QObject::connect(field, &QLineEdit::textChanged, confirm, [confirm, reason](const QString& typed) {
        *reason = typed.trimmed();
        confirm->setEnabled(!reason->isEmpty());
    });
    // A reason of blanks, or Enter without one, is answered under the field
    // (after the edit itself has cleared what it said before).
    const auto refuse = [field] { setFieldError(field, QStringLiteral("A reason is required to void a sale.")); };
    QObject::connect(
        field, &QLineEdit::textEdited, field,
        [refuse, reason](const QString& typed) {
            // The field has text but the trimmed reason is empty, so the field holds only blanks.
            if (!typed.isEmpty() && reason->isEmpty())
                refuse();
        },
        Qt::QueuedConnection);
    QObject::connect(field, &QLineEdit::returnPressed, field, [refuse, reason] {
        if (reason->isEmpty())
            refuse();
    });
    field->setFocus();

    const QVariant answer = co_await Overlay::waitClosed(dialog);
    if (!self)
        co_return;
    // Cancel, or any close other than the confirm answer, unlocks the sheet and leaves the sale
    // untouched; the reason is checked again here.
    if (answer != QVariant(true) || reason->isEmpty()) {
        setBusy(false);
        co_return;
    }

    // `voidSaleWithAudit` repeats the trim and role checks itself, so this call is refused rather
    // than written when either fails.
    const Result<QString> result = voidSaleWithAudit(sale_, *reason, sessionProvider().value());
    if (!self)
        co_return;
    setBusy(false);
    // Busy is cleared before `onVoided_`, which may close the sheet; nothing of this widget is
    // used after that call.
    if (result) {
        if (onVoided_)
            onVoided_();
        co_return;
    }
    const QString message = result.errorText();
    // An error with empty text falls back to a generic message.
    SnackBar::show(this, message.isEmpty() ? QStringLiteral("Failed to void sale") : message, SnackBar::Kind::Error);
}

} // namespace twl
