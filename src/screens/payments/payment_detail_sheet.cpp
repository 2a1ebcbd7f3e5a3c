/*
 * Shows one party's payments in a sheet: a header with the party's name, its balance line and an
 * Add button, then a list of payment tiles drawn by a custom delegate inside an async view that
 * shows loading, error, empty or content. load reads the payments and the balance through
 * loadPartyPayments and refreshes both. The Add button and each tile's edit part open the payment
 * form, and the delete part asks for confirmation before calling payments::deletePayment. Each
 * successful save or delete goes through changed, which runs the caller's callback and then
 * reloads.
 */
#include "screens/payments/payment_detail_sheet.h"

#include "core/services/balances.h"
#include "core/state/state.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "screens/payments/payment_form.h"
#include "screens/payments/payments_ui.h"
#include "screens/shared/party_logic.h"
#include "screens/shared/shared_ui.h"
#include "widgets/async_view.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/list_page.h"
#include "widgets/sheet.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace twl {

namespace payments {

namespace {

// Names of the two clickable tile parts; the delegate's parts, its tooltip and the partClicked
// handler all compare against these same strings.
const QString kEdit = QStringLiteral("edit");
const QString kDelete = QStringLiteral("delete");

// One payment: its method, notes and date, the amount, and for the roles
// that may change payments the edit and delete buttons.
class PaymentTileDelegate : public RecordTileDelegate {
public:
    // canChange_ is fixed for the delegate's whole life, so a role change after the sheet opens
    // neither adds nor removes the buttons.
    PaymentTileDelegate(bool canChange, QObject* parent) : RecordTileDelegate(parent), canChange_(canChange) {}

    // A row with notes needs a third text line, so its tile grows from 64 to 82 pixels; rows
    // without notes keep two lines.
    int tileHeight(const Row& row, int) const override { return hasNotes(row) ? 82 : 64; }

    // Hit areas of the two round 36-pixel buttons, right-aligned with a 12-pixel margin, 4 pixels
    // apart and centred vertically; for tile.right() 400 the edit button spans x 312..347 and
    // delete 352..387. With no parts, clicks and tooltips on the tile find no button.
    QList<TilePart> parts(const QRect& tile, const Row&) const override
    {
        if (!canChange_)
            return {};
        const int y = tile.center().y() - 18;
        return {{kEdit, QRect(tile.right() - 12 - 36 - 4 - 36, y, 36, 36)},
                {kDelete, QRect(tile.right() - 12 - 36, y, 36, 36)}};
    }

    void paintTile(QPainter* p, const QRect& tile, const Row& row, const TileState& state) const override
    {
        tiles::card(p, tile, state);
        // A tinted circle behind the payment glyph, in the positive colour at alpha 38 of 255;
        // save and restore keep the antialias hint, pen and brush from leaking into later
        // painting.
        const QColor green = AppTheme::positive;
        const QRect circle(tile.left() + 14, tile.center().y() - 18, 36, 36);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QColor ground = green;
        ground.setAlpha(38);
        p->setPen(Qt::NoPen);
        p->setBrush(ground);
        p->drawEllipse(circle);
        p->restore();
        tiles::glyph(p, circle, icons::payment, green, 18);

        // Reserves the buttons' width plus an 8-pixel gap when they are shown (12+36+4+36+8 = 96),
        // otherwise only the 12-pixel margin, so the amount sits just left of the buttons.
        const int partsWidth = canChange_ ? 12 + 36 + 4 + 36 + 8 : 12;
        const QFont amountFont = AppTheme::figureFont(15, 500);
        const QString amount = formatMoney(row.real(QStringLiteral("amount")));
        // The amount box is sized to its text plus 4 pixels; the text column takes whatever
        // remains between the circle and that box.
        const int amountWidth = tiles::textWidth(amountFont, amount) + 4;
        const QRect amountRect(tile.right() - partsWidth - amountWidth, tile.top(), amountWidth, tile.height());
        tiles::text(p, amountRect, amount, amountFont, green, Qt::AlignRight | Qt::AlignVCenter);

        const int left = circle.right() + 14;
        const int width = amountRect.left() - left - 8;
        const int line = 20;
        const int lines = hasNotes(row) ? 3 : 2;
        // Centres the 2 or 3 twenty-pixel lines as one block: for an 82-pixel tile at top 0 the
        // centre is 40, so the lines start at 10, 30 and 50.
        int y = tile.center().y() - lines * line / 2;
        tiles::text(p, QRect(left, y, width, line), shared::methodOf(row), AppTheme::textFont(14, 600), AppTheme::text);
        y += line;
        if (hasNotes(row)) {
            tiles::text(p, QRect(left, y, width, line), row.text(QStringLiteral("notes")), AppTheme::textFont(13),
                        AppTheme::textSecondary);
            y += line;
        }
        tiles::text(p, QRect(left, y, width, line), paymentDateText(row), AppTheme::textFont(12), AppTheme::textMuted);

        // Reuses parts() so the drawn buttons match their hit areas exactly; pressed gets a
        // stronger tint (alpha 60) than hover (30), and delete uses the error colour.
        for (const TilePart& part : parts(tile, row)) {
            const bool danger = part.name == kDelete;
            QColor ink = danger ? AppTheme::error : AppTheme::textSecondary;
            if (state.isHovered(part.name) || state.isPressed(part.name)) {
                p->save();
                p->setRenderHint(QPainter::Antialiasing);
                QColor hover = ink;
                hover.setAlpha(state.isPressed(part.name) ? 60 : 30);
                p->setPen(Qt::NoPen);
                p->setBrush(hover);
                p->drawEllipse(part.rect);
                p->restore();
            }
            tiles::glyph(p, part.rect, danger ? icons::deleteIcon : icons::edit, ink, 20);
        }
    }

