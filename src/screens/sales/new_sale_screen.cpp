/*
 * Counter screen for a new or edited sale. Widgets builds the whole page once and wires each
 * control to NewSaleModel; every model change and every session change calls render(), which
 * brings visibility, texts, cart cards and tab order in line with the model. The body switches
 * between an empty-cart message and a scrolling list of CartCards kept per cart line. The frame's
 * bottom shows the total with "Proceed to Payment", or the payment panel. save() asks about a
 * walk-in balance when needed, writes through the model, then closes an edit or offers a receipt
 * for a new sale. The floating "Add Item" button is placed over the body by eventFilter on each
 * resize.
 */
#include "screens/sales/new_sale_screen.h"

#include "widgets/router/app_router.h"
#include "core/services/receipt_service.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "screens/sales/add_item_sheet.h"
#include "screens/sales/cart_card.h"
#include "screens/sales/customer_picker.h"
#include "screens/sales/sales_ui.h"
#include "screens/shared/forms.h"
#include "screens/shared/page_frame.h"
#include "screens/shared/shared_ui.h"
#include "widgets/amount_field.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/input_rules.h"
#include "widgets/layout_builder.h"
#include "widgets/method_chooser.h"
#include "widgets/overlay.h"
#include "widgets/sheet.h"
#include "widgets/snack_bar.h"
#include "widgets/title_bar.h"

#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>

namespace twl {

using namespace sales;
using shared::caption;
using shared::PageFrame;
using shared::setToneProperty;

namespace {

// Empty when there is no session or the session carries no business id.
QString businessIdOf(const std::optional<UserSession>& session)
{
    return session ? session->businessId.value_or(QString()) : QString();
}

// A note box (its tinted look: the style sheet's rule for its object name)
// with an icon and a text in the tone of the box.
QFrame* noteBox(const QString& name, char16_t glyph, const QColor& color, const char* tone, QLabel** text,
                QWidget* parent)
{
    // The caller must pass a valid text pointer: it receives the label so the note's text can be
    // set later.
    auto* box = new QFrame(parent);
    box->setObjectName(name);
    QLabel* icon = icons::label(glyph, color, 18, box);
    auto* label = new QLabel(box);
    label->setObjectName(name + QStringLiteral("Text"));
    label->setWordWrap(true);
    label->setProperty("tone", QLatin1String(tone));
    layout::row(box, {.margins = QMargins(12, 8, 8, 8), .spacing = space::medium},
                {{icon, 0, Qt::AlignTop}, {label, 1}});
    *text = label;
    return box;
}

// The floating "Add Item" button, its gap to the bottom, and the band
// under the cart it floats in.
constexpr int kFabHeight = 48;
constexpr int kFabBottom = 16;
// 48 + 16 + 8 = 72 pixels kept free under the cart.
constexpr int kFabBand = kFabHeight + kFabBottom + 8;

// A field's label on the payment stage: the fields after it line up.
QLabel* fieldCaption(const QString& text, QWidget* parent)
{
    QLabel* label = caption(text, parent);
    // The fixed minimum width is what lines the fields up after their captions.
    label->setMinimumWidth(110);
    return label;
}

// A row of `parent`'s layout: a caption, a stretch, and `figure`.
QWidget* figureRow(const QString& text, QLabel* figure, QWidget* parent)
{
    auto* row = new QWidget(parent);
    QLabel* label = caption(text, row);
    // The figure is moved into the row, so it can be made without a parent.
    figure->setParent(row);
    layout::row(row, {.margins = layout::flush}, {label, layout::stretch(), figure});
    return row;
}

QLabel* figure(const QString& name, int pixelSize, int weight)
{
    // Made without a parent; figureRow or a layout gives it one.
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setFont(AppTheme::figureFont(pixelSize, weight));
    return label;
}

QPushButton* outlinedButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // The "kind" property selects the outlined look in the style sheet.
    button->setProperty("kind", QStringLiteral("outlined"));
    return button;
}

} // namespace

