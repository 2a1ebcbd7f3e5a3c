#include "screens/sales/new_sale_screen.h"

#include "widgets/router/app_router.h"
#include "core/services/receipt_service.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "providers/customers_provider.h"
#include "screens/sales/add_item_sheet.h"
#include "screens/sales/cart_card.h"
#include "screens/sales/customer_picker.h"
#include "screens/sales/sales_logic.h"
#include "screens/sales/sales_ui.h"
#include "screens/shared/forms.h"
#include "widgets/amount_field.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/method_chooser.h"
#include "widgets/sheet.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/title_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace twl {

using namespace sales;

namespace {

QString businessIdOf(const std::optional<UserSession>& session)
{
    return session ? session->businessId.value_or(QString()) : QString();
}

QString tinted(const QColor& color, int alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

// A box tinted with `color`, with an icon and a text.
QFrame* noteBox(const QString& name, char16_t glyph, const QColor& color, QLabel** text, QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setObjectName(name);
    box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                           .arg(name, tinted(color, 30), tinted(color, 110)));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(12, 8, 8, 8);
    layout->setSpacing(10);
    layout->addWidget(icons::label(glyph, color, 18, box), 0, Qt::AlignTop);
    auto* label = new QLabel(box);
    label->setWordWrap(true);
    setTextColor(label, color);
    layout->addWidget(label, 1);
    *text = label;
    return box;
}

// The floating "Add Item" button, its gap to the bottom, and the band
// under the cart it floats in.
constexpr int kFabHeight = 48;
constexpr int kFabBottom = 16;
constexpr int kFabBand = kFabHeight + kFabBottom + 8;

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("secondary", true);
    label->setFont(AppTheme::textFont(13));
    return label;
}

// A field's label on the payment stage: the fields after it line up.
QLabel* fieldCaption(const QString& text, QWidget* parent)
{
    QLabel* label = caption(text, parent);
    label->setMinimumWidth(110);
    return label;
}

} // namespace