    // Plain texts of the fields that paintTile draws, keyed method, notes, date and amount.
    QMap<QString, QString> texts(const Row& row) const override
    {
        return {{QStringLiteral("method"), shared::methodOf(row)},
                {QStringLiteral("notes"), row.text(QStringLiteral("notes"))},
                {QStringLiteral("date"), paymentDateText(row)},
                {QStringLiteral("amount"), formatMoney(row.real(QStringLiteral("amount")))}};
    }

    // Over one of the buttons a tooltip names its action and the event is consumed; anywhere else,
    // and for every other help event, the base delegate decides.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        if (event->type() == QEvent::ToolTip) {
            const QString part = partAt(tileRect(option.rect, index), RecordListModel::rowOf(index), event->pos());
            if (!part.isEmpty()) {
                QToolTip::showText(event->globalPos(),
                                   part == kEdit ? QStringLiteral("Edit payment") : QStringLiteral("Delete payment"),
                                   view);
                return true;
            }
        }
        return RecordTileDelegate::helpEvent(event, view, option, index);
    }

private:
    // Notes count as present whenever the stored text is non-empty.
    static bool hasNotes(const Row& row) { return !row.text(QStringLiteral("notes")).isEmpty(); }

    bool canChange_;
};

// True only when someone is signed in and their role passes canChangePayments; with no session the
// buttons are left out.
bool sessionMayChange()
{
    const std::optional<UserSession>& session = sessionProvider().value();
    return session && canChangePayments(session->role);
}

} // namespace

// Child widgets the methods need after construction; each one is created with a Qt parent, so the
// struct only points at them.
struct PaymentDetail::Widgets {
    QLabel* balanceLine = nullptr;
    AsyncView* view = nullptr;
    RecordListView* list = nullptr;
};