// The views the screen keeps between renders. Each build step makes one
// part of the page and connects it to the model.
struct NewSaleScreen::Widgets {
    // Builds the page in order; buildBody must run before buildAddItem, since the button is a
    // child of the body.
    explicit Widgets(NewSaleScreen& screen);

    void buildTitleBar();
    QWidget* buildHeader();
    QWidget* buildErrorBanner();
    QWidget* buildBody();
    QWidget* buildEmptyCart();
    QWidget* buildCartList();
    void buildAddItem();
    void buildTotals();
    void buildPayment();
    QWidget* buildCreditRow();
    QWidget* buildOverpayment();
    QWidget* buildChangeRow();
    QLayout* buildMethodRow();
    QLayout* buildAmountRow();
    QWidget* buildBalanceRow();
    void buildSaveButtons(QVBoxLayout* pay);

    // Owner of the model; every connection below uses the screen as context, so the lambdas end
    // with it.
    NewSaleScreen& screen;
    NewSaleModel& model;
    PageFrame* frame = nullptr;
    QToolButton* pnl = nullptr;
    CustomerBar* customerBar = nullptr;
    QLineEdit* reference = nullptr;
    QFrame* banner = nullptr;
    QLabel* bannerText = nullptr;
    QWidget* body = nullptr;
    QVBoxLayout* bodyLayout = nullptr;
    QStackedWidget* cartArea = nullptr;
    QWidget* emptyCart = nullptr;
    QWidget* cartList = nullptr;
    QVBoxLayout* cardLayout = nullptr;
    QFrame* lowNote = nullptr;
    QLabel* lowNoteText = nullptr;
    // Each cart line's card, keyed by the line's shared object; renderCart removes entries whose
    // line has left the cart.
    QHash<const SaleLineItem*, CartCard*> cards;

    QLabel* total = nullptr;
    QWidget* profitRow = nullptr;
    QLabel* grossProfit = nullptr;
    QPushButton* proceed = nullptr;
    QWidget* payment = nullptr;
    QWidget* creditRow = nullptr;
    QLabel* creditText = nullptr;
    QPushButton* apply = nullptr;
    QPushButton* clearCredit = nullptr;
    MethodChooser* method = nullptr;
    AmountField* amount = nullptr;
    QPushButton* full = nullptr;
    QFrame* overpayment = nullptr;
    QLabel* overpaymentText = nullptr;
    QWidget* changeRow = nullptr;
    QLabel* change = nullptr;
    QWidget* balanceRow = nullptr;
    QLabel* balanceDue = nullptr;
    QLabel* walkInWarning = nullptr;
    BusyButton* save = nullptr;
    QPushButton* backToCart = nullptr;
    QPushButton* addItem = nullptr;
};

// The totals are built before the payment panel, so the panel sits under them in the frame's
// bottom.
NewSaleScreen::Widgets::Widgets(NewSaleScreen& s) : screen(s), model(s.model_)
{
    frame = new PageFrame(model.isEdit() ? QStringLiteral("Edit Sale") : QStringLiteral("New Sale"), &screen);
    layout::column(&screen, {.margins = layout::flush}, {frame});
    buildTitleBar();
    addReadable(frame->content(), buildHeader());
    addReadable(frame->content(), buildBody(), 1);
    buildAddItem();
    buildTotals();
    buildPayment();
}

void NewSaleScreen::Widgets::buildTitleBar()
{
    TitleBar* bar = frame->titleBar();
    bar->titleLabel()->setProperty("title", true);
    pnl = new QToolButton(bar);
    pnl->setObjectName(QStringLiteral("profitToggle"));
    pnl->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    pnl->setAutoRaise(true);
    connect(pnl, &QToolButton::clicked, &screen, [this] { model.toggleProfit(); });
    bar->addWidget(pnl);
}

