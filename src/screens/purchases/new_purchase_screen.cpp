/*
 * Builds the purchase form once, binds each view to a NewPurchaseModel, and redraws the whole page
 * from the model in render() whenever the model publishes `changed()`. Edits flow the other way
 * through direct calls: the reference field, the Add Item sheet, the supplier picker and the
 * amount-paid field each hand their result to the model. The model in turn validates, moves to the
 * payment stage and saves. The supplier and line sheets are opened as separate sheets, and their
 * callbacks reach the screen only through guarded pointers, since the screen may be gone by then.
 * After a successful save the screen refreshes the purchase and supplier providers, shows a snack
 * bar and leaves through the router.
 */
#include "screens/purchases/new_purchase_screen.h"

#include "widgets/router/app_router.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "providers/suppliers_provider.h"
#include "screens/purchases/add_line_sheet.h"
#include "screens/purchases/purchases_logic.h"
#include "screens/purchases/purchases_ui.h"
#include "screens/purchases/supplier_picker.h"
#include "screens/shared/page_frame.h"
#include "screens/shared/money_logic.h"
#include "screens/shared/session_logic.h"
#include "screens/shared/shared_ui.h"
#include "widgets/amount_field.h"
#include "widgets/elided_label.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/sheet.h"
#include "widgets/snack_bar.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

namespace twl {

using namespace purchases;
using shared::PageFrame;
using shared::plainLabel;
using shared::setToneProperty;

namespace {

// The purchase's supplier: a truck icon, the supplier's name or "Select
// Supplier", and a drop-down mark; drawn in the accent colour while none is
// chosen (the style sheet's #supplierChip, by its `chosen` property).
class SupplierChip : public QPushButton {
public:
    // Lays out icon, elided name and drop mark in a row inside the button, then calls setSupplier
    // with none so a fresh chip starts as "Select Supplier" in the accent look.
    explicit SupplierChip(QWidget* parent) : QPushButton(parent)
    {
        setObjectName(QStringLiteral("supplierChip"));
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 0, 8, 0);
        layout->setSpacing(8);
        icon_ = plainLabel({}, this);
        // A long name ends in "…" rather than being cut at the mark.
        auto* name = new ElidedLabel({}, this);
        name->setTextFormat(Qt::PlainText);
        text_ = name;
        drop_ = plainLabel({}, this);
        // The labels let mouse events through, so a press anywhere on the chip, even over the
        // text, clicks the button.
        for (QLabel* label : {icon_, text_, drop_}) {
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(label);
        }
        // Only the name (index 1) stretches; the icon and the drop mark keep their size and the
        // name takes the rest of the width.
        layout->setStretch(1, 1);
        setMinimumHeight(AppTheme::buttonMinHeight);
        // The `chosen` property is still unset here, so the early return in setSupplier cannot
        // skip this first drawing.
        setSupplier(std::nullopt);
    }

    // render calls this on every model change, so it returns early when both the text and the
    // chosen state are already shown, sparing new pixmaps and a repolish each time.
    void setSupplier(const std::optional<Row>& supplier)
    {
        const QString text = supplier ? supplier->text(QStringLiteral("name")) : QStringLiteral("Select Supplier");
        const bool chosen = supplier.has_value();
        // `isValid()` is false until the first call sets `chosen`, which forces that first call to
        // draw even when the text matches.
        if (text_->text() == text && property("chosen").isValid() && property("chosen").toBool() == chosen)
            return;
        text_->setText(text);
        setToneProperty(text_, chosen ? QString() : QStringLiteral("accent"));
        const QColor mark = chosen ? AppTheme::textSecondary : AppTheme::primary;
        icon_->setPixmap(icons::icon(icons::localShipping, mark, 18).pixmap(18, 18));
        drop_->setPixmap(icons::icon(icons::arrowDropDown, mark, 20).pixmap(20, 20));
        // A dynamic property change alone does not make Qt re-apply the style sheet, so the chip
        // is repolished after `chosen` is set for the #supplierChip rules to take effect.
        setProperty("chosen", chosen);
        AppTheme::repolish(this);
    }

