/*
 * Shows the current business's customers as painted tiles and carries out the actions on them.
 * CustomerTileDelegate measures, paints and hit-tests each tile with one layout function fed by
 * tileFigures, so the clickable parts sit exactly where they are drawn. The screen sets up its
 * title-bar actions, search filter, empty view and add button, and redraws from customersProvider
 * whenever that provider signals a change. Tile parts lead to the customer form or to one
 * statement. Batch reminders read who owes, confirm through a summary dialog and then send the
 * statements in turn.
 */
#include "screens/customers/customers_screen.h"

#include "core/database/db_notifier.h"
#include "widgets/router/app_router.h"
#include "core/services/statement_service.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "providers/customers_provider.h"
#include "screens/customers/customer_detail.h"
#include "screens/customers/customer_form.h"
#include "screens/customers/customers_logic.h"
#include "screens/shared/party_logic.h"
#include "screens/shared/session_logic.h"
#include "screens/shared/shared_ui.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/snack_bar.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace twl {

namespace customers {

namespace {

// Column names read from customer rows; the email column is customer_email, not email.
const QString kName = QStringLiteral("name");
const QString kPhone = QStringLiteral("phone");
const QString kEmail = QStringLiteral("customer_email");

const QFont& nameFont()
{
    return tiles::font(15, 600);
}

const QFont& lineFont()
{
    return tiles::font(14);
}

// Where the pieces of a customer tile go: computed once per paint and per
// hit-test from the same rules.
struct CustomerTileLayout {
    QRect content; // inside the card's border and padding
    QRect badge;
    QRect figure;
    QRect chip; // empty without a statement chip
    QRect edit;
    QRect texts;
};

// Parallel lists with one entry per shown line: always the name, then the phone and email when
// present, so there is at least one line.
struct CustomerLines {
    QStringList texts;
    QList<const QFont*> fonts;
    QList<QColor> colors;
};

CustomerLines linesOf(const Row& row, const TileFigures& f)
{
    CustomerLines lines;
    lines.texts << row.text(kName);
    lines.fonts << &nameFont();
    lines.colors << AppTheme::text;
    if (!row.isNull(kPhone)) {
        lines.texts << row.text(kPhone);
        lines.fonts << &lineFont();
        lines.colors << AppTheme::textSecondary;
    }
    if (f.hasEmail) {
        lines.texts << row.text(kEmail);
        lines.fonts << &lineFont();
        lines.colors << AppTheme::textMuted;
    }
    return lines;
}

// Credit shows "Credit " and the credit amount, Owes the balance alone, and Settled leaves the
// switch for the final return.
QString figureText(const TileFigures& f)
{
    switch (f.badge) {
    case TileFigures::Badge::Credit: return QStringLiteral("Credit ") + formatMoney(f.credit);
    case TileFigures::Badge::Owes: return formatMoney(f.balance);
    case TileFigures::Badge::Settled: break;
    }
    return QStringLiteral("Settled");
}

// Empty when no chip is offered; otherwise Email for customers with an email and Share for the
// rest, matching the icon that layoutOf and paintTile pick.
QString chipText(const TileFigures& f)
{
    return f.statementChip ? (f.hasEmail ? QStringLiteral("Email") : QStringLiteral("Share")) : QString();
}

// Settled is plain text sized by its font; the two other figures are pills.
QSize figureSize(const TileFigures& f)
{
    const QString text = figureText(f);
    return f.badge == TileFigures::Badge::Settled
        ? QSize(tiles::textWidth(lineFont(), text), tiles::lineHeight(lineFont()))
        : tiles::pillSize(text);
}

// The line heights plus a 2px gap between lines; three lines add 4 for the gaps.
int textsHeight(const CustomerLines& lines)
{
    int height = 2 * (int(lines.texts.size()) - 1);
    for (const QFont* font : lines.fonts)
        height += tiles::lineHeight(*font);
    return height;
}

// The heights alone, without measuring the texts' widths (each tile's height
// is asked for when the list lays out).
int figureHeight(const TileFigures& f)
{
    // Settled uses the plain line height; otherwise the pill height, measured on an empty text.
    return f.badge == TileFigures::Badge::Settled ? tiles::lineHeight(lineFont()) : tiles::pillSize(QString()).height();
}

int rightHeight(const TileFigures& f)
{
    // The figure above the Edit row with a 6px gap; layoutOf uses the same 6, so the height and
    // the positions must change together.
    return figureHeight(f) + 6 + tiles::textButtonSize(QString()).height();
}

// The right column (figure over chip and Edit) is right-aligned and centred vertically, the badge
// sits at the left, and the texts fill what lies between with 14px gaps. For a tile 400 wide from
// x 0, the content spans 17 to 382, the badge 17 to 60 and the texts start at 75; a right column
// 100 wide leaves them 194 wide, ending 14px before it at 283.
CustomerTileLayout layoutOf(const QRect& tile, const Row& row, const TileFigures& f)
{
    CustomerTileLayout l;
    l.content = tile.adjusted(17, 13, -17, -13);
    const QRect& c = l.content;
    l.badge = QRect(c.left(), c.center().y() - 21, 44, 44);

    const QSize figure = figureSize(f);
    const QSize edit = tiles::textButtonSize(QStringLiteral("Edit"));
    const QString chip = chipText(f);
    const QSize chipSize =
        chip.isEmpty() ? QSize() : tiles::iconLinkSize(chip, f.hasEmail ? icons::mail : icons::share);
    const int actionsWidth = edit.width() + (chip.isEmpty() ? 0 : chipSize.width() + 8);
    const int rightWidth = std::max(figure.width(), actionsWidth);
    const int rightTop = c.center().y() - rightHeight(f) / 2;
    // The +1 turns QRect's inclusive right edge into the start of a right-aligned box.
    l.figure = QRect(c.right() - figure.width() + 1, rightTop, figure.width(), figure.height());
    const int actionsTop = rightTop + figure.height() + 6;
    l.edit = QRect(c.right() - edit.width() + 1, actionsTop, edit.width(), edit.height());
    // The chip sits 8px left of Edit and is centred vertically on Edit's row.
    if (!chip.isEmpty())
        l.chip = QRect(l.edit.left() - 8 - chipSize.width(), actionsTop + (edit.height() - chipSize.height()) / 2,
                       chipSize.width(), chipSize.height());
    const int textsLeft = l.badge.right() + 1 + 14;
    l.texts = QRect(textsLeft, c.top(), c.right() - rightWidth - 14 - textsLeft + 1, c.height());
    Q_UNUSED(row);
    return l;
}

// The customer tile (see CustomersScreen).
class CustomerTileDelegate : public RecordTileDelegate {
public:
    using RecordTileDelegate::RecordTileDelegate;
    int tileHeight(const Row& row, int width) const override;
    void paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const override;
    QList<TilePart> parts(const QRect& tile, const Row& row) const override;
    QMap<QString, QString> texts(const Row& row) const override;
};

// The tallest of the 44px badge, the text column and the right column, plus 26 for the 13px top
// and bottom insets; the width is not used.
int CustomerTileDelegate::tileHeight(const Row& row, int) const
{
    const TileFigures f = tileFigures(row);
    return std::max({44, textsHeight(linesOf(row, f)), rightHeight(f)}) + 26;
}

void CustomerTileDelegate::paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const
{
    const TileFigures f = tileFigures(row);
    const CustomerTileLayout l = layoutOf(tile, row, f);
    tiles::card(painter, tile, state);
    tiles::initialBadge(painter, l.badge, shared::initialOf(row.text(kName)));

    // The lines share the height as a column of labels would.
    const CustomerLines lines = linesOf(row, f);
    // n is at least 1 because the name is always a line. With a text area 70 high and three lines,
    // each slot is (70 - 4) / 3 = 22, placed at 0, 24 and 48.
    const int n = int(lines.texts.size());
    const int slot = (l.texts.height() - 2 * (n - 1)) / n;
    for (int i = 0; i < n; ++i) {
        const QRect line(l.texts.left(), l.texts.top() + i * (slot + 2), l.texts.width(), slot);
        tiles::text(painter, line, lines.texts.at(i), *lines.fonts.at(i), lines.colors.at(i));
    }

    const QString figure = figureText(f);
    // An owed balance is a primary pill, credit an info pill, and Settled plain success text
    // aligned right.
    switch (f.badge) {
    case TileFigures::Badge::Credit: tiles::pill(painter, l.figure, figure, AppTheme::info); break;
    case TileFigures::Badge::Owes: tiles::pill(painter, l.figure, figure, AppTheme::primary); break;
    case TileFigures::Badge::Settled:
        tiles::text(painter, l.figure, figure, lineFont(), AppTheme::success, Qt::AlignRight | Qt::AlignVCenter);
        break;
    }
    // Hover and press states are keyed by the same part names that parts() reports.
    if (!l.chip.isEmpty())
        tiles::iconLink(painter, l.chip, chipText(f), f.hasEmail ? icons::mail : icons::share,
                        state.isHovered(QStringLiteral("statement")), state.isPressed(QStringLiteral("statement")));
    tiles::textButton(painter, l.edit, QStringLiteral("Edit"), AppTheme::info, state.isHovered(QStringLiteral("edit")),
                      state.isPressed(QStringLiteral("edit")));
}

// Built from the same layoutOf as painting, so clicks land on the drawn chip and Edit; statement
// is listed only when the chip is shown.
QList<TilePart> CustomerTileDelegate::parts(const QRect& tile, const Row& row) const
{
    const CustomerTileLayout l = layoutOf(tile, row, tileFigures(row));
    QList<TilePart> list{{QStringLiteral("edit"), l.edit}};
    if (!l.chip.isEmpty())
        list.append({QStringLiteral("statement"), l.chip});
    return list;
}

// Phone, email and chip are present only when the tile shows them.
QMap<QString, QString> CustomerTileDelegate::texts(const Row& row) const
{
    const TileFigures f = tileFigures(row);
    QMap<QString, QString> map{{QStringLiteral("name"), row.text(kName)}, {QStringLiteral("figure"), figureText(f)}};
    if (!row.isNull(kPhone))
        map.insert(QStringLiteral("phone"), row.text(kPhone));
    if (f.hasEmail)
        map.insert(QStringLiteral("email"), row.text(kEmail));
    if (f.statementChip)
        map.insert(QStringLiteral("chip"), chipText(f));
    return map;
}

} // namespace

} // namespace customers