QWidget* NewSaleScreen::Widgets::buildHeader()
{
    auto* top = new QWidget;
    customerBar = new CustomerBar(&model, top);
    connect(customerBar, &CustomerBar::chooseRequested, &screen, &NewSaleScreen::selectCustomer);
    reference = new QLineEdit(top);
    reference->setObjectName(QStringLiteral("referenceField"));
    // textEdited, not textChanged: only typing reaches the model, so render() setting the text
    // does not feed back.
    connect(reference, &QLineEdit::textEdited, &screen, [this](const QString& text) { model.setReference(text); });
    QWidget* referenceField = labeledField(QStringLiteral("Reference No."), reference, top);
    auto* autoLabel = new QLabel(QStringLiteral("Auto-generated"), top);
    autoLabel->setProperty("muted", true);
    autoLabel->setFont(AppTheme::textFont(11));
    layout::column(
        top, {.margins = layout::page(12, 8), .spacing = space::medium},
        {customerBar, layout::column({.spacing = space::tight}, {referenceField, autoLabel}), buildErrorBanner()});
    return top;
}

QWidget* NewSaleScreen::Widgets::buildErrorBanner()
{
    // The close button clears the model's error; the next render hides the banner.
    banner = shared::errorBanner({QMargins(12, 8, 4, 8), 18, 16, QStringLiteral("closeErrorBanner")}, &bannerText,
                                 &screen, [this] { model.clearError(); });
    return banner;
}

QWidget* NewSaleScreen::Widgets::buildBody()
{
    body = new QWidget;
    // The screen watches the body's resizes to place the floating button.
    body->installEventFilter(&screen);
    cartArea = new QStackedWidget(body);
    // Index 0 is the empty message and index 1 the list; renderCart chooses by these indices.
    cartArea->addWidget(buildEmptyCart());
    cartArea->addWidget(buildCartList());
    bodyLayout = layout::column(body, {.margins = layout::flush}, {cartArea});
    return body;
}

QWidget* NewSaleScreen::Widgets::buildEmptyCart()
{
    emptyCart = new QWidget;
    emptyCart->setObjectName(QStringLiteral("emptyCart"));
    QLabel* icon = icons::label(icons::shoppingCart, AppTheme::textMuted, 56, emptyCart);
    auto* title = new QLabel(QStringLiteral("Cart is empty"), emptyCart);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(AppTheme::textFont(16, 600));
    auto* hint = new QLabel(QStringLiteral("Tap + Add Item to begin"), emptyCart);
    hint->setAlignment(Qt::AlignCenter);
    hint->setProperty("muted", true);
    layout::column(emptyCart, {}, {layout::stretch(), {icon, 0, Qt::AlignHCenter}, title, hint, layout::stretch(2)});
    return emptyCart;
}

QWidget* NewSaleScreen::Widgets::buildCartList()
{
    cartList = new QWidget;
    cartList->setObjectName(QStringLiteral("cartList"));
    lowNote = noteBox(QStringLiteral("lowStockNote"), icons::warningAmber, kGold, "accent", &lowNoteText, cartList);
    // The note sits at index 0 and the stretch last; renderCart inserts the cards from position 1,
    // between them.
    cardLayout = layout::column(cartList, {.margins = layout::page(4, 16), .spacing = space::medium},
                                {lowNote, layout::stretch()});
    // The stacked page is the scroll area around the list, not the list itself.
    QScrollArea* scroll = shared::bodyScroll(cartList);
    return scroll;
}

void NewSaleScreen::Widgets::buildAddItem()
{
    // Floats over the body's lower right corner (placed by eventFilter).
    addItem = new QPushButton(icons::icon(icons::add, AppTheme::onPrimary, 20), QStringLiteral("Add Item"), body);
    addItem->setObjectName(QStringLiteral("addItem"));
    addItem->setCursor(Qt::PointingHandCursor);
    connect(addItem, &QPushButton::clicked, &screen, &NewSaleScreen::addItem);
}

