/*
 * Builds the detail sheet for one purchase and runs its two actions. The constructor lays out the
 * supplier title, the reference line, the Edit and Void buttons, the purchase lines and the totals
 * block, then reads the lines once through loadItems. Edit closes the sheet and hands the purchase
 * id and the edit callback to a coroutine that does not depend on the sheet. Void asks for
 * confirmation, calls the repository, and reports through the void callback or a snack bar. The
 * voiding_ flag, set through setBusy, keeps the two actions from overlapping while a void is under
 * way.
 */
#include "screens/purchases/purchase_detail_sheet.h"

#include "core/repositories/purchase_repository.h"
#include "widgets/router/app_router.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "screens/purchases/purchases_ui.h"
#include "screens/purchases/purchases_logic.h"
#include "screens/shared/shared_ui.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/sheet.h"
#include "widgets/snack_bar.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace twl::log {
namespace {
// Warnings and above of this category show by default; lower levels stay off unless logging rules
// turn them on.
Q_LOGGING_CATEGORY(purchases, "twl.purchases", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl {

using namespace purchases;

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setProperty("divider", true);
    return line;
}

// One line of the purchase: product, quantity, unit, cost and batch, and the
// line total at the right.
QWidget* itemRow(const Row& item, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("purchaseItem"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = shared::nameLabel(item.text(QStringLiteral("product_name")), row);
    name->setFont(AppTheme::textFont(14, 600));
    texts->addWidget(name);
    auto* detail = shared::plainLabel(itemDetailText(item), row);
    detail->setObjectName(QStringLiteral("purchaseItemDetail"));
    detail->setProperty("secondary", true);
    detail->setFont(AppTheme::textFont(12));
    texts->addWidget(detail);
    layout->addLayout(texts, 1);
    // The texts column was added with stretch factor 1, so it takes the spare width and pushes the
    // line total to the right edge.
    layout->addWidget(figureLabel(formatMoney(item.real(QStringLiteral("line_total"))), 14, row));
    return row;
}

// One label and value of the totals block.
QWidget* totalsRow(const TotalsRow& total, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("totalsRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* label = shared::plainLabel(total.label, row);
    // Only the emphasised row (Total, as totalsRows builds it) is bold; the other rows are regular
    // weight and marked secondary.
    label->setFont(AppTheme::textFont(14, total.emphasised ? 700 : 400));
    if (!total.emphasised)
        label->setProperty("secondary", true);
    layout->addWidget(label);
    layout->addStretch(1);
    // The emphasised value gets size 18 here and is then given a bold 18 figure font below; the
    // other values keep size 14.
    QLabel* value = figureLabel(total.value, total.emphasised ? 18 : 14, row);
    value->setObjectName(QStringLiteral("totalsValue"));
    if (total.emphasised)
        value->setFont(AppTheme::figureFont(18, 700));
    // totalsRows sets the owed flag only on the Balance Owed row, so only that value gets the owed
    // tone.
    if (total.owed)
        value->setProperty("tone", QStringLiteral("owed"));
    layout->addWidget(value);
    return row;
}

// Opens the edit screen and, once it has closed (saved or not), runs the
// after-edit action. Runs on its own, so it catches everything.
QCoro::Task<> editAndReturn(QString purchaseId, std::function<void()> afterEdit)
{
    try {
        co_await AppRouter::current().push(QStringLiteral("/purchases/edit/") + purchaseId);
    } catch (const std::exception& error) {
        qCWarning(log::purchases).noquote() << "edit screen failed:" << error.what();
    }
    // Reached whether the push completed or threw, because the catch falls through, so the caller
    // hears that the edit screen closed in either case.
    if (afterEdit)
        afterEdit();
}

} // namespace

PurchaseDetailSheet::PurchaseDetailSheet(Row purchase, std::function<void()> onVoided,
                                         std::function<void()> onEditClosed, QWidget* parent)
    : QWidget(parent), purchase_(std::move(purchase)), onVoided_(std::move(onVoided)),
      onEditClosed_(std::move(onEditClosed))
{
    setObjectName(QStringLiteral("PurchaseDetailSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    QLabel* title = sheetTitle(purchase_.text(QStringLiteral("supplier_name")), this);
    title->setObjectName(QStringLiteral("detailSupplier"));
    layout->addWidget(title);
    auto* reference = shared::plainLabel(referenceLine(purchase_), this);
    reference->setObjectName(QStringLiteral("detailReference"));
    reference->setProperty("secondary", true);
    layout->addWidget(reference);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    edit_ = new QPushButton(QStringLiteral("Edit Purchase"), this);
    edit_->setObjectName(QStringLiteral("editPurchase"));
    Overlay::setMainAction(edit_);
    edit_->setProperty("kind", QStringLiteral("outlined"));
    edit_->setIcon(icons::icon(icons::edit, AppTheme::textSecondary, 18));
    edit_->setCursor(Qt::PointingHandCursor);
    connect(edit_, &QPushButton::clicked, this, &PurchaseDetailSheet::editPurchase);
    actions->addWidget(edit_, 1);
    void_ = new QPushButton(QStringLiteral("Void"), this);
    void_->setObjectName(QStringLiteral("voidPurchase"));
    void_->setProperty("kind", QStringLiteral("danger"));
    void_->setIcon(icons::icon(icons::block, QColor(Qt::black), 18));
    void_->setCursor(Qt::PointingHandCursor);
    // The lambda drops the task that confirmVoid returns; the coroutine carries on by itself after
    // the click.
    connect(void_, &QPushButton::clicked, this, [this] { confirmVoid(); });
    actions->addWidget(void_, 1);
    layout->addLayout(actions);

    layout->addWidget(divider(this));
    itemsError_ = new FormErrorBox(this);
    itemsError_->setObjectName(QStringLiteral("itemsError"));
    layout->addWidget(itemsError_);
    auto* items = new QWidget(this);
    items->setObjectName(QStringLiteral("purchaseItems"));
    itemList_ = new QVBoxLayout(items);
    itemList_->setContentsMargins(0, 0, 0, 0);
    itemList_->setSpacing(0);
    layout->addWidget(items);
    layout->addWidget(divider(this));
    // The totals come from the purchase row alone, so they still show when the lines cannot be
    // read.
    for (const TotalsRow& total : totalsRows(purchase_))
        layout->addWidget(totalsRow(total, this));

    // Called last, so that itemsError_ and itemList_ both exist when loadItems uses them.
    loadItems();
}

Sheet* openPurchaseDetail(QWidget* anchor, Row purchase, std::function<void()> onVoided,
                          std::function<void()> onEditClosed)
{
    return Sheet::open(anchor,
                       new PurchaseDetailSheet(std::move(purchase), std::move(onVoided), std::move(onEditClosed)),
                       {0.65, 0.95});
}

void PurchaseDetailSheet::loadItems()
{
    // A failed read says so where the lines would be: an empty list would
    // read as a purchase of nothing.
    try {
        items_ = loadPurchaseItems(purchase_.text(QStringLiteral("id")));
    } catch (const std::exception& error) {
        qCWarning(log::purchases).noquote() << "lines of a purchase could not be read:" << error.what();
        // Cleared so that the loop below adds no rows and items() reports none after a failed
        // read.
        items_.clear();
        itemsError_->setError(QStringLiteral("This purchase's items could not be read: ")
                              + QString::fromUtf8(error.what()));
    }
    // Each row is parented to the items container that itemList_ lays out.
    for (const Row& item : items_)
        itemList_->addWidget(itemRow(item, itemList_->parentWidget()));
}

void PurchaseDetailSheet::setBusy(bool busy)
{
    // editPurchase and confirmVoid both check voiding_, so each refuses to start while the other
    // action is busy.
    voiding_ = busy;
    edit_->setEnabled(!busy);
    void_->setEnabled(!busy);
    // The enclosing sheet is told as well when there is one; a widget shown outside a sheet skips
    // this step.
    if (Sheet* sheet = Sheet::of(this))
        sheet->setBusy(busy);
}

void PurchaseDetailSheet::editPurchase()
{
    if (voiding_)
        return;
    // The id and the callback are copied into locals before the sheet is closed, so nothing after
    // done() reads this widget's members.
    const QString purchaseId = purchase_.text(QStringLiteral("id"));
    std::function<void()> afterEdit = onEditClosed_;
    if (Sheet* sheet = Sheet::of(this))
        sheet->done();
    // editAndReturn takes both by value, and a coroutine keeps its by-value parameters in its own
    // frame, so the edit flow does not rely on this sheet still existing.
    editAndReturn(purchaseId, std::move(afterEdit));
}

QCoro::Task<> PurchaseDetailSheet::confirmVoid()
{
    if (voiding_)
        co_return;
    // Guards every step after an await, because the sheet may be destroyed while the dialog is
    // open; in that case nothing of this object is touched.
    QPointer<PurchaseDetailSheet> self(this);
    // Set busy before the dialog opens, so a second click on Void or Edit is ignored while the
    // question is showing.
    setBusy(true);
    std::optional<bool> answer;
    try {
        ConfirmText question{.title = QStringLiteral("Void Purchase"),
                             .message = QStringLiteral("This will reverse all stock additions and supplier balance "
                                                       "changes. Cannot be done if stock has already been sold."),
                             .confirmLabel = QStringLiteral("Void Purchase")};
        // If the dialog throws, answer stays empty, and the test below treats that like a refusal.
        answer = co_await confirmDialog(this, std::move(question));
    } catch (const std::exception& error) {
        qCWarning(log::purchases).noquote() << "void dialog failed:" << error.what();
    }
    if (!self)
        co_return;
    // A No (false) and no answer at all (empty) both end here and re-enable the buttons.
    if (answer != true) {
        setBusy(false);
        co_return;
    }
    const Result<QString> result = PurchaseRepository::instance().voidPurchase(purchase_.text(QStringLiteral("id")));
    // Checked again before any member is touched after the repository call.
    if (!self)
        co_return;
    setBusy(false);
    // On success the callback decides what follows (the list screen closes the sheet and rereads);
    // the sheet itself does nothing more.
    if (result) {
        if (onVoided_)
            onVoided_();
        co_return;
    }
    // On failure the sheet stays open with its buttons enabled and shows the repository's error
    // text.
    SnackBar::show(this, result.errorText(), SnackBar::Kind::Error);
}

} // namespace twl
