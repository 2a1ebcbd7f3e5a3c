/*
 * Shows the business's suppliers as a searchable list of painted tiles and routes each tile's
 * actions: e-mailing a payment request, editing, deleting, opening the detail, and sending
 * requests to every owed supplier at once. Rows come from suppliersProvider, and its changed
 * signal re-renders the list; the form and detail report changes through listRefreshProvider.
 * SupplierTileDelegate both paints a tile and reports the rectangles of its clickable parts, and
 * the part names it gives are the ones the click handler dispatches on. The coroutine actions keep
 * a QPointer to the screen and check it after waiting on a dialog or a send.
 */
#include "screens/suppliers/suppliers_screen.h"

#include "core/database/db_notifier.h"
#include "widgets/router/app_router.h"
#include "core/services/delete_guard.h"
#include "core/services/statement_service.h"
#include "core/state/state.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "providers/suppliers_provider.h"
#include "screens/shared/party_logic.h"
#include "screens/shared/sending_logic.h"
#include "screens/shared/session_logic.h"
#include "screens/shared/shared_ui.h"
#include "screens/suppliers/supplier_detail.h"
#include "screens/suppliers/supplier_form.h"
#include "screens/suppliers/suppliers_logic.h"
#include "screens/suppliers/suppliers_ui.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace twl {

namespace {

using namespace suppliers;
using shared::BatchOutcome;
using shared::iconMessage;
using shared::plainLabel;

// Blue of the "Edit" actions.
const QColor& kBlue = AppTheme::info;

// reason is taken by value, so the coroutine frame keeps its own copy while the dialog is open;
// the task ends when the dialog closes, whichever way it closed.
QCoro::Task<> showCannotDelete(QWidget* anchor, QString reason)
{
    QWidget* body = iconMessage(icons::block, AppTheme::error, reason, QStringLiteral("CannotDeleteReason"));
    DialogPanel* dialog = DialogPanel::open(anchor, QStringLiteral("Cannot Delete"), body);
    dialog->setObjectName(QStringLiteral("CannotDeleteDialog"));
    dialog->addButton(QStringLiteral("OK"), QStringLiteral("text"), true);
    co_await Overlay::waitClosed(dialog);
}

// ---- a line of the list ---------------------------------------------------

// The truck badge, the name and phone; on the right what is owed (a red pill)
// or "Settled", and under it the "Email" chip, "Edit" and the delete icon.
class SupplierTileDelegate : public RecordTileDelegate {
public:
    using RecordTileDelegate::RecordTileDelegate;

    int tileHeight(const Row& row, int) const override
    {
        // The taller of the 42-pixel badge, the name column and the right column, plus 26 for the
        // 13-pixel top and bottom insets of content(). With a name column of 40 and a right column
        // of 66, the tile is 92 high.
        return std::max({42, namesHeight(row), rightHeight(row)}) + 26;
    }

    void paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const override
    {
        tiles::card(painter, tile, state);
        const QRect c = content(tile);
        const QRect badge(c.left(), c.top(), 42, 42);
        painter->setPen(Qt::NoPen);
        // The badge is the primary colour at low alpha behind a full-strength glyph.
        QColor tint = AppTheme::primary;
        tint.setAlpha(36);
        painter->setBrush(tint);
        painter->drawEllipse(badge);
        tiles::glyph(painter, badge, icons::localShipping, AppTheme::primary, 21);

        const QRect figure = figureRect(c, row);
        const int left = badge.right() + 1 + 12;
        // Name and phone stop 12 pixels short of whichever comes first, the figure or the leftmost
        // action part.
        const int width = std::min(figure.left(), partsLeft(c, row)) - 12 - left;
        int y = c.top();
        tiles::text(painter, QRect(left, y, width, tiles::lineHeight(nameFont())), row.text(QStringLiteral("name")),
                    nameFont(), AppTheme::text);
        y += tiles::lineHeight(nameFont()) + 2;
        if (!row.isNull(QStringLiteral("phone")))
            tiles::text(painter, QRect(left, y, width, tiles::lineHeight(lineFont())),
                        row.text(QStringLiteral("phone")), lineFont(), AppTheme::textSecondary);

        // Same test as figureText and figureSize, so the pill, its size and its words agree: a
        // positive balance is a red pill, anything else the green "Settled" text.
        if (supplierBalance(row) > 0)
            tiles::pill(painter, figure, figureText(row), AppTheme::error);
        else
            tiles::text(painter, figure, figureText(row), settledFont(), AppTheme::success,
                        Qt::AlignRight | Qt::AlignVCenter);

        // Any part other than email or edit is painted as the delete icon, with a background only
        // while it is hovered or pressed.
        for (const TilePart& part : parts(tile, row)) {
            const bool hovered = state.isHovered(part.name), pressed = state.isPressed(part.name);
            if (part.name == QLatin1String("email")) {
                tiles::iconLink(painter, part.rect, QStringLiteral("Email"), icons::mail, hovered, pressed);
            } else if (part.name == QLatin1String("edit")) {
                tiles::textButton(painter, part.rect, QStringLiteral("Edit"), kBlue, hovered, pressed);
            } else {
                if (hovered || pressed) {
                    painter->setPen(Qt::NoPen);
                    painter->setBrush(pressed ? AppTheme::border : AppTheme::raised);
                    painter->drawRoundedRect(part.rect, 4, 4);
                }
                tiles::glyph(painter, part.rect, icons::deleteIcon, AppTheme::error, 16);
            }
        }
    }