void NewSaleScreen::Widgets::buildTotals()
{
    auto* totalCaption = new QLabel(QStringLiteral("Total"));
    totalCaption->setFont(AppTheme::textFont(16, 700));
    total = figure(QStringLiteral("saleTotal"), 22, 700);
    grossProfit = figure(QStringLiteral("saleGrossProfit"), 15, 600);
    // Made without a parent; adding it to the frame's bottom layout gives it one.
    profitRow = figureRow(QStringLiteral("Gross Profit"), grossProfit, nullptr);
    proceed = new QPushButton(QStringLiteral("Proceed to Payment"));
    proceed->setObjectName(QStringLiteral("proceedToPayment"));
    connect(proceed, &QPushButton::clicked, &screen, [this] { model.proceedToPayment(); });
    layout::add(frame->bottom(), {layout::row({}, {totalCaption, layout::stretch(), total}), profitRow, proceed});
}

void NewSaleScreen::Widgets::buildPayment()
{
    payment = new QWidget;
    payment->setObjectName(QStringLiteral("paymentStage"));
    // Each label beside its field, the fields lined up after the labels.
    QVBoxLayout* pay = layout::column(payment, {.margins = layout::flush, .spacing = space::medium},
                                      {divider(payment), buildCreditRow(), buildMethodRow(), buildAmountRow(),
                                       buildOverpayment(), buildChangeRow(), buildBalanceRow()});
    buildSaveButtons(pay);
    // Added after the totals; renderBottom shows either "Proceed to Payment" or this panel.
    frame->bottom()->addWidget(payment);
}

QWidget* NewSaleScreen::Widgets::buildOverpayment()
{
    overpayment = noteBox(QStringLiteral("overpaymentBox"), icons::accountBalanceWallet, kBlue, "credit",
                          &overpaymentText, payment);
    return overpayment;
}

QWidget* NewSaleScreen::Widgets::buildChangeRow()
{
    change = figure(QStringLiteral("changeDue"), 16, 600);
    setToneProperty(change, "paid");
    changeRow = figureRow(QStringLiteral("Change to give"), change, payment);
    return changeRow;
}

QWidget* NewSaleScreen::Widgets::buildCreditRow()
{
    creditRow = new QWidget(payment);
    QLabel* icon = icons::label(icons::accountBalanceWallet, kBlue, 18, creditRow);
    creditText = new QLabel(creditRow);
    creditText->setObjectName(QStringLiteral("creditText"));
    creditText->setProperty("tone", QStringLiteral("credit"));
    apply = outlinedButton(QStringLiteral("Apply"), QStringLiteral("applyCredit"), creditRow);
    connect(apply, &QPushButton::clicked, &screen, [this] { model.applyCredit(); });
    clearCredit = outlinedButton(QStringLiteral("Clear"), QStringLiteral("clearCredit"), creditRow);
    connect(clearCredit, &QPushButton::clicked, &screen, [this] { model.clearCredit(); });
    layout::row(creditRow, {.margins = layout::flush}, {icon, {creditText, 1}, apply, clearCredit});
    return creditRow;
}

QLayout* NewSaleScreen::Widgets::buildMethodRow()
{
    QLabel* label = fieldCaption(QStringLiteral("Method"), payment);
    method = new MethodChooser(paymentMethods(), payment);
    method->setObjectName(QStringLiteral("paymentMethod"));
    connect(method, &MethodChooser::methodChosen, &screen, [this](const QString& m) { model.setPaymentMethod(m); });
    return layout::row({.spacing = space::medium}, {label, method, layout::stretch()});
}

QLayout* NewSaleScreen::Widgets::buildAmountRow()
{
    QLabel* label = fieldCaption(QStringLiteral("Amount Paid"), payment);
    amount = new AmountField(payment);
    amount->setMoney(true);
    amount->setObjectName(QStringLiteral("amountPaid"));
    connect(amount, &QLineEdit::textEdited, &screen, [this](const QString& text) { model.setAmountTyped(text); });
    // Text the model sets by code goes in without a textEdited signal, with the cursor at its end.
    connect(&model, &NewSaleModel::amountTextSet, &screen, [this](const QString& text) {
        amount->setTextByCode(text);
        amount->setCursorPosition(int(text.size()));
    });
    full = outlinedButton(QStringLiteral("Full"), QStringLiteral("payInFull"), payment);
    connect(full, &QPushButton::clicked, &screen, [this] { model.payInFull(); });
    return layout::row({.spacing = space::medium}, {label, {amount, 1}, full});
}