using namespace customers;
using shared::colouredLabel;
using shared::currentBusinessId;
using shared::currentBusinessName;
using shared::plainLabel;

CustomersScreen::CustomersScreen(QWidget* parent) : ListPage(QStringLiteral("Customers"), parent)
{
    setObjectName(QStringLiteral("CustomersScreen"));
    titleBar()->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    titleBar()->addAction(icons::mail, QStringLiteral("Send Batch Reminders"), [this] { sendBatchReminders(); });
    // Refresh notifies listRefreshProvider and reloads customersProvider; the screen repaints
    // through the changed connection below.
    titleBar()->addAction(icons::refresh, QStringLiteral("Refresh"), [] {
        listRefreshProvider().notify();
        customersProvider().refresh();
    });
    addSearchField(QStringLiteral("Search customers\u2026"), QStringLiteral("CustomerSearch"));

    list()->setTileDelegate(new CustomerTileDelegate);
    list()->rowModel()->setDisplayText([](const Row& row) { return row.text(QStringLiteral("name")); });
    // Rows are kept when their name or phone matches the current search text, and each search
    // change reapplies the filter.
    list()->setFilter([this](const Row& row) { return shared::matchesNameOrPhone(row, searchText()); });
    connect(this, &ListPage::searchChanged, this, &ListPage::refilter);
    connect(list(), &RecordListView::openRequested, this, &CustomersScreen::showDetail);
    // Edit opens the form on the clicked row; statement sends that one customer's statement.
    connect(list(), &RecordListView::partClicked, this, [this](const QString& part, const Row& row) {
        if (part == QLatin1String("edit"))
            openCustomerForm(this, currentBusinessId(), row);
        else if (part == QLatin1String("statement"))
            sendStatement(row);
    });

    QWidget* empty =
        makeEmptyView(icons::people, QStringLiteral("No customers yet"), QStringLiteral("Add First Customer"),
                      [this] { openCustomerForm(this, currentBusinessId()); });
    empty->setObjectName(QStringLiteral("CustomersEmpty"));
    // Renames the button that makeEmptyView created under EmptyButton, so this screen's button has
    // its own object name.
    empty->findChild<QPushButton*>(QStringLiteral("EmptyButton"))
        ->setObjectName(QStringLiteral("AddFirstCustomerButton"));
    setEmptyWidget(empty);

    setActionButton(icons::personAdd, QStringLiteral("Add Customer"), [this] {
        openCustomerForm(this, currentBusinessId());
    })->setObjectName(QStringLiteral("AddCustomerButton"));

    // Each provider change redraws the list; the direct render shows the state the provider
    // already holds before any change arrives.
    connect(&customersProvider(), &Notifier::changed, this, [this] { render(); });
    customersProvider().showIn(this);
    render();
}