    QList<TilePart> parts(const QRect& tile, const Row& row) const override
    {
        // Parts are laid out from the right edge leftwards in a row kActions high, 6 pixels under
        // the figure: delete flush right, Edit 10 pixels left of it, then the Email chip 10 pixels
        // further left only when the supplier has an e-mail. Delete and the chip are centred in
        // the row; Edit sits at its top.
        const QRect c = content(tile);
        const int top = figureRect(c, row).bottom() + 1 + 6;
        const QRect remove(c.right() - kDelete.width() + 1, top + (kActions - kDelete.height()) / 2, kDelete.width(),
                           kDelete.height());
        const QSize editSize = tiles::textButtonSize(QStringLiteral("Edit"));
        const QRect edit(remove.left() - 10 - editSize.width(), top, editSize.width(), editSize.height());
        QList<TilePart> list;
        if (hasEmail(row)) {
            const QSize chip = tiles::iconLinkSize(QStringLiteral("Email"), icons::mail);
            list.append({QStringLiteral("email"),
                         QRect(edit.left() - 10 - chip.width(), top + (kActions - chip.height()) / 2, chip.width(),
                               chip.height())});
        }
        list.append({QStringLiteral("edit"), edit});
        list.append({QStringLiteral("delete"), remove});
        return list;
    }

    QMap<QString, QString> texts(const Row& row) const override
    {
        // The texts the tile shows, keyed by part; phone and chip are present only when they are
        // painted.
        QMap<QString, QString> map{{QStringLiteral("name"), row.text(QStringLiteral("name"))},
                                   {QStringLiteral("figure"), figureText(row)}};
        if (!row.isNull(QStringLiteral("phone")))
            map.insert(QStringLiteral("phone"), row.text(QStringLiteral("phone")));
        if (hasEmail(row))
            map.insert(QStringLiteral("chip"), QStringLiteral("Email"));
        return map;
    }

private:
    // The delete hit area, and the height of the actions row under the figure.
    static constexpr QSize kDelete{26, 26};
    static constexpr int kActions = 36;

    static const QFont& nameFont() { return tiles::font(15, 600); }
    static const QFont& lineFont() { return tiles::font(14); }
    static const QFont& settledFont() { return tiles::font(13, 600); }
    // The 15- and 13-pixel insets must match the +26 in tileHeight and the reversed adjustment in
    // partsLeft.
    static QRect content(const QRect& tile) { return tile.adjusted(15, 13, -15, -13); }

    static QString figureText(const Row& row)
    {
        const double balance = supplierBalance(row);
        // A zero or negative balance both read as "Settled".
        return balance > 0 ? QStringLiteral("Owe: ") + formatMoney(balance) : QStringLiteral("Settled");
    }
    static QSize figureSize(const Row& row)
    {
        const QString text = figureText(row);
        return supplierBalance(row) > 0
            ? tiles::pillSize(text)
            : QSize(tiles::textWidth(settledFont(), text), tiles::lineHeight(settledFont()));
    }
    static QRect figureRect(const QRect& c, const Row& row)
    {
        const QSize size = figureSize(row);
        // The figure and the actions together are centred vertically in the content, with the
        // figure right-aligned at their top.
        const int top = c.center().y() - rightHeight(row) / 2;
        return QRect(c.right() - size.width() + 1, top, size.width(), size.height());
    }
    static int rightHeight(const Row& row) { return figureSize(row).height() + 6 + kActions; }
    static int namesHeight(const Row& row)
    {
        return tiles::lineHeight(nameFont())
            + (row.isNull(QStringLiteral("phone")) ? 0 : 2 + tiles::lineHeight(lineFont()));
    }
    int partsLeft(const QRect& c, const Row& row) const
    {
        int left = c.right();
        // parts() expects a whole tile, so the content rectangle is grown back by the insets
        // first; the leftmost part edge found here bounds the name and phone text.
        for (const TilePart& part : parts(c.adjusted(-15, -13, 15, 13), row))
            left = std::min(left, part.rect.left());
        return left;
    }
};

} // namespace