QWidget* NewSaleScreen::Widgets::buildBalanceRow()
{
    balanceRow = new QWidget(payment);
    balanceDue = figure(QStringLiteral("balanceDue"), 16, 600);
    QWidget* dueRow = figureRow(QStringLiteral("Balance Due"), balanceDue, balanceRow);
    walkInWarning = new QLabel(QStringLiteral("⚠ Select a customer to record balance owed"), balanceRow);
    walkInWarning->setObjectName(QStringLiteral("walkInWarning"));
    walkInWarning->setFont(AppTheme::textFont(12));
    walkInWarning->setProperty("tone", QStringLiteral("accent"));
    layout::column(balanceRow, {.margins = layout::flush, .spacing = space::tight}, {dueRow, walkInWarning});
    return balanceRow;
}

void NewSaleScreen::Widgets::buildSaveButtons(QVBoxLayout* pay)
{
    save = new BusyButton(QStringLiteral("Complete Sale"), payment);
    save->setObjectName(QStringLiteral("saveSale"));
    // The save task runs on its own; the click handler does not wait for it.
    connect(save, &QPushButton::clicked, &screen, [this] { screen.save(); });
    // Enter inside the payment panel presses "Complete Sale".
    submitOnEnter(payment, save);
    backToCart = new QPushButton(QStringLiteral("← Back to Cart"), payment);
    backToCart->setObjectName(QStringLiteral("backToCart"));
    backToCart->setProperty("kind", QStringLiteral("text"));
    connect(backToCart, &QPushButton::clicked, &screen, [this] { model.backToCart(); });
    layout::add(pay, {save, {backToCart, 0, Qt::AlignHCenter}});
}

NewSaleScreen::NewSaleScreen(std::optional<QString> saleId, QWidget* parent)
    : QWidget(parent), model_(std::move(saleId))
{
    setObjectName(QStringLiteral("NewSaleScreen"));
    // The widgets exist before the connections and before start(), whose changed signal renders
    // them.
    w_ = std::make_unique<Widgets>(*this);
    connect(&model_, &NewSaleModel::changed, this, &NewSaleScreen::render);
    connect(&sessionProvider(), &Notifier::changed, this, &NewSaleScreen::render);
    model_.start();
    // Set directly once, since the header field only follows the model when the texts differ.
    w_->reference->setText(model_.reference());
    render();
    // Keys start on the cart's first action, not on the back arrow; an
    // edited sale opens at its payment, on the amount paid.
    focusWhenShown(this, model_.isPaymentStage() ? static_cast<QWidget*>(w_->amount) : w_->addItem);
}

NewSaleScreen::~NewSaleScreen() = default;

void NewSaleScreen::render()
{
    // While loading, only the frame's loading state changes; nothing else is rendered.
    w_->frame->setLoading(model_.isLoading());
    if (model_.isLoading())
        return;

    const bool canSeeProfit = model_.canSeeProfit();
    w_->pnl->setVisible(canSeeProfit);
    const bool shown = model_.showsProfit();
    // "&&": a single "&" would mark a shortcut letter.
    w_->pnl->setText(shown ? QStringLiteral("Hide P&&L") : QStringLiteral("P&&L"));
    w_->pnl->setIcon(icons::icon(shown ? icons::visibilityOff : icons::visibility, AppTheme::primary, 18));

    w_->customerBar->render();
    // Compared first so the field is not reset, and its cursor moved, while the user types the
    // same text.
    if (w_->reference->text() != model_.reference())
        w_->reference->setText(model_.reference());
    w_->banner->setVisible(!model_.error().isEmpty());
    w_->bannerText->setText(model_.error());

    renderCart();
    renderBottom();
    w_->addItem->setVisible(!model_.isPaymentStage());
    // The cart ends above the floating button's band: it never covers a line.
    w_->bodyLayout->setContentsMargins(0, 0, 0, model_.isPaymentStage() ? 0 : kFabBand);
    if (!model_.isPaymentStage())
        w_->addItem->raise();
}