    // The text on show, either the supplier's name or "Select Supplier"; supplierChipText reads it
    // for tests.
    QString label() const { return text_->text(); }

private:
    QLabel* icon_;
    QLabel* text_;
    QLabel* drop_;
};

// One labelled figure of a line card: the label above, the value below.
QWidget* figureCell(const QString& label, const QString& value, bool bold, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    auto* layout = new QVBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* caption = plainLabel(label, cell);
    caption->setProperty("muted", true);
    caption->setFont(AppTheme::textFont(11));
    layout->addWidget(caption);
    QLabel* figure = figureLabel(value, 13, cell);
    // Only the line card's Total cell passes `bold`, which swaps in the 700-weight figure font.
    if (bold)
        figure->setFont(AppTheme::figureFont(13, 700));
    layout->addWidget(figure);
    return cell;
}

// Puts a bold caption on the left and the given value on the far right after a stretch, adopting
// the value into the new row.
QWidget* labelAndValue(const QString& label, QLabel* value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = plainLabel(label, row);
    text->setFont(AppTheme::textFont(15, 600));
    layout->addWidget(text);
    layout->addStretch(1);
    // bottomTotal is created without a parent, and this is where it gets one; the card total is
    // simply moved into the row.
    value->setParent(row);
    layout->addWidget(value);
    return row;
}

// The sheet is held in a shared QPointer because the callback is created before the open call
// returns the sheet; the pointer is filled in afterwards and reads null if the sheet is already
// gone, so `done()` is only called on a live sheet.
template <typename Fn>
void closingSheet(const std::shared_ptr<QPointer<Sheet>>& sheet, Fn&& then)
{
    if (*sheet)
        (*sheet)->done();
    then();
}

} // namespace

// The views the screen keeps between renders. Each build step makes one
// part of the page and connects it to the model.
struct NewPurchaseScreen::Widgets {
    explicit Widgets(NewPurchaseScreen& screen);

    QWidget* buildErrorBanner();
    QWidget* buildBody();
    QLayout* buildHeader(QWidget* content);
    QLayout* buildItemsHeader(QWidget* content);
    QWidget* buildEmptyBox(QWidget* content);
    QWidget* buildTotalCard(QWidget* content);
    void buildTotals();
    void buildPayment();
    QLayout* buildPaidRow(QWidget* payment);
    QWidget* buildBalanceRow(QWidget* payment);

    // The model is the screen's `model_`, which is declared before `w_` in the screen, so it
    // exists while these views are built.
    NewPurchaseScreen& screen;
    NewPurchaseModel& model;
    PageFrame* frame = nullptr;
    QWidget* banner = nullptr;
    QLabel* bannerText = nullptr;
    QLineEdit* reference = nullptr;
    SupplierChip* supplier = nullptr;
    QPushButton* addItem = nullptr;
    QWidget* emptyBox = nullptr;
    QVBoxLayout* cards = nullptr;
    QWidget* totalCard = nullptr;
    QLabel* totalCardValue = nullptr;
    QLabel* bottomTotal = nullptr;
    QPushButton* proceed = nullptr;
    QWidget* payment = nullptr;
    AmountField* pay = nullptr;
    QPushButton* full = nullptr;
    QWidget* balanceRow = nullptr;
    QLabel* balanceValue = nullptr;
    QLabel* hint = nullptr;
    BusyButton* save = nullptr;
    QPushButton* onAccount = nullptr;
};

// The error banner goes above the body, and the body takes the stretch. The bottom area holds the
// total and Proceed button, then the payment block; renderBottom shows one of Proceed or payment
// at a time.
NewPurchaseScreen::Widgets::Widgets(NewPurchaseScreen& s) : screen(s), model(s.model_)
{
    frame = new PageFrame(model.title(), &screen);
    auto* outer = new QVBoxLayout(&screen);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    frame->content()->addWidget(buildErrorBanner());
    frame->content()->addWidget(buildBody(), 1);
    frame->bottom()->setContentsMargins(16, 12, 16, 16);
    buildTotals();
    buildPayment();
}

QWidget* NewPurchaseScreen::Widgets::buildErrorBanner()
{
    // Closing the banner clears the model's error, and the next render hides the banner because
    // the error is then none.
    banner = shared::errorBanner({QMargins(16, 10, 8, 10), 20, 18, QStringLiteral("closeError")}, &bannerText,
                                 &screen, [this] { model.clearError(); });
    banner->hide();
    return banner;
}