NewSaleScreen::NewSaleScreen(std::optional<QString> saleId, QWidget* parent)
    : QWidget(parent), model_(std::move(saleId))
{
    setObjectName(QStringLiteral("NewSaleScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);

    // While the sale to edit is read: a centred progress ring only.
    auto* loading = new QWidget(pages_);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new Spinner(36, loading), 0, Qt::AlignCenter);
    pages_->addWidget(loading);

    auto* page = new QWidget(pages_);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bar_ = new TitleBar(model_.isEdit() ? QStringLiteral("Edit Sale") : QStringLiteral("New Sale"), page);
    bar_->titleLabel()->setProperty("title", true);
    bar_->setLeading(icons::arrowBack, QStringLiteral("Back"), [this] { closeScreen(); });
    pnl_ = new QToolButton(bar_);
    pnl_->setObjectName(QStringLiteral("profitToggle"));
    pnl_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    pnl_->setAutoRaise(true);
    connect(pnl_, &QToolButton::clicked, this, [this] { model_.toggleProfit(); });
    bar_->addWidget(pnl_);
    layout->addWidget(bar_);

    auto* top = new QWidget(page);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(16, 12, 16, 8);
    topLayout->setSpacing(10);
    customerBar_ = new CustomerBar(&model_, top);
    connect(customerBar_, &CustomerBar::chooseRequested, this, &NewSaleScreen::_selectCustomer);
    topLayout->addWidget(customerBar_);
    reference_ = new QLineEdit(top);
    reference_->setObjectName(QStringLiteral("referenceField"));
    connect(reference_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setReference(text); });
    auto* referenceBox = new QVBoxLayout;
    referenceBox->setSpacing(2);
    referenceBox->addWidget(labeledField(QStringLiteral("Reference No."), reference_, top));
    auto* autoLabel = new QLabel(QStringLiteral("Auto-generated"), top);
    autoLabel->setProperty("muted", true);
    autoLabel->setFont(AppTheme::textFont(11));
    referenceBox->addWidget(autoLabel);
    topLayout->addLayout(referenceBox);
    topLayout->addWidget(_errorBanner());
    addReadable(layout, top);

    body_ = new QWidget(page);
    body_->installEventFilter(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    cartArea_ = new QStackedWidget(body_);
    emptyCart_ = new QWidget(cartArea_);
    emptyCart_->setObjectName(QStringLiteral("emptyCart"));
    auto* emptyLayout = new QVBoxLayout(emptyCart_);
    emptyLayout->addStretch(1);
    auto* cartIcon = icons::label(icons::shoppingCart, AppTheme::textMuted, 56, emptyCart_);
    emptyLayout->addWidget(cartIcon, 0, Qt::AlignHCenter);
    auto* emptyTitle = new QLabel(QStringLiteral("Cart is empty"), emptyCart_);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyTitle->setFont(AppTheme::textFont(16, 600));
    emptyLayout->addWidget(emptyTitle);
    auto* emptyHint = new QLabel(QStringLiteral("Tap + Add Item to begin"), emptyCart_);
    emptyHint->setAlignment(Qt::AlignCenter);
    emptyHint->setProperty("muted", true);
    emptyLayout->addWidget(emptyHint);
    emptyLayout->addStretch(2);
    cartArea_->addWidget(emptyCart_);

    auto* scroll = new QScrollArea(cartArea_);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab stops at what it holds, not at its frame
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    cartList_ = new QWidget;
    cartList_->setObjectName(QStringLiteral("cartList"));
    cardLayout_ = new QVBoxLayout(cartList_);
    cardLayout_->setContentsMargins(16, 4, 16, 16);
    cardLayout_->setSpacing(10);
    lowNote_ = noteBox(QStringLiteral("lowStockNote"), icons::warningAmber, kGold, &lowNoteText_, cartList_);
    cardLayout_->addWidget(lowNote_);
    cardLayout_->addStretch(1);
    scroll->setWidget(cartList_);
    cartArea_->addWidget(scroll);
    bodyLayout_->addWidget(cartArea_);

    addItem_ = new QPushButton(icons::icon(icons::add, AppTheme::onPrimary, 20), QStringLiteral("Add Item"), body_);
    addItem_->setObjectName(QStringLiteral("addItem"));
    addItem_->setCursor(Qt::PointingHandCursor);
    addItem_->setStyleSheet(QStringLiteral("QPushButton { border-radius: 16px; padding: 0 20px; }"));
    connect(addItem_, &QPushButton::clicked, this, &NewSaleScreen::_showAddItemSheet);
    addReadable(layout, body_, 1);
    layout->addWidget(_bottomSection());
    pages_->addWidget(page);

    connect(&model_, &NewSaleModel::changed, this, &NewSaleScreen::render);
    connect(&model_, &NewSaleModel::amountTextSet, this, [this](const QString& text) {
        amount_->setTextByCode(text);
        amount_->setCursorPosition(int(text.size()));
    });
    connect(&sessionProvider(), &Notifier::changed, this, &NewSaleScreen::render);
    model_.start();
    reference_->setText(model_.reference());
    render();
    // Keys start on the cart's first action, not on the back arrow.
    focusWhenShown(this, addItem_);
}

QWidget* NewSaleScreen::_errorBanner()
{
    banner_ = new QFrame;
    banner_->setObjectName(QStringLiteral("errorBanner"));
    banner_->setStyleSheet(
        QStringLiteral("#errorBanner { background: %1; border-radius: 8px; }").arg(tinted(AppTheme::error, 36)));
    auto* layout = new QHBoxLayout(banner_);
    layout->setContentsMargins(12, 8, 4, 8);
    layout->setSpacing(10);
    layout->addWidget(icons::label(icons::errorOutline, AppTheme::error, 18, banner_), 0, Qt::AlignTop);
    bannerText_ = new QLabel(banner_);
    bannerText_->setObjectName(QStringLiteral("errorBannerText"));
    bannerText_->setWordWrap(true);
    setTextColor(bannerText_, AppTheme::error);
    layout->addWidget(bannerText_, 1);
    auto* close = new QToolButton(banner_);
    close->setObjectName(QStringLiteral("closeErrorBanner"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAutoRaise(true);
    close->setIcon(icons::icon(icons::close, AppTheme::error, 16));
    connect(close, &QToolButton::clicked, this, [this] { model_.clearError(); });
    layout->addWidget(close, 0, Qt::AlignTop);
    return banner_;
}

QWidget* NewSaleScreen::_bottomSection()
{
    bottom_ = new QFrame;
    bottom_->setObjectName(QStringLiteral("bottomSection"));
    bottom_->setStyleSheet(QStringLiteral("#bottomSection { background: %1; border-top: 1px solid %2; }")
                               .arg(AppTheme::surface.name(), AppTheme::border.name()));
    // The strip spans the window; its content keeps a readable width.
    auto* strip = new QHBoxLayout(bottom_);
    strip->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(bottom_);
    addReadable(strip, column);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);

    auto* totalRow = new QHBoxLayout;
    auto* totalCaption = new QLabel(QStringLiteral("Total"), bottom_);
    totalCaption->setFont(AppTheme::textFont(16, 700));
    totalRow->addWidget(totalCaption);
    totalRow->addStretch(1);
    total_ = new QLabel(bottom_);
    total_->setObjectName(QStringLiteral("saleTotal"));
    total_->setFont(AppTheme::figureFont(22, 700));
    totalRow->addWidget(total_);
    layout->addLayout(totalRow);

    profitRow_ = new QWidget(bottom_);
    auto* profitLayout = new QHBoxLayout(profitRow_);
    profitLayout->setContentsMargins(0, 0, 0, 0);
    profitLayout->addWidget(caption(QStringLiteral("Gross Profit"), profitRow_));
    profitLayout->addStretch(1);
    grossProfit_ = new QLabel(profitRow_);
    grossProfit_->setObjectName(QStringLiteral("saleGrossProfit"));
    grossProfit_->setFont(AppTheme::figureFont(15, 600));
    profitLayout->addWidget(grossProfit_);
    layout->addWidget(profitRow_);

    proceed_ = new QPushButton(QStringLiteral("Proceed to Payment"), bottom_);
    proceed_->setObjectName(QStringLiteral("proceedToPayment"));
    connect(proceed_, &QPushButton::clicked, this, [this] { model_.proceedToPayment(); });
    layout->addWidget(proceed_);

    payment_ = new QWidget(bottom_);
    payment_->setObjectName(QStringLiteral("paymentStage"));
    auto* pay = new QVBoxLayout(payment_);
    pay->setContentsMargins(0, 0, 0, 0);
    pay->setSpacing(10);
    pay->addWidget(divider(payment_));

    creditRow_ = new QWidget(payment_);
    auto* credit = new QHBoxLayout(creditRow_);
    credit->setContentsMargins(0, 0, 0, 0);
    credit->addWidget(icons::label(icons::accountBalanceWallet, kBlue, 18, creditRow_));
    creditText_ = new QLabel(creditRow_);
    creditText_->setObjectName(QStringLiteral("creditText"));
    setTextColor(creditText_, kBlue);
    credit->addWidget(creditText_, 1);
    apply_ = new QPushButton(QStringLiteral("Apply"), creditRow_);
    apply_->setObjectName(QStringLiteral("applyCredit"));
    apply_->setProperty("kind", QStringLiteral("outlined"));
    connect(apply_, &QPushButton::clicked, this, [this] { model_.applyCredit(); });
    credit->addWidget(apply_);
    pay->addWidget(creditRow_);

    // Each label beside its field, the fields lined up after the labels.
    auto* methodRow = new QHBoxLayout;
    methodRow->setSpacing(10);
    methodRow->addWidget(fieldCaption(QStringLiteral("Method"), payment_));
    method_ = new MethodChooser(paymentMethods(), payment_);
    method_->setObjectName(QStringLiteral("paymentMethod"));
    connect(method_, &MethodChooser::methodChosen, this, [this](const QString& m) { model_.setPaymentMethod(m); });
    methodRow->addWidget(method_);
    methodRow->addStretch(1);
    pay->addLayout(methodRow);

    auto* amountRow = new QHBoxLayout;
    amountRow->setSpacing(10);
    amountRow->addWidget(fieldCaption(QStringLiteral("Amount Paid"), payment_));
    amount_ = new AmountField(payment_);
    amount_->setMoney(true);
    amount_->setObjectName(QStringLiteral("amountPaid"));
    connect(amount_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setAmountTyped(text); });
    amountRow->addWidget(amount_, 1);
    full_ = new QPushButton(QStringLiteral("Full"), payment_);
    full_->setObjectName(QStringLiteral("payInFull"));
    full_->setProperty("kind", QStringLiteral("outlined"));
    connect(full_, &QPushButton::clicked, this, [this] { model_.payInFull(); });
    amountRow->addWidget(full_);
    pay->addLayout(amountRow);

    overpayment_ =
        noteBox(QStringLiteral("overpaymentBox"), icons::accountBalanceWallet, kBlue, &overpaymentText_, payment_);
    pay->addWidget(overpayment_);

    balanceRow_ = new QWidget(payment_);
    auto* balance = new QVBoxLayout(balanceRow_);
    balance->setContentsMargins(0, 0, 0, 0);
    balance->setSpacing(2);
    auto* due = new QHBoxLayout;
    due->addWidget(caption(QStringLiteral("Balance Due"), balanceRow_));
    due->addStretch(1);
    balanceDue_ = new QLabel(balanceRow_);
    balanceDue_->setObjectName(QStringLiteral("balanceDue"));
    balanceDue_->setFont(AppTheme::figureFont(16, 600));
    setTextColor(balanceDue_, kAmber);
    due->addWidget(balanceDue_);
    balance->addLayout(due);
    walkInWarning_ = new QLabel(QStringLiteral("⚠ Select a customer to record balance owed"), balanceRow_);
    walkInWarning_->setObjectName(QStringLiteral("walkInWarning"));
    walkInWarning_->setFont(AppTheme::textFont(12));
    setTextColor(walkInWarning_, kGold);
    balance->addWidget(walkInWarning_);
    pay->addWidget(balanceRow_);

    save_ = new BusyButton(QStringLiteral("Complete Sale"), payment_);
    save_->setObjectName(QStringLiteral("saveSale"));
    connect(save_, &QPushButton::clicked, this, [this] { _save(); });
    submitOnEnter(payment_, save_);
    pay->addWidget(save_);
    backToCart_ = new QPushButton(QStringLiteral("← Back to Cart"), payment_);
    backToCart_->setObjectName(QStringLiteral("backToCart"));
    backToCart_->setProperty("kind", QStringLiteral("text"));
    connect(backToCart_, &QPushButton::clicked, this, [this] { model_.backToCart(); });
    pay->addWidget(backToCart_, 0, Qt::AlignHCenter);
    layout->addWidget(payment_);
    return bottom_;
}

void NewSaleScreen::render()
{
    pages_->setCurrentIndex(model_.isLoading() ? 0 : 1);
    if (model_.isLoading())
        return;

    const bool canSeeProfit = model_.canSeeProfit();
    pnl_->setVisible(canSeeProfit);
    const bool shown = model_.showsProfit();
    // "&&": a single "&" would mark a shortcut letter.
    pnl_->setText(shown ? QStringLiteral("Hide P&&L") : QStringLiteral("P&&L"));
    pnl_->setIcon(icons::icon(shown ? icons::visibilityOff : icons::visibility, AppTheme::primary, 18));

    customerBar_->render();
    if (reference_->text() != model_.reference())
        reference_->setText(model_.reference());
    banner_->setVisible(!model_.error().isEmpty());
    bannerText_->setText(model_.error());

    renderCart();
    renderBottom();
    addItem_->setVisible(!model_.isPaymentStage());
    // The cart ends above the floating button's band: it never covers a line.
    bodyLayout_->setContentsMargins(0, 0, 0, model_.isPaymentStage() ? 0 : kFabBand);
    if (!model_.isPaymentStage())
        addItem_->raise();
}

void NewSaleScreen::renderCart()
{
    const QList<CartLine>& cart = model_.cart();
    cartArea_->setCurrentIndex(cart.isEmpty() ? 0 : 1);

    // Cards are kept by their line: a card never shows another line's fields.
    QSet<const SaleLineItem*> live;
    for (const CartLine& line : cart)
        live.insert(line.get());
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (!live.contains(it.key())) {
            it.value()->deleteLater();
            it = cards_.erase(it);
        } else {
            ++it;
        }
    }
    const bool showProfit = model_.showsProfit();
    int position = 1; // after the low-stock note
    for (const CartLine& line : cart) {
        CartCard*& card = cards_[line.get()];
        if (!card)
            card = new CartCard(line, &model_, cartList_);
        cardLayout_->insertWidget(position++, card);
        card->refresh(showProfit);
    }
    const QString note = lowStockNote(cart);
    lowNote_->setVisible(!note.isEmpty());
    lowNoteText_->setText(note);
}