void NewSaleScreen::renderCart()
{
    const QList<CartLine>& cart = model_.cart();
    w_->cartArea->setCurrentIndex(cart.isEmpty() ? 0 : 1);

    // Cards are kept by their line: a card never shows another line's fields.
    QSet<const SaleLineItem*> live;
    for (const CartLine& line : cart)
        live.insert(line.get());
    auto& cards = w_->cards;
    // Cards of lines no longer in the cart are dropped; deleteLater defers the deletion to the
    // event loop, so a card whose own signal led here is not destroyed under it.
    for (auto it = cards.begin(); it != cards.end();) {
        if (!live.contains(it.key())) {
            it.value()->deleteLater();
            it = cards.erase(it);
        } else {
            ++it;
        }
    }
    const bool showProfit = model_.showsProfit();
    int position = 1; // after the low-stock note
    for (const CartLine& line : cart) {
        // operator[] adds an empty entry for a new line, so a card is made only the first time a
        // line is seen.
        CartCard*& card = cards[line.get()];
        if (!card)
            card = new CartCard(line, &model_, w_->cartList);
        // insertWidget also moves existing cards, so each render puts the cards back in cart
        // order.
        w_->cardLayout->insertWidget(position++, card);
        card->refresh(showProfit);
    }
    const QString note = lowStockNote(cart);
    w_->lowNote->setVisible(!note.isEmpty());
    w_->lowNoteText->setText(note);
    // Tab reads the page: the cards (made after the buttons below them) come
    // between the customer and "Add Item", then "Proceed to Payment".
    QList<QWidget*> chain = tabStopsInLayoutOrder(w_->customerBar);
    chain << tabStopsInLayoutOrder(w_->cartList) << w_->addItem << w_->proceed;
    chainTabOrder(chain);
}

void NewSaleScreen::renderBottom()
{
    w_->frame->setBottomShown(!model_.cart().isEmpty());
    w_->total->setText(formatMoney(model_.total()));
    w_->profitRow->setVisible(model_.showsProfit());
    w_->grossProfit->setText(formatMoney(model_.grossProfit()));
    // A zero gross profit takes the paid tone.
    setToneProperty(w_->grossProfit, model_.grossProfit() >= 0 ? "paid" : "owed");

    const bool paying = model_.isPaymentStage();
    w_->proceed->setVisible(!paying);
    w_->payment->setVisible(paying);
    // Only when entering the payment stage, so a later render does not overwrite what is being
    // typed.
    if (paying && !wasPaymentStage_) {
        // The amount field starts with the amount the screen last set.
        w_->amount->setTextByCode(model_.amountPaidText());
        w_->amount->setFocus(Qt::OtherFocusReason);
        w_->amount->selectAll();
    } else if (!paying && wasPaymentStage_ && !model_.cart().isEmpty()) {
        // Back to the cart: the focus returns to the button that led to the
        // payment, not to whatever follows the hidden payment panel.
        w_->proceed->setFocus(Qt::OtherFocusReason);
    }
    // Kept so the next render can tell that the stage just changed.
    wasPaymentStage_ = paying;
    if (paying)
        renderPayment();
}