QWidget* NewPurchaseScreen::Widgets::buildBody()
{
    auto* content = new QWidget;
    // On a wide window the form keeps a readable width, centred.
    content->setMaximumWidth(kReadableWidth);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(16, 16, 16, 16);
    body->setSpacing(14);
    body->addLayout(buildHeader(content));
    body->addLayout(buildItemsHeader(content));
    body->addWidget(buildEmptyBox(content));
    auto* lines = new QWidget(content);
    lines->setObjectName(QStringLiteral("lineCards"));
    cards = new QVBoxLayout(lines);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(8);
    body->addWidget(lines);
    body->addWidget(buildTotalCard(content));
    body->addStretch(1);
    QScrollArea* scroll = shared::bodyScroll(content);
    // When the window is wider than the content, the form sits centred at the top of the scroll
    // area.
    scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return scroll;
}

QLayout* NewPurchaseScreen::Widgets::buildHeader(QWidget* content)
{
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    reference = new QLineEdit(content);
    reference->setObjectName(QStringLiteral("referenceField"));
    // Each keystroke goes to the model, which does not publish, so typing never triggers a render;
    // the field is filled from the model only once, in the screen constructor.
    connect(reference, &QLineEdit::textChanged, &screen, [this](const QString& text) { model.setReference(text); });
    header->addWidget(labeledField(QStringLiteral("Reference No."), reference, content), 1);
    auto* supplierColumn = new QVBoxLayout;
    supplierColumn->setSpacing(6);
    supplierColumn->addWidget(shared::caption(QStringLiteral("SUPPLIER"), content));
    supplier = new SupplierChip(content);
    connect(supplier, &QPushButton::clicked, &screen, &NewPurchaseScreen::selectSupplier);
    supplierColumn->addWidget(supplier);
    header->addLayout(supplierColumn, 1);
    return header;
}

QLayout* NewPurchaseScreen::Widgets::buildItemsHeader(QWidget* content)
{
    auto* itemsHeader = new QHBoxLayout;
    itemsHeader->addWidget(shared::caption(QStringLiteral("ITEMS PURCHASED"), content));
    itemsHeader->addStretch(1);
    addItem = new QPushButton(QStringLiteral("Add Item"), content);
    addItem->setObjectName(QStringLiteral("addItem"));
    addItem->setProperty("kind", QStringLiteral("text"));
    addItem->setIcon(icons::icon(icons::add, AppTheme::primary, 18));
    addItem->setCursor(Qt::PointingHandCursor);
    connect(addItem, &QPushButton::clicked, &screen, &NewPurchaseScreen::addLine);
    itemsHeader->addWidget(addItem);
    return itemsHeader;
}

QWidget* NewPurchaseScreen::Widgets::buildEmptyBox(QWidget* content)
{
    // renderLines shows this box only while there are no lines, and the total card only while
    // there are some.
    emptyBox = new QFrame(content);
    emptyBox->setObjectName(QStringLiteral("noLines"));
    emptyBox->setProperty("card", true);
    auto* layout = new QVBoxLayout(emptyBox);
    layout->setContentsMargins(16, 28, 16, 28);
    auto* text = plainLabel(QStringLiteral("Tap Add Item to add products"), emptyBox);
    text->setProperty("muted", true);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    return emptyBox;
}

QWidget* NewPurchaseScreen::Widgets::buildTotalCard(QWidget* content)
{
    totalCard = new QFrame(content);
    totalCard->setProperty("card", true);
    auto* layout = new QVBoxLayout(totalCard);
    layout->setContentsMargins(16, 12, 16, 12);
    totalCardValue = figureLabel({}, 16, totalCard);
    totalCardValue->setObjectName(QStringLiteral("linesTotal"));
    totalCardValue->setProperty("tone", QStringLiteral("accent"));
    layout->addWidget(labelAndValue(QStringLiteral("Total"), totalCardValue, totalCard));
    return totalCard;
}