void NewSaleScreen::renderBottom()
{
    bottom_->setVisible(!model_.cart().isEmpty());
    total_->setText(formatMoney(model_.total()));
    profitRow_->setVisible(model_.showsProfit());
    grossProfit_->setText(formatMoney(model_.grossProfit()));
    setTextColor(grossProfit_, signColor(model_.grossProfit()));

    const bool paying = model_.isPaymentStage();
    proceed_->setVisible(!paying);
    payment_->setVisible(paying);
    if (paying && !wasPaymentStage_) {
        // The amount field starts with the amount the screen last set.
        amount_->setTextByCode(model_.amountPaidText());
        amount_->setFocus(Qt::OtherFocusReason);
        amount_->selectAll();
    }
    wasPaymentStage_ = paying;
    if (!paying)
        return;

    creditRow_->setVisible(model_.canApplyCredit());
    creditText_->setText(model_.creditText());
    method_->setMethod(model_.paymentMethod());
    method_->setEnabled(model_.canChooseMethod());
    method_->setToolTip(model_.canChooseMethod() ? QString() : QStringLiteral("The method stays as it was recorded."));
    overpayment_->setVisible(model_.hasOverpayment());
    overpaymentText_->setText(QStringLiteral("Overpayment → Credit  ") + formatMoney(model_.overpayment()));
    balanceRow_->setVisible(model_.showsBalanceDue());
    balanceDue_->setText(formatMoney(model_.balance()));
    walkInWarning_->setVisible(model_.showsWalkInWarning());
    save_->setText(model_.saveLabel());
    save_->setBusy(model_.isSaving());
    save_->setEnabled(model_.canSave());
    backToCart_->setEnabled(!model_.isSaving() && !model_.isSaved());
}

