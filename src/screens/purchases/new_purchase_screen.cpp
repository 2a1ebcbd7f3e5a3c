#include "screens/purchases/new_purchase_screen.h"

#include "widgets/router/app_router.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "providers/suppliers_provider.h"
#include "screens/purchases/add_line_sheet.h"
#include "screens/purchases/purchases_ui.h"
#include "screens/purchases/purchases_logic.h"
#include "screens/purchases/supplier_picker.h"
#include "screens/shared/shared_logic.h"
#include "screens/shared/shared_ui.h"
#include "widgets/amount_field.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/sheet.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

namespace twl {

using namespace purchases;

namespace purchases {

// The purchase's supplier: a truck icon, the supplier's name or "Select
// Supplier", and a drop-down mark; drawn in the accent colour while none is
// chosen.
class SupplierChip : public QPushButton {
public:
    explicit SupplierChip(QWidget* parent) : QPushButton(parent)
    {
        setObjectName(QStringLiteral("supplierChip"));
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 0, 8, 0);
        layout->setSpacing(8);
        icon_ = shared::plainLabel({}, this);
        text_ = shared::plainLabel({}, this);
        drop_ = shared::plainLabel({}, this);
        for (QLabel* label : {icon_, text_, drop_}) {
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(label);
        }
        layout->setStretch(1, 1);
        setMinimumHeight(AppTheme::buttonMinHeight);
        setSupplier(std::nullopt);
    }

    void setSupplier(const std::optional<Row>& supplier)
    {
        const QColor ink = supplier ? AppTheme::text : AppTheme::primary;
        const QColor line = supplier ? AppTheme::border : AppTheme::primary;
        const QColor mark = supplier ? AppTheme::textSecondary : AppTheme::primary;
        text_->setText(supplier ? supplier->text(QStringLiteral("name")) : QStringLiteral("Select Supplier"));
        setTextColor(text_, ink);
        icon_->setPixmap(icons::icon(icons::localShipping, mark, 18).pixmap(18, 18));
        drop_->setPixmap(icons::icon(icons::arrowDropDown, mark, 20).pixmap(20, 20));
        setStyleSheet(QStringLiteral("QPushButton#supplierChip { background: %1; border: 1px solid %2;"
                                     " border-radius: 8px; padding: 0; }"
                                     "QPushButton#supplierChip:focus { border: 2px solid %3; }")
                          .arg(AppTheme::background.name(), line.name(), AppTheme::primary.name()));
    }

    QString label() const { return text_->text(); }

private:
    QLabel* icon_;
    QLabel* text_;
    QLabel* drop_;
};

} // namespace purchases

namespace {

// One labelled figure of a line card: the label above, the value below.
QWidget* figureCell(const QString& label, const QString& value, bool bold, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    auto* layout = new QVBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* caption = shared::plainLabel(label, cell);
    caption->setProperty("muted", true);
    caption->setFont(AppTheme::textFont(11));
    layout->addWidget(caption);
    QLabel* figure = figureLabel(value, 13, cell);
    if (bold)
        figure->setFont(AppTheme::figureFont(13, 700));
    layout->addWidget(figure);
    return cell;
}

QWidget* labelAndValue(const QString& label, QLabel* value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = shared::plainLabel(label, row);
    text->setFont(AppTheme::textFont(15, 600));
    layout->addWidget(text);
    layout->addStretch(1);
    value->setParent(row);
    layout->addWidget(value);
    return row;
}

template <typename Fn>
void closingSheet(const std::shared_ptr<QPointer<Sheet>>& sheet, Fn&& then)
{
    if (*sheet)
        (*sheet)->done();
    then();
}

} // namespace