void NewPurchaseScreen::Widgets::buildTotals()
{
    // Made without a parent; labelAndValue parents it into the bottom row.
    bottomTotal = figureLabel({}, 18);
    bottomTotal->setObjectName(QStringLiteral("bottomTotal"));
    bottomTotal->setFont(AppTheme::figureFont(18, 700));
    frame->bottom()->addWidget(labelAndValue(QStringLiteral("Total"), bottomTotal, nullptr));

    proceed = new QPushButton(QStringLiteral("Proceed to Payment"));
    proceed->setObjectName(QStringLiteral("proceedToPayment"));
    proceed->setCursor(Qt::PointingHandCursor);
    // The returned pass/fail is not needed here: on a refusal the model sets its error, and the
    // resulting render shows it in the banner.
    connect(proceed, &QPushButton::clicked, &screen, [this] { model.proceedToPayment(); });
    frame->bottom()->addWidget(proceed);
}

void NewPurchaseScreen::Widgets::buildPayment()
{
    payment = new QWidget;
    auto* layout = new QVBoxLayout(payment);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* line = new QFrame(payment);
    line->setProperty("divider", true);
    layout->addWidget(line);
    layout->addLayout(buildPaidRow(payment));
    layout->addWidget(buildBalanceRow(payment));

    hint = plainLabel({}, payment);
    hint->setObjectName(QStringLiteral("saveHint"));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    hint->setProperty("tone", QStringLiteral("accent"));
    layout->addWidget(hint);

    save = new BusyButton(QStringLiteral("Save Purchase"), payment);
    save->setObjectName(QStringLiteral("savePurchase"));
    save->setCursor(Qt::PointingHandCursor);
    // A plain save refuses an amount paid above the total; the model then records the excess,
    // which makes onAccount appear on the next render.
    connect(save, &QPushButton::clicked, &screen, [this] { screen.save(PaidBeyondTotal::refuse); });
    submitOnEnter(payment, save);
    layout->addWidget(save);
    // After a save refused for paying above the total: record the part
    // beyond on account instead.
    onAccount = new QPushButton(payment);
    onAccount->setObjectName(QStringLiteral("OnAccountButton"));
    onAccount->setCursor(Qt::PointingHandCursor);
    // Hidden until renderBottom finds an excess from a refused save.
    onAccount->setVisible(false);
    connect(onAccount, &QPushButton::clicked, &screen, [this] { screen.save(PaidBeyondTotal::onAccount); });
    layout->addWidget(onAccount);
    frame->bottom()->addWidget(payment);
}

QLayout* NewPurchaseScreen::Widgets::buildPaidRow(QWidget* parent)
{
    auto* paid = new QHBoxLayout;
    auto* paidLabel = plainLabel(QStringLiteral("Amount Paid"), parent);
    paid->addWidget(paidLabel);
    pay = new AmountField(parent);
    pay->setMoney(true);
    pay->setObjectName(QStringLiteral("amountPaid"));
    paidLabel->setBuddy(pay);
    // `textEdited` fires only for user edits, not for text set by code, so the text written by
    // payFull or the constructor is not read back through setPaidText.
    connect(pay, &QLineEdit::textEdited, &screen, [this](const QString& text) { model.setPaidText(text); });
    paid->addWidget(pay, 1);
    full = new QPushButton(QStringLiteral("Full"), parent);
    full->setObjectName(QStringLiteral("payFull"));
    full->setProperty("kind", QStringLiteral("text"));
    full->setCursor(Qt::PointingHandCursor);
    connect(full, &QPushButton::clicked, &screen, [this] {
        // payFull sets the paid amount to the whole total and returns it with two decimals, for
        // example "250.00"; the cursor then goes to the end of that text.
        pay->setTextByCode(model.payFull());
        pay->setCursorPosition(int(pay->text().size()));
    });
    paid->addWidget(full);
    return paid;
}

QWidget* NewPurchaseScreen::Widgets::buildBalanceRow(QWidget* parent)
{
    balanceRow = new QWidget(parent);
    auto* balance = new QHBoxLayout(balanceRow);
    balance->setContentsMargins(0, 0, 0, 0);
    auto* balanceLabel = plainLabel(QStringLiteral("Balance to Supplier"), balanceRow);
    balanceLabel->setProperty("tone", QStringLiteral("owed"));
    balance->addWidget(balanceLabel);
    balance->addStretch(1);
    balanceValue = figureLabel({}, 14, balanceRow);
    balanceValue->setObjectName(QStringLiteral("balanceToSupplier"));
    balanceValue->setProperty("tone", QStringLiteral("owed"));
    balance->addWidget(balanceValue);
    return balanceRow;
}