void NewSaleScreen::_showAddItemSheet()
{
    if (model_.isPaymentStage() || model_.isSaved())
        return;
    const QString businessId = businessIdOf(sessionProvider().value());
    QPointer<NewSaleScreen> self(this);
    auto sheet = std::make_shared<QPointer<Sheet>>();
    auto* content = new AddItemSheet(
        businessId, [this](const QString& batchId, double stock) { return model_.availableFor(batchId, stock); },
        [self, sheet](const SaleLineItem& line) {
            if (!self)
                return;
            self->model_.addLine(line);
            if (*sheet)
                (*sheet)->done();
        });
    *sheet = Sheet::open(this, content, {0.75, 0.95});
}

void NewSaleScreen::_selectCustomer()
{
    const QString businessId = businessIdOf(sessionProvider().value());
    QPointer<NewSaleScreen> self(this);
    auto sheet = std::make_shared<QPointer<Sheet>>();
    auto* picker = new CustomerPicker(
        [self, sheet](const Row& customer) {
            if (*sheet)
                (*sheet)->done();
            if (!self)
                return;
            try {
                self->model_.pickCustomer(customer);
            } catch (const std::exception& failure) {
                self->model_.setError(QString::fromUtf8(failure.what()));
            }
        },
        [self, sheet, businessId] {
            if (*sheet)
                (*sheet)->done();
            if (!self)
                return;
            openCustomerForm(self, businessId, std::nullopt, [self](const Row& created) {
                if (self)
                    self->model_.setNewCustomer(created);
            });
        });
    *sheet = Sheet::open(this, picker, {0.6, 0.9});
}