// ---- the page -----------------------------------------------------------------

SuppliersScreen::SuppliersScreen(QWidget* parent) : ListPage(QStringLiteral("Suppliers"), parent)
{
    setObjectName(QStringLiteral("SuppliersScreen"));
    titleBar()->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    titleBar()->addAction(icons::mail, QStringLiteral("Send Batch Statements"), [this] { sendBatchReminders(); });
    // Refresh both notifies the listeners of listRefreshProvider and reloads the provider itself.
    titleBar()->addAction(icons::refresh, QStringLiteral("Refresh"), [] {
        listRefreshProvider().notify();
        suppliersProvider().refresh();
    });
    addSearchField(QStringLiteral("Search suppliers\u2026"), QStringLiteral("SupplierSearch"));

    list()->setTileDelegate(new SupplierTileDelegate);
    list()->rowModel()->setDisplayText([](const Row& row) { return row.text(QStringLiteral("name")); });
    // The filter runs on each row with the current search text; searchChanged re-runs it without
    // reloading.
    list()->setFilter([this](const Row& row) { return shared::matchesNameOrPhone(row, searchText()); });
    connect(this, &ListPage::searchChanged, this, &ListPage::refilter);
    connect(list(), &RecordListView::openRequested, this, &SuppliersScreen::showDetail);
    // The part names are those given by SupplierTileDelegate::parts; an unknown name does nothing.
    connect(list(), &RecordListView::partClicked, this, [this](const QString& part, const Row& row) {
        if (part == QLatin1String("email"))
            sendOne(row);
        else if (part == QLatin1String("edit"))
            openForm(row);
        else if (part == QLatin1String("delete"))
            askDeleteSupplier(row);
    });

    QWidget* empty = makeEmptyView(icons::localShipping, QStringLiteral("No suppliers yet"),
                                   QStringLiteral("Add Supplier"), [this] { openForm(std::nullopt); });
    empty->setObjectName(QStringLiteral("SuppliersEmpty"));
    // The empty view's button is found by its object name and renamed; it and the floating button
    // both open a blank form.
    auto* add = empty->findChild<QPushButton*>(QStringLiteral("EmptyButton"));
    add->setObjectName(QStringLiteral("AddSupplierEmpty"));
    add->setProperty("kind", QStringLiteral("outlined"));
    setEmptyWidget(empty);
    setActionButton(icons::add, QStringLiteral("Add Supplier"), [this] {
        openForm(std::nullopt);
    })->setObjectName(QStringLiteral("AddSupplierFab"));

    // From here on, render runs for every provider change, and it runs once now for the state
    // already held.
    connect(&suppliersProvider(), &Notifier::changed, this, &SuppliersScreen::render);
    suppliersProvider().showIn(this);
    render();
}

void SuppliersScreen::render()
{
    // Hands the provider's current state to ListPage in one call.
    showRows(suppliersProvider().state());
}

void SuppliersScreen::openForm(const std::optional<Row>& existing)
{
    const std::optional<UserSession>& session = sessionProvider().value();
    // Without a session the form gets an empty business id, which addSupplier refuses before
    // writing.
    const QString businessId = session ? session->businessId.value_or(QString()) : QString();
    openSupplierForm(this, businessId, existing, [] { listRefreshProvider().notify(); });
}

void SuppliersScreen::showDetail(const Row& supplier)
{
    openSupplierDetail(this, supplier, [] { listRefreshProvider().notify(); });
}