NewPurchaseScreen::NewPurchaseScreen(std::optional<QString> purchaseId, QWidget* parent)
    : QWidget(parent), model_(std::move(purchaseId))
{
    setObjectName(QStringLiteral("NewPurchaseScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);

    auto* loading = new QWidget(pages_);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new Spinner(36, loading), 0, Qt::AlignCenter);
    pages_->addWidget(loading);

    auto* page = new QWidget(pages_);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bar_ = new TitleBar(model_.title(), page);
    bar_->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    layout->addWidget(bar_);
    layout->addWidget(_errorBanner());

    auto* scroll = new QScrollArea(page);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab stops at what it holds, not at its frame
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    // On a wide window the form keeps a readable width, centred.
    content->setMaximumWidth(kReadableWidth);
    scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(16, 16, 16, 16);
    body->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    reference_ = new QLineEdit(content);
    reference_->setObjectName(QStringLiteral("referenceField"));
    connect(reference_, &QLineEdit::textChanged, this, [this](const QString& text) { model_.setReference(text); });
    header->addWidget(labeledField(QStringLiteral("Reference No."), reference_, content), 1);
    auto* supplierColumn = new QVBoxLayout;
    supplierColumn->setSpacing(6);
    supplierColumn->addWidget(shared::caption(QStringLiteral("SUPPLIER"), content));
    supplier_ = new SupplierChip(content);
    connect(supplier_, &QPushButton::clicked, this, &NewPurchaseScreen::_selectSupplier);
    supplierColumn->addWidget(supplier_);
    header->addLayout(supplierColumn, 1);
    body->addLayout(header);

    auto* itemsHeader = new QHBoxLayout;
    itemsHeader->addWidget(shared::caption(QStringLiteral("ITEMS PURCHASED"), content));
    itemsHeader->addStretch(1);
    addItem_ = new QPushButton(QStringLiteral("Add Item"), content);
    addItem_->setObjectName(QStringLiteral("addItem"));
    addItem_->setProperty("kind", QStringLiteral("text"));
    addItem_->setIcon(icons::icon(icons::add, AppTheme::primary, 18));
    addItem_->setCursor(Qt::PointingHandCursor);
    connect(addItem_, &QPushButton::clicked, this, &NewPurchaseScreen::_addLine);
    itemsHeader->addWidget(addItem_);
    body->addLayout(itemsHeader);

    emptyBox_ = new QFrame(content);
    emptyBox_->setObjectName(QStringLiteral("noLines"));
    emptyBox_->setProperty("card", true);
    auto* emptyLayout = new QVBoxLayout(emptyBox_);
    emptyLayout->setContentsMargins(16, 28, 16, 28);
    auto* emptyText = shared::plainLabel(QStringLiteral("Tap Add Item to add products"), emptyBox_);
    emptyText->setProperty("muted", true);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText);
    body->addWidget(emptyBox_);

    auto* cards = new QWidget(content);
    cards->setObjectName(QStringLiteral("lineCards"));
    cards_ = new QVBoxLayout(cards);
    cards_->setContentsMargins(0, 0, 0, 0);
    cards_->setSpacing(8);
    body->addWidget(cards);

    totalCard_ = new QFrame(content);
    totalCard_->setProperty("card", true);
    auto* totalLayout = new QVBoxLayout(totalCard_);
    totalLayout->setContentsMargins(16, 12, 16, 12);
    totalCardValue_ = figureLabel({}, 16, totalCard_);
    totalCardValue_->setObjectName(QStringLiteral("linesTotal"));
    setTextColor(totalCardValue_, AppTheme::primary);
    totalLayout->addWidget(labelAndValue(QStringLiteral("Total"), totalCardValue_, totalCard_));
    body->addWidget(totalCard_);
    body->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    layout->addWidget(_bottomSection());
    pages_->addWidget(page);

    connect(&model_, &Notifier::changed, this, &NewPurchaseScreen::render);
    model_.start();
    reference_->setText(model_.reference());
    pay_->setTextByCode(model_.initialPaidText());
    render();
    // Keys start on the first action, not on the back arrow.
    focusWhenShown(this, addItem_);
}