QCoro::Task<> NewSaleScreen::_save()
{
    if (!model_.canSave())
        co_return;
    const Result<QString> result = model_.save();
    if (!result)
        co_return; // the banner shows the repository's message
    salesListProvider().invalidate();
    customersProvider().invalidate();
    if (model_.isEdit()) {
        SnackBar::show(window(), QStringLiteral("Sale updated."), SnackBar::Kind::Success);
        closeScreen();
        co_return;
    }
    const QString saleId = result.value();
    co_await _offerReceipt(saleId);
}

QCoro::Task<> NewSaleScreen::_offerReceipt(QString saleId)
{
    QPointer<NewSaleScreen> self(this);
    auto* body = new QLabel(QStringLiteral("Would you like to print a receipt?"));
    body->setWordWrap(true);
    body->setProperty("secondary", true);
    DialogPanel* dialog = DialogPanel::open(this, QStringLiteral("Sale Recorded!"), body);
    dialog->setObjectName(QStringLiteral("SaleRecordedDialog"));
    dialog->setDismissible(false);
    dialog->setTitleIcon(icons::checkCircle, kGreen);
    dialog->addButton(QStringLiteral("No Thanks"), QStringLiteral("text"), false);
    QPushButton* print = dialog->addButton(QStringLiteral("Print Receipt"), QString(), true);
    print->setIcon(icons::icon(icons::print, AppTheme::onPrimary, 18));

    const QVariant answer = co_await Overlay::waitClosed(dialog);
    if (!self || !answer.isValid())
        co_return;
    if (answer.toBool()) {
        const ReceiptContent receipt = model_.receiptFor(saleId);
        QPointer<QWidget> window = this->window();
        QString failure;
        try {
            co_await ReceiptService::instance().printReceipt(receipt);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!self)
            co_return;
        // The sale is stored either way; the screen closes so it cannot be
        // saved a second time.
        if (!failure.isEmpty() && window)
            SnackBar::show(window, QStringLiteral("The receipt could not be printed: ") + failure,
                           SnackBar::Kind::Error);
    }
    closeScreen();
}