// The views exist before the model is connected and started, so a change published during start()
// already has widgets to draw. Afterwards the reference and amount fields are filled once, since
// render never writes them, and a final render covers a start that published nothing.
NewPurchaseScreen::NewPurchaseScreen(std::optional<QString> purchaseId, QWidget* parent)
    : QWidget(parent), model_(std::move(purchaseId))
{
    setObjectName(QStringLiteral("NewPurchaseScreen"));
    w_ = std::make_unique<Widgets>(*this);
    connect(&model_, &Notifier::changed, this, &NewPurchaseScreen::render);
    model_.start();
    // This fires `textChanged`, so the model receives its own reference back through the
    // connection made in buildHeader.
    w_->reference->setText(model_.reference());
    w_->pay->setTextByCode(model_.initialPaidText());
    render();
    // Keys start on the first action, not on the back arrow.
    focusWhenShown(this, w_->addItem);
}

NewPurchaseScreen::~NewPurchaseScreen() = default;

// The card captures its line's index for removal; the cards are rebuilt on every render, so each
// index matches the model's list at that moment.
QWidget* NewPurchaseScreen::lineCard(int index, const PurchaseLineItem& line)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("lineCard"));
    card->setProperty("card", true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 10, 8, 10);
    layout->setSpacing(8);
    auto* top = new QHBoxLayout;
    auto* name = shared::nameLabel(line.productName, card);
    name->setObjectName(QStringLiteral("lineProduct"));
    name->setFont(AppTheme::textFont(15, 600));
    top->addWidget(name, 1);
    auto* remove = new QToolButton(card);
    remove->setObjectName(QStringLiteral("removeLine"));
    remove->setToolTip(QStringLiteral("Remove"));
    remove->setAutoRaise(true);
    remove->setIcon(icons::icon(icons::deleteIcon, kOwedColor, 20));
    // Removing is blocked while a save runs, so the lines being saved cannot change.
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

// Draws every part of the page from the model's current state; it runs on each `changed()` and
// once from the constructor.
void NewPurchaseScreen::render()
{
    w_->frame->setLoading(model_.isLoading());
    w_->frame->titleBar()->setTitle(model_.title());

    const std::optional<QString>& error = model_.error();
    w_->bannerText->setText(error.value_or(QString()));
    w_->banner->setVisible(error.has_value());

    w_->supplier->setSupplier(model_.supplier());
    const bool saving = model_.isSaving();
    w_->supplier->setEnabled(!saving);
    w_->addItem->setEnabled(!saving);
    renderLines();
    renderBottom();
}

// Throws away all cards and builds one per model line. For example, removing index 1 of three
// lines leaves two, redrawn as cards 0 and 1.
void NewPurchaseScreen::renderLines()
{
    const QList<PurchaseLineItem>& lines = model_.lines();
    clearLayout(w_->cards);
    for (int i = 0; i < lines.size(); ++i)
        w_->cards->addWidget(lineCard(i, lines[i]));
    w_->emptyBox->setVisible(lines.isEmpty());
    w_->totalCard->setVisible(!lines.isEmpty());
    w_->totalCardValue->setText(formatMoney(model_.total()));
}