// Builds the header, divider and list, shows the loading state, then reads once; until that read
// succeeds the balance line shows the zero-balance text in the paid tone.
PaymentDetail::PaymentDetail(PartyKind kind, Row party, QString businessId, std::function<void()> onChanged,
                             QWidget* parent)
    : QWidget(parent), kind_(kind), party_(std::move(party)), businessId_(std::move(businessId)),
      onChanged_(std::move(onChanged)), w_(std::make_unique<Widgets>())
{
    setObjectName(QStringLiteral("PaymentDetail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 4, 20, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(badgeLabel(party_.text(QStringLiteral("name")), true, 48, this));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    QLabel* name = shared::nameLabel(party_.text(QStringLiteral("name")), this);
    name->setObjectName(QStringLiteral("PartyName"));
    name->setProperty("title", true);
    name->setFont(AppTheme::titleFont(20));
    names->addWidget(name);
    w_->balanceLine = shared::plainLabel(QString(), this);
    w_->balanceLine->setObjectName(QStringLiteral("BalanceLine"));
    w_->balanceLine->setFont(AppTheme::figureFont(14, 500));
    names->addWidget(w_->balanceLine);
    header->addLayout(names, 1);
    auto* add = new QPushButton(icons::icon(icons::add, AppTheme::onPrimary), QStringLiteral("Add"), this);
    add->setObjectName(QStringLiteral("AddPaymentButton"));
    Overlay::setMainAction(add);
    add->setCursor(Qt::PointingHandCursor);
    // Opens the form for a new payment; the returned sheet is not kept.
    connect(add, &QPushButton::clicked, this, [this] { showForm(); });
    header->addWidget(add, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    auto* divider = new QFrame(this);
    divider->setProperty("divider", true);
    layout->addWidget(divider);

    w_->list = new RecordListView(this);
    w_->list->setObjectName(QStringLiteral("PaymentRows"));
    // The delegate is parented to the list, so it is deleted together with the list.
    w_->list->setTileDelegate(new PaymentTileDelegate(sessionMayChange(), w_->list));
    w_->list->setSpacing(TileSpacing{0, 8, 4, 8});
    // Gives the row model a one-line text per row: the method and the formatted amount.
    w_->list->rowModel()->setDisplayText([](const Row& row) {
        return shared::methodOf(row) + QStringLiteral(" ") + formatMoney(row.real(QStringLiteral("amount")));
    });
    w_->list->setMinimumHeight(280);
    // Routes clicks on a tile's buttons and ignores any other part name; deletePayment is a
    // coroutine that is not awaited here, so the handler returns as soon as it first suspends at
    // the confirm dialog.
    connect(w_->list, &RecordListView::partClicked, this, [this](const QString& part, const Row& row) {
        if (part == kEdit)
            showForm(row);
        else if (part == kDelete)
            deletePayment(row);
    });
    w_->view = new AsyncView(w_->list, this);
    w_->view->setEmptyText(QStringLiteral("No payments recorded"));
    w_->view->showLoading();
    layout->addWidget(w_->view, 1);
    // Before the first read the balance is 0.
    w_->balanceLine->setText(balanceLine(kind_, 0));
    w_->balanceLine->setProperty("tone", QStringLiteral("paid"));
    load();
}

PaymentDetail::~PaymentDetail() = default;

RecordListView* PaymentDetail::list() const
{
    return w_->list;
}

QLabel* PaymentDetail::balanceLabel() const
{
    return w_->balanceLine;
}

// Reads the payments and the balance together. A failed read replaces the view with an error only
// before the first success; a later failed refresh keeps the rows and balance already shown.
void PaymentDetail::load()
{
    PartyPayments loaded;
    try {
        loaded = loadPartyPayments(kind_, party_.text(QStringLiteral("id")));
    } catch (...) {
        if (!loaded_)
            w_->view->showError(describeException(std::current_exception()));
        return;
    }
    loaded_ = true;
    balance_ = loaded.balance;
    w_->balanceLine->setText(balanceLine(kind_, balance_));
    // The accent tone marks money still owed beyond kSettledTolerance. The property changes after
    // the style was already applied, which is why repolish follows.
    w_->balanceLine->setProperty("tone",
                                 balance_ > kSettledTolerance ? QStringLiteral("accent") : QStringLiteral("paid"));
    AppTheme::repolish(w_->balanceLine);
    w_->list->setRows(loaded.payments);
    if (loaded.payments.isEmpty())
        w_->view->showEmpty();
    else
        w_->view->showContent();
}

// The caller's callback runs first, then this sheet reads itself again from the database.
void PaymentDetail::changed()
{
    if (onChanged_)
        onChanged_();
    load();
}

// The form's callback holds a QPointer, so a detail widget destroyed before the form saves is
// never touched. balance_ is the last loaded balance, which the form shows and checks first.
Sheet* PaymentDetail::showForm(const std::optional<Row>& existing)
{
    QPointer<PaymentDetail> self(this);
    return openPaymentForm(this, kind_, party_, businessId_, existing, balance_, [self] {
        if (self)
            self->changed();
    });
}

// Takes the payment by value, so the coroutine keeps its own copy across the co_await. self is
// checked after the dialog because the widget may be gone by then.
QCoro::Task<> PaymentDetail::deletePayment(Row payment)
{
    QPointer<PaymentDetail> self(this);
    ConfirmText question{.title = QStringLiteral("Delete Payment"),
                         .message = deleteQuestion(payment),
                         .confirmLabel = QStringLiteral("Delete")};
    const std::optional<bool> answer = co_await confirmDialog(this, std::move(question));
    // Ends here on a dismissed dialog (no answer) as well as on a No.
    if (!self || answer != true)
        co_return;
    const std::optional<UserSession>& session = sessionProvider().value();
    if (!session)
        co_return;
    const PaymentResult result = payments::deletePayment(kind_, party_, payment, *session);
    // A not-found error means the payment was deleted elsewhere, so the list is read again to drop
    // it; other failures leave the list as it is.
    if (!result) {
        SnackBar::show(this, result.errorText(), SnackBar::Kind::Error);
        if (result.error().kind == ErrorKind::NotFound) // deleted meanwhile
            load();
        co_return;
    }
    // A notice about sales that lost credit is shown as info; changed() then runs the callback and
    // reloads.
    if (const QString& notice = result.value().notice; !notice.isEmpty())
        SnackBar::show(this, notice, SnackBar::Kind::Info);
    changed();
}

} // namespace payments

// Creates the detail without a parent and hands it to Sheet::open. The detail already loads its
// data in its constructor, before the sheet opens.
Sheet* openPaymentDetail(QWidget* anchor, payments::PartyKind kind, const Row& party, const QString& businessId,
                         std::function<void()> onChanged)
{
    auto* detail = new payments::PaymentDetail(kind, party, businessId, std::move(onChanged));
    Sheet* sheet = Sheet::open(anchor, detail, {0.75, 0.95});
    sheet->setObjectName(QStringLiteral("PaymentDetailSheet"));
    return sheet;
}

} // namespace twl