void NewSaleScreen::closeScreen()
{
    AppRouter::current().back();
}

bool NewSaleScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == body_ && event->type() == QEvent::Resize) {
        const QSize size(std::max(addItem_->sizeHint().width(), 140), kFabHeight);
        addItem_->setGeometry(body_->width() - size.width() - 20, body_->height() - size.height() - kFabBottom,
                              size.width(), size.height());
        addItem_->raise();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- views for tests ---------------------------------------------------------

QString NewSaleScreen::bannerText() const
{
    return !banner_->isVisibleTo(this) ? QString() : bannerText_->text();
}

QList<CartCard*> NewSaleScreen::cartCards() const
{
    QList<CartCard*> out;
    for (int i = 0; i < cardLayout_->count(); ++i) {
        if (auto* card = qobject_cast<CartCard*>(cardLayout_->itemAt(i)->widget()))
            out.append(card);
    }
    return out;
}

QString NewSaleScreen::lowStockNoteText() const
{
    return !lowNote_->isVisibleTo(this) ? QString() : lowNoteText_->text();
}

bool NewSaleScreen::showsEmptyCart() const
{
    return cartArea_->currentWidget() == emptyCart_;
}

bool NewSaleScreen::showsBottomSection() const
{
    return bottom_->isVisibleTo(this);
}

QString NewSaleScreen::totalText() const
{
    return total_->text();
}

QString NewSaleScreen::grossProfitText() const
{
    return !profitRow_->isVisibleTo(this) ? QString() : grossProfit_->text();
}

QString NewSaleScreen::creditRowText() const
{
    return !creditRow_->isVisibleTo(this) ? QString() : creditText_->text();
}

QString NewSaleScreen::overpaymentText() const
{
    return !overpayment_->isVisibleTo(this) ? QString() : overpaymentText_->text();
}

QString NewSaleScreen::balanceDueText() const
{
    return !balanceRow_->isVisibleTo(this) ? QString() : balanceDue_->text();
}

bool NewSaleScreen::showsWalkInWarning() const
{
    return walkInWarning_->isVisibleTo(this);
}

} // namespace twl