QWidget* NewPurchaseScreen::_errorBanner()
{
    banner_ = new QFrame(this);
    banner_->setObjectName(QStringLiteral("errorBanner"));
    const QColor fill(kOwedColor.red(), kOwedColor.green(), kOwedColor.blue(), 30);
    banner_->setStyleSheet(QStringLiteral("#errorBanner { background: %1; }").arg(fill.name(QColor::HexArgb)));
    auto* layout = new QHBoxLayout(banner_);
    layout->setContentsMargins(16, 10, 8, 10);
    layout->setSpacing(10);
    layout->addWidget(icons::label(icons::errorOutline, kOwedColor, 20, banner_), 0, Qt::AlignTop);
    bannerText_ = shared::plainLabel({}, banner_);
    bannerText_->setObjectName(QStringLiteral("errorBannerText"));
    bannerText_->setWordWrap(true);
    setTextColor(bannerText_, kOwedColor);
    layout->addWidget(bannerText_, 1);
    auto* close = new QToolButton(banner_);
    close->setObjectName(QStringLiteral("closeError"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAutoRaise(true);
    close->setIcon(icons::icon(icons::close, kOwedColor, 18));
    connect(close, &QToolButton::clicked, this, [this] { model_.clearError(); });
    layout->addWidget(close, 0, Qt::AlignTop);
    banner_->hide();
    return banner_;
}

QWidget* NewPurchaseScreen::_bottomSection()
{
    bottom_ = new QFrame(this);
    bottom_->setObjectName(QStringLiteral("bottomSection"));
    bottom_->setStyleSheet(QStringLiteral("#bottomSection { background: %1; border-top: 1px solid %2; }")
                               .arg(AppTheme::surface.name(), AppTheme::border.name()));
    // The strip spans the window; its content keeps a readable width.
    auto* strip = new QHBoxLayout(bottom_);
    strip->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(bottom_);
    addReadable(strip, column);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(10);
    bottomTotal_ = figureLabel({}, 18, bottom_);
    bottomTotal_->setObjectName(QStringLiteral("bottomTotal"));
    bottomTotal_->setFont(AppTheme::figureFont(18, 700));
    layout->addWidget(labelAndValue(QStringLiteral("Total"), bottomTotal_, bottom_));

    proceed_ = new QPushButton(QStringLiteral("Proceed to Payment"), bottom_);
    proceed_->setObjectName(QStringLiteral("proceedToPayment"));
    proceed_->setCursor(Qt::PointingHandCursor);
    connect(proceed_, &QPushButton::clicked, this, [this] { model_.proceedToPayment(); });
    layout->addWidget(proceed_);

    payment_ = new QWidget(bottom_);
    auto* paymentLayout = new QVBoxLayout(payment_);
    paymentLayout->setContentsMargins(0, 0, 0, 0);
    paymentLayout->setSpacing(10);
    auto* line = new QFrame(payment_);
    line->setProperty("divider", true);
    paymentLayout->addWidget(line);
    auto* paid = new QHBoxLayout;
    auto* paidLabel = shared::plainLabel(QStringLiteral("Amount Paid"), payment_);
    paid->addWidget(paidLabel);
    pay_ = new AmountField(payment_);
    pay_->setMoney(true);
    pay_->setObjectName(QStringLiteral("amountPaid"));
    paidLabel->setBuddy(pay_);
    connect(pay_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setPaidText(text); });
    paid->addWidget(pay_, 1);
    full_ = new QPushButton(QStringLiteral("Full"), payment_);
    full_->setObjectName(QStringLiteral("payFull"));
    full_->setProperty("kind", QStringLiteral("text"));
    full_->setCursor(Qt::PointingHandCursor);
    connect(full_, &QPushButton::clicked, this, [this] {
        pay_->setTextByCode(model_.payFull());
        pay_->setCursorPosition(int(pay_->text().size()));
    });
    paid->addWidget(full_);
    paymentLayout->addLayout(paid);

    balanceValue_ = figureLabel({}, 14, payment_);
    balanceValue_->setObjectName(QStringLiteral("balanceToSupplier"));
    setTextColor(balanceValue_, kOwedColor);
    balanceRow_ = new QWidget(payment_);
    auto* balance = new QHBoxLayout(balanceRow_);
    balance->setContentsMargins(0, 0, 0, 0);
    auto* balanceLabel = shared::plainLabel(QStringLiteral("Balance to Supplier"), balanceRow_);
    setTextColor(balanceLabel, kOwedColor);
    balance->addWidget(balanceLabel);
    balance->addStretch(1);
    balanceValue_->setParent(balanceRow_);
    balance->addWidget(balanceValue_);
    paymentLayout->addWidget(balanceRow_);

    hint_ = shared::plainLabel({}, payment_);
    hint_->setObjectName(QStringLiteral("saveHint"));
    hint_->setWordWrap(true);
    hint_->setAlignment(Qt::AlignCenter);
    setTextColor(hint_, AppTheme::primary);
    paymentLayout->addWidget(hint_);

    save_ = new BusyButton(QStringLiteral("Save Purchase"), payment_);
    save_->setObjectName(QStringLiteral("savePurchase"));
    save_->setCursor(Qt::PointingHandCursor);
    connect(save_, &QPushButton::clicked, this, &NewPurchaseScreen::_save);
    submitOnEnter(payment_, save_);
    paymentLayout->addWidget(save_);
    layout->addWidget(payment_);
    return bottom_;
}

QWidget* NewPurchaseScreen::lineCard(int index, const PurchaseLineItem& line)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("lineCard"));
    card->setProperty("card", true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 10, 8, 10);
    layout->setSpacing(8);
    auto* top = new QHBoxLayout;
    auto* name = shared::plainLabel(line.productName, card);
    name->setObjectName(QStringLiteral("lineProduct"));
    name->setFont(AppTheme::textFont(15, 600));
    top->addWidget(name, 1);
    auto* remove = new QToolButton(card);
    remove->setObjectName(QStringLiteral("removeLine"));
    remove->setToolTip(QStringLiteral("Remove"));
    remove->setAutoRaise(true);
    remove->setIcon(icons::icon(icons::deleteIcon, kOwedColor, 20));
    remove->setEnabled(!model_.isSaving());
    connect(remove, &QToolButton::clicked, this, [this, index] { model_.removeLine(index); });
    top->addWidget(remove);
    layout->addLayout(top);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(12);
    figures->addWidget(figureCell(QStringLiteral("Unit"), line.unitName, false, card), 1);
    figures->addWidget(figureCell(QStringLiteral("Qty"), shortestPlain(line.qty), false, card), 1);
    figures->addWidget(figureCell(QStringLiteral("Cost"), formatMoney(line.costPerUnit), false, card), 1);
    figures->addWidget(figureCell(QStringLiteral("Total"), formatMoney(line.lineTotal()), true, card), 1);
    layout->addLayout(figures);
    auto* base = shared::plainLabel(lineBaseText(line), card);
    base->setObjectName(QStringLiteral("lineBase"));
    base->setProperty("muted", true);
    base->setFont(AppTheme::textFont(11));
    layout->addWidget(base);
    return card;
}