void NewPurchaseScreen::renderBottom()
{
    // The bottom area, with its total and payment block, shows only while there is at least one
    // line.
    w_->frame->setBottomShown(!model_.lines().isEmpty());
    w_->bottomTotal->setText(formatMoney(model_.total()));
    const bool paymentStage = model_.isPaymentStage();
    w_->proceed->setVisible(!paymentStage);
    w_->payment->setVisible(paymentStage);
    // Focus moves only when the payment stage is entered, tracked by wasPaymentStage_, so later
    // renders in that stage leave the typed amount and cursor alone.
    if (paymentStage && !wasPaymentStage_) {
        // The amount paid is what is typed next.
        w_->pay->setFocus(Qt::OtherFocusReason);
        w_->pay->selectAll();
    }
    wasPaymentStage_ = paymentStage;
    const bool saving = model_.isSaving();
    w_->full->setEnabled(!saving);
    w_->pay->setEnabled(!saving);
    w_->balanceRow->setVisible(model_.showsBalanceRow());
    // Total minus paid, unclamped. For a total of 100 and a paid amount of 60 this reads Le 40.00;
    // at 120 paid the row is hidden, since showsBalanceRow needs more than 0.01 unpaid.
    w_->balanceValue->setText(formatMoney(model_.total() - model_.paidAmount()));
    const QString hint = model_.saveHint();
    w_->hint->setText(hint);
    // The hint shows only when there is text to show, save is disabled, and no save is running.
    w_->hint->setVisible(!hint.isEmpty() && !model_.canSave() && !saving);
    w_->save->setBusy(saving);
    // While saving, the busy button keeps its label and state; they are refreshed once the save
    // ends.
    if (!saving) {
        w_->save->setText(model_.saveLabel());
        w_->save->setEnabled(model_.canSave());
    }
    const std::optional<double>& excess = model_.excess();
    // The excess set by a refused save becomes the on-account offer. For example, a total of 100
    // and 150 paid gives 50, which onAccountLabel turns into the button's text.
    w_->onAccount->setVisible(excess.has_value() && !saving);
    if (excess)
        w_->onAccount->setText(shared::onAccountLabel(*excess));
}

// The sheet calls back with the finished line. The screen pointer guards against the screen having
// closed while the sheet was open, and the sheet is closed before the line reaches the model.
void NewPurchaseScreen::addLine()
{
    QPointer<NewPurchaseScreen> self(this);
    auto sheet = std::make_shared<QPointer<Sheet>>();
    *sheet = openPurchaseLineSheet(this, shared::currentBusinessId(), [self, sheet](const PurchaseLineItem& line) {
        closingSheet(sheet, [&] {
            if (self)
                self->model_.addLine(line);
        });
    });
}

// The picker has two callbacks. Choosing a supplier closes the picker and sets it on the model;
// "add new" closes the picker and then opens the quick-add sheet.
void NewPurchaseScreen::selectSupplier()
{
    QPointer<NewPurchaseScreen> self(this);
    auto sheet = std::make_shared<QPointer<Sheet>>();
    *sheet = openSupplierPicker(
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
                    self->addNewSupplier();
            });
        });
}

void NewPurchaseScreen::addNewSupplier()
{
    QPointer<NewPurchaseScreen> self(this);
    openSupplierQuickAdd(this, shared::currentBusinessId(), [self](const Row& supplier) {
        // Throwing makes the hand-over fail when the screen is gone, instead of setting a supplier
        // on nothing.
        if (!self)
            throw std::runtime_error("the purchase screen has closed");
        self->model_.setSupplier(supplier);
    });
}

// Runs the model's save and leaves quietly when it did nothing or failed, since any failure
// message already sits in the model's error for render to show.
void NewPurchaseScreen::save(PaidBeyondTotal beyond)
{
    QPointer<NewPurchaseScreen> self(this);
    const std::optional<Result<QString>> result = model_.save(shared::currentBusinessId(), beyond);
    // `self` is checked after the save returns, so nothing below touches a screen destroyed
    // meanwhile.
    if (!self || !result || !*result)
        return;
    // Both lists are read again, because the saved purchase and any amount left unpaid change what
    // they show.
    purchasesProvider().invalidate();
    suppliersProvider().invalidate();
    SnackBar::show(this, model_.isEdit() ? QStringLiteral("Purchase updated.") : QStringLiteral("Purchase saved."),
                   SnackBar::Kind::Success);
    AppRouter::current().back();
}

// ---- views for tests ---------------------------------------------------------

QLineEdit* NewPurchaseScreen::referenceField() const
{
    return w_->reference;
}

AmountField* NewPurchaseScreen::payField() const
{
    return w_->pay;
}

QPushButton* NewPurchaseScreen::supplierChip() const
{
    return w_->supplier;
}

QString NewPurchaseScreen::supplierChipText() const
{
    return w_->supplier->label();
}

QString NewPurchaseScreen::errorText() const
{
    // Reads as empty while the banner is hidden, even if the label still holds an old message.
    return w_->banner->isHidden() ? QString() : w_->bannerText->text();
}

BusyButton* NewPurchaseScreen::saveButton() const
{
    return w_->save;
}

QLabel* NewPurchaseScreen::saveHintLabel() const
{
    return w_->hint;
}

} // namespace twl