CustomersScreen::~CustomersScreen() = default;

void CustomersScreen::render()
{
    showRows(customersProvider().state());
}

void CustomersScreen::showDetail(const Row& customer)
{
    // The callback handed to the detail notifies listRefreshProvider.
    openCustomerDetail(this, customer, [] { listRefreshProvider().notify(); });
}

QCoro::Task<> CustomersScreen::sendStatement(Row customer)
{
    const QString businessName = currentBusinessName();
    // The business name and customer are captured by value, so the sender still holds them after
    // this coroutine suspends.
    std::function<QCoro::Task<>()> send = [businessName, customer] {
        return StatementService::instance().sendCustomerStatement(businessName, customer.text(QStringLiteral("id")),
                                                                  customer.text(QStringLiteral("name")));
    };
    // (The task is named first: GCC 12 destroys a temporary lambda in a
    // co_await twice.)
    QCoro::Task<> sending = shared::sendDocument(this, QStringLiteral("Statement"), std::move(send));
    co_await std::move(sending);
}

QCoro::Task<> CustomersScreen::sendBatchReminders()
{
    // The screen may be closed while the dialog or the sends are awaited; self is then null, and
    // it is checked after each await before this is used.
    QPointer<CustomersScreen> self(this);
    Rows rows;
    // A failure reading the balances is shown as an error and ends the batch.
    try {
        rows = StatementService::instance().getCustomersWithBalance(currentBusinessId());
    } catch (...) {
        SnackBar::show(this,
                       QStringLiteral("Could not read the balances: ") + describeException(std::current_exception()),
                       SnackBar::Kind::Error);
        co_return;
    }
    // When no one owes, a success message shows for 4000 ms and no dialog opens.
    if (rows.isEmpty()) {
        SnackBar::show(this, QStringLiteral("No customers have outstanding balances."), SnackBar::Kind::Success, 4000);
        co_return;
    }

    // The dialog body holds the count line with a mail icon, up to five names with their balances
    // in the error colour, then the optional more, email and no-email lines.
    const BatchSummary summary = summarizeBatch(rows);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("BatchSummary"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->addWidget(icons::label(icons::mail, AppTheme::primary, 22));
    QLabel* count = plainLabel(summary.countLine, body);
    count->setObjectName(QStringLiteral("BatchCount"));
    head->addWidget(count, 1);
    layout->addLayout(head);
    for (const Row& row : summary.shown) {
        auto* line = new QHBoxLayout;
        line->addWidget(shared::nameLabel(row.text(QStringLiteral("name")), body), 1);
        QLabel* balance = colouredLabel(formatMoney(row.real(QStringLiteral("balance"))), AppTheme::error, body);
        balance->setFont(AppTheme::figureFont(13));
        line->addWidget(balance);
        layout->addLayout(line);
    }
    // An empty summary line adds no label.
    auto addLine = [&](const QString& text, const QString& objectName, const QColor& color) {
        if (text.isEmpty())
            return;
        QLabel* label = colouredLabel(text, color, body);
        label->setObjectName(objectName);
        label->setWordWrap(true);
        layout->addWidget(label);
    };
    addLine(summary.moreLine, QStringLiteral("BatchMore"), AppTheme::textSecondary);
    addLine(summary.withEmailLine, QStringLiteral("BatchWithEmail"), AppTheme::success);
    addLine(summary.withoutEmailLine, QStringLiteral("BatchWithoutEmail"), AppTheme::textSecondary);

    auto* dialog = DialogPanel::open(this, QStringLiteral("Batch Payment Reminder"), body);
    dialog->setObjectName(QStringLiteral("BatchReminderDialog"));
    // Cancel answers false and Send Reminders true; any answer that is not true ends the batch
    // here.
    dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("text"), false);
    dialog->addButton(QStringLiteral("Send Reminders"), QString(), true);
    const QVariant answer = co_await Overlay::waitClosed(dialog);
    if (!self || !answer.isValid() || !answer.toBool())
        co_return;

    // The business name is read again after the dialog, and the count of completed sends feeds
    // sentMessage.
    const int sent = co_await sendStatements(rows, currentBusinessName());
    if (self)
        SnackBar::show(this, sentMessage(sent), SnackBar::Kind::Success);
}

} // namespace twl