QCoro::Task<> SuppliersScreen::askDeleteSupplier(Row supplier)
{
    // Guards the awaits below; the supplier is held by value in the coroutine frame.
    QPointer<SuppliersScreen> self(this);
    std::optional<Result<void>> check;
    try {
        // The guard is asked before the question, so a supplier that cannot be deleted never
        // reaches it; a thrown error shows as a snackbar.
        check = DeleteGuard::instance().checkSupplier(supplier.text(QStringLiteral("id")));
    } catch (...) {
        SnackBar::show(this, describeException(std::current_exception()), SnackBar::Kind::Error);
        co_return;
    }
    if (!*check) {
        // The text is copied out before the await and handed over by value.
        const QString reason = check->errorText();
        co_await showCannotDelete(this, reason);
        co_return;
    }
    ConfirmText question{.title = QStringLiteral("Delete Supplier"),
                         .message = deleteQuestion(supplier),
                         .confirmLabel = QStringLiteral("Delete")};
    const std::optional<bool> answer = co_await confirmDialog(this, std::move(question));
    // A dismissed dialog gives no value and counts as no, and a destroyed screen stops here.
    if (!self || answer != true)
        co_return;
    // The session is read after the question, as it stands at the moment of deleting.
    const std::optional<UserSession> session = sessionProvider().value();
    if (!session)
        co_return;
    // deleteSupplier asks the guard again; storage failures go to a snackbar, while any other
    // refusal, such as the guard's, goes to the cannot-delete dialog.
    const Result<void> deleted = deleteSupplier(supplier, *session);
    if (!deleted && deleted.error().kind == ErrorKind::Storage) {
        SnackBar::show(this, deleted.errorText(), SnackBar::Kind::Error);
    } else if (!deleted) {
        const QString reason = deleted.errorText();
        co_await showCannotDelete(this, reason);
    }
}

QCoro::Task<> SuppliersScreen::sendBatchReminders()
{
    QPointer<SuppliersScreen> self(this);
    // The business name is read before any wait and carried into the sending.
    const QString businessName = shared::currentBusinessName();
    Rows rows;
    try {
        // suppliersOwed throws on a database failure, which is shown here as a snackbar.
        rows = suppliersOwed(shared::currentBusinessId());
    } catch (...) {
        SnackBar::show(this, describeException(std::current_exception()), SnackBar::Kind::Error);
        co_return;
    }
    if (rows.isEmpty()) {
        // With nothing owed, a success note shows for 4000 ms and no dialog opens.
        SnackBar::show(this, QStringLiteral("No outstanding supplier balances."), SnackBar::Kind::Success, 4000);
        co_return;
    }

    // The dialog lists at most five suppliers, but every row is sent.
    const BatchSummary summary = summarizeBatch(rows);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->addWidget(icons::label(icons::mail, AppTheme::primary, 22));
    QLabel* count = plainLabel(summary.countLine);
    count->setObjectName(QStringLiteral("BatchCount"));
    count->setProperty("secondary", true);
    head->addWidget(count, 1);
    layout->addLayout(head);
    for (const Row& row : summary.shown) {
        auto* line = new QHBoxLayout;
        line->addWidget(shared::nameLabel(row.text(QStringLiteral("name"))), 1);
        line->addWidget(colouredLabel(formatMoney(row.real(QStringLiteral("balance"))), AppTheme::error,
                                      AppTheme::figureFont(13, 600)));
        layout->addLayout(line);
    }
    DialogPanel* dialog = DialogPanel::open(this, QStringLiteral("Send Payment Schedules"), body);
    dialog->setObjectName(QStringLiteral("BatchDialog"));
    dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("text"), false);
    dialog->addButton(QStringLiteral("Send Statements"), QString(), true);
    // Only the "Send Statements" button closes with true; Cancel or a dismissal sends nothing.
    const QVariant answer = co_await Overlay::waitClosed(dialog);
    if (!self || answer != QVariant(true))
        co_return;

    // rows is copied into the task; the failure count is shown only if the screen still exists
    // when sending ends.
    const BatchOutcome outcome = co_await sendPaymentRequests(rows, businessName);
    if (self && outcome.failed > 0)
        SnackBar::show(self, failedRequestsMessage(outcome.failed), SnackBar::Kind::Error);
}

QCoro::Task<> SuppliersScreen::sendOne(Row supplier)
{
    const QString businessName = shared::currentBusinessName();
    // Captures the name and the supplier by value, so the function owns its data for as long as
    // sendDocument holds it.
    std::function<QCoro::Task<>()> send = [businessName, supplier] {
        return StatementService::instance().sendSupplierStatement(businessName, supplier.text(QStringLiteral("id")),
                                                                  supplier.text(QStringLiteral("name")));
    };
    // (The task is named first: GCC 12 destroys a temporary lambda in a
    // co_await twice.)
    QCoro::Task<> sending = shared::sendDocument(this, QStringLiteral("Payment request"), std::move(send));
    co_await std::move(sending);
}

} // namespace twl