QPushButton* NewPurchaseScreen::supplierChip() const
{
    return supplier_;
}

QString NewPurchaseScreen::supplierChipText() const
{
    return supplier_->label();
}

QString NewPurchaseScreen::errorText() const
{
    return banner_->isHidden() ? QString() : bannerText_->text();
}

void NewPurchaseScreen::render()
{
    pages_->setCurrentIndex(model_.isLoading() ? 0 : 1);
    bar_->setTitle(model_.title());

    const std::optional<QString>& error = model_.error();
    bannerText_->setText(error.value_or(QString()));
    banner_->setVisible(error.has_value());

    supplier_->setSupplier(model_.supplier());
    const bool saving = model_.isSaving();
    supplier_->setEnabled(!saving);
    addItem_->setEnabled(!saving);

    const QList<PurchaseLineItem>& lines = model_.lines();
    clearLayout(cards_);
    for (int i = 0; i < lines.size(); ++i)
        cards_->addWidget(lineCard(i, lines[i]));
    emptyBox_->setVisible(lines.isEmpty());
    totalCard_->setVisible(!lines.isEmpty());
    const QString total = formatMoney(model_.total());
    totalCardValue_->setText(total);

    bottom_->setVisible(!lines.isEmpty());
    bottomTotal_->setText(total);
    const bool paymentStage = model_.isPaymentStage();
    proceed_->setVisible(!paymentStage);
    payment_->setVisible(paymentStage);
    if (paymentStage && !wasPaymentStage_) {
        // The amount paid is what is typed next.
        pay_->setFocus(Qt::OtherFocusReason);
        pay_->selectAll();
    }
    wasPaymentStage_ = paymentStage;
    full_->setEnabled(!saving);
    pay_->setEnabled(!saving);
    balanceRow_->setVisible(model_.showsBalanceRow());
    balanceValue_->setText(formatMoney(model_.total() - model_.paidAmount()));
    const QString hint = model_.saveHint();
    hint_->setText(hint);
    hint_->setVisible(!hint.isEmpty() && !model_.canSave() && !saving);
    save_->setBusy(saving);
    if (!saving) {
        save_->setText(model_.saveLabel());
        save_->setEnabled(model_.canSave());
    }
}

void NewPurchaseScreen::_addLine()
{
    QPointer<NewPurchaseScreen> self(this);
    auto sheet = std::make_shared<QPointer<Sheet>>();
    *sheet = AddLineSheet::open(this, shared::currentBusinessId(), [self, sheet](const PurchaseLineItem& line) {
        closingSheet(sheet, [&] {
            if (self)
                self->model_.addLine(line);
        });
    });
}

void NewPurchaseScreen::_selectSupplier()
{
    QPointer<NewPurchaseScreen> self(this);
    auto sheet = std::make_shared<QPointer<Sheet>>();
    *sheet = SupplierPicker::open(
        this, shared::currentBusinessId(),
        [self, sheet](const Row& supplier) {
            closingSheet(sheet, [&] {
                if (self)
                    self->model_.setSupplier(supplier);
            });
        },
        [self, sheet] {
            closingSheet(sheet, [&] {
                if (self)
                    self->_showAddSupplier();
            });
        });
}

void NewPurchaseScreen::_showAddSupplier()
{
    QPointer<NewPurchaseScreen> self(this);
    QuickAddSupplier::open(this, shared::currentBusinessId(), [self](const Row& supplier) {
        if (!self)
            throw std::runtime_error("the purchase screen has closed");
        self->model_.setSupplier(supplier);
    });
}

void NewPurchaseScreen::_save()
{
    QPointer<NewPurchaseScreen> self(this);
    const std::optional<Result<QString>> result = model_.save(shared::currentBusinessId());
    if (!self || !result || !*result)
        return;
    purchasesProvider().invalidate();
    suppliersProvider().invalidate();
    SnackBar::show(this, model_.isEdit() ? QStringLiteral("Purchase updated.") : QStringLiteral("Purchase saved."),
                   SnackBar::Kind::Success);
    AppRouter::current().back();
}

} // namespace twl