void NewSaleScreen::renderPayment()
{
    w_->creditRow->setVisible(model_.showsCreditRow());
    w_->creditText->setText(model_.creditText());
    w_->apply->setVisible(model_.canApplyCredit());
    w_->clearCredit->setVisible(model_.canClearCredit());
    w_->method->setMethod(model_.paymentMethod());
    w_->method->setEnabled(model_.canChooseMethod());
    // A method that cannot be chosen gets a tooltip saying why.
    w_->method->setToolTip(model_.canChooseMethod() ? QString()
                                                    : QStringLiteral("The method stays as it was recorded."));
    w_->overpayment->setVisible(model_.showsOverpaymentCredit());
    // The overpayment note and the change row show the same figure; the model decides which one is
    // visible.
    w_->overpaymentText->setText(QStringLiteral("Overpayment → Credit  ") + formatMoney(model_.overpayment()));
    w_->changeRow->setVisible(model_.showsChange());
    w_->change->setText(formatMoney(model_.overpayment()));
    w_->balanceRow->setVisible(model_.showsBalanceDue());
    w_->balanceDue->setText(formatMoney(model_.balance()));
    w_->walkInWarning->setVisible(model_.showsWalkInWarning());
    w_->save->setText(model_.saveLabel());
    w_->save->setBusy(model_.isSaving());
    w_->save->setEnabled(model_.canSave());
    // "Back to Cart" is disabled while saving and after a save, so a saved sale's cart cannot be
    // reopened.
    w_->backToCart->setEnabled(!model_.isSaving() && !model_.isSaved());
}

void NewSaleScreen::addItem()
{
    // Items are only added in the cart stage of an unsaved sale.
    if (model_.isPaymentStage() || model_.isSaved())
        return;
    // The line callback checks the screen still exists before adding the chosen line.
    QPointer<NewSaleScreen> self(this);
    openAddItemSheet(
        this, [this](const QString& batchId, double stock) { return model_.availableFor(batchId, stock); },
        [self](const SaleLineItem& line) {
            if (self)
                self->model_.addLine(line);
        });
}

void NewSaleScreen::selectCustomer()
{
    const QString businessId = businessIdOf(sessionProvider().value());
    QPointer<NewSaleScreen> self(this);
    // The picker's callbacks are made before the sheet exists; this shared slot lets them close it
    // once it is filled below.
    auto sheet = std::make_shared<QPointer<Sheet>>();
    auto* picker = new CustomerPicker(
        [self, sheet](const Row& customer) {
            if (*sheet)
                (*sheet)->done();
            if (!self)
                return;
            try {
                // A failed pick goes to the banner instead of leaving the callback.
                self->model_.pickCustomer(customer);
            } catch (const std::exception& failure) {
                self->model_.setError(QString::fromUtf8(failure.what()));
            }
            // Focus moves on even after a failed pick.
            self->focusWhereTheSaleGoesOn();
        },
        [self, sheet] {
            if (*sheet)
                (*sheet)->done();
            if (self)
                self->addNewCustomer();
        });
    *sheet = Sheet::open(this, picker, {0.6, 0.9});
}

void NewSaleScreen::focusWhereTheSaleGoesOn()
{
    // Not the "Select" the picker was opened from, which a pick hides (the
    // focus would fall to whatever follows it, a line's remove button).
    if (model_.isPaymentStage()) {
        w_->amount->setFocus(Qt::OtherFocusReason);
        w_->amount->selectAll();
    } else {
        w_->addItem->setFocus(Qt::OtherFocusReason);
    }
}

void NewSaleScreen::addNewCustomer()
{
    QPointer<NewSaleScreen> self(this);
    Sheet* form =
        openCustomerForm(this, businessIdOf(sessionProvider().value()), std::nullopt, [self](const Row& created) {
            if (self)
                self->model_.setNewCustomer(created);
        });
    // The form gives the focus back to the "Select" it was opened from,
    // which a new customer has hidden: it goes to "Change" (or, after a
    // cancel, to "Select") as after a pick from the list.
    if (form)
        connect(form, &Overlay::closed, this, [this] { w_->customerBar->focusChoice(); });
}

QCoro::Task<> NewSaleScreen::save()
{
    // The button can be pressed, or Enter hit, when saving is not allowed.
    if (!model_.canSave())
        co_return;
    // Enter answers No, so one keypress cannot record a debt nobody owes.
    if (model_.asksBeforeSaving()) {
        // One Enter must not make a debt nobody owes: Enter answers No.
        QPointer<NewSaleScreen> self(this);
        DialogPanel* question = DialogPanel::open(this, model_.walkInQuestion());
        question->setObjectName(QStringLiteral("WalkInBalanceDialog"));
        QPushButton* no = question->addButton(QStringLiteral("No"), QStringLiteral("text"), false);
        question->addButton(QStringLiteral("Yes"), QString(), true);
        question->setDefaultButton(no);
        const QVariant answer = co_await Overlay::waitClosed(question);
        // After the dialog the screen may be gone or the model changed, so it takes a live screen,
        // a Yes and a save still allowed.
        if (!self || answer.toBool() != true || !model_.canSave())
            co_return;
    }
    const Result<QString> result = model_.save();
    // The banner shows the repository's message.
    if (!result)
        co_return; // the banner shows the repository's message
    if (model_.isEdit()) {
        SnackBar::show(window(), QStringLiteral("Sale updated."), SnackBar::Kind::Success);
        closeScreen();
        co_return;
    }
    // A new sale's id comes from the write and is used for the receipt.
    const QString saleId = result.value();
    co_await offerReceipt(saleId);
}

QCoro::Task<> NewSaleScreen::offerReceipt(QString saleId)
{
    QPointer<NewSaleScreen> self(this);
    auto* body = new QLabel(QStringLiteral("Would you like to print a receipt?"));
    body->setWordWrap(true);
    body->setProperty("secondary", true);
    DialogPanel* dialog = DialogPanel::open(this, QStringLiteral("Sale Recorded!"), body);
    dialog->setObjectName(QStringLiteral("SaleRecordedDialog"));
    // The dialog cannot be dismissed; Esc answers "No Thanks".
    dialog->setDismissible(false);
    dialog->setEscapeAnswer(false); // Esc is "No Thanks"
    dialog->setTitleIcon(icons::checkCircle, kGreen);
    dialog->addButton(QStringLiteral("No Thanks"), QStringLiteral("text"), false);
    QPushButton* print = dialog->addButton(QStringLiteral("Print Receipt"), QString(), true);
    print->setIcon(icons::icon(icons::print, AppTheme::onPrimary, 18));

    const QVariant answer = co_await Overlay::waitClosed(dialog);
    // A gone screen, or an answer with no value, ends here without closing the screen.
    if (!self || !answer.isValid())
        co_return;
    if (answer.toBool()) {
        const ReceiptContent receipt = model_.receiptFor(saleId);
        // Guarded because the window may be gone by the time printing ends.
        QPointer<QWidget> window = this->window();
        QString failure;
        try {
            co_await ReceiptService::instance().printReceipt(receipt);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        // Checked again after printing, since the screen may have closed meanwhile.
        if (!self)
            co_return;
        // The sale is stored either way; the screen closes so it cannot be
        // saved a second time.
        if (!failure.isEmpty() && window)
            SnackBar::show(window, QStringLiteral("The receipt could not be printed: ") + failure,
                           SnackBar::Kind::Error);
    }
    // Closes after printing, a failed print or "No Thanks"; the sale is stored either way, so it
    // cannot be saved twice.
    closeScreen();
}

void NewSaleScreen::closeScreen()
{
    AppRouter::current().back();
}

bool NewSaleScreen::eventFilter(QObject* watched, QEvent* event)
{
    // w_ is still null while Widgets is being built, yet the body's filter is already installed.
    QWidget* body = w_ ? w_->body : nullptr;
    if (body && watched == body && event->type() == QEvent::Resize) {
        QPushButton* addItem = w_->addItem;
        // At least 140 wide and 48 high. Worked case: body 400 by 600, size hint 120 wide: width
        // 140, x = 400 - 140 - 20 = 240, y = 600 - 48 - 16 = 536.
        const QSize size(std::max(addItem->sizeHint().width(), 140), kFabHeight);
        addItem->setGeometry(body->width() - size.width() - 20, body->height() - size.height() - kFabBottom,
                             size.width(), size.height());
        addItem->raise();
    }
    // Every event still reaches the base filter.
    return QWidget::eventFilter(watched, event);
}

} // namespace twl
