#include "screens/customers/customers_screen.h"

#include "core/database/db_notifier.h"
#include "core/router/app_router.h"
#include "core/services/statement_service.h"
#include "core/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "providers/customers_provider.h"
#include "screens/customers/customer_detail.h"
#include "screens/customers/customer_form.h"
#include "screens/customers/customers_logic.h"
#include "screens/customers/customers_ui.h"
#include "widgets/async_view.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/pill.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"
#include "widgets/title_bar.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace twl {

namespace customers {

// One line of the list: the customer, what they owe or hold as credit, the
// statement chip and "Edit". Clicking elsewhere on it opens the detail.
class CustomerTile : public QFrame {
public:
    struct Actions {
        std::function<void(const Row&)> open;
        std::function<void(const Row&)> edit;
        std::function<void(const Row&)> statement;
    };

    CustomerTile(const Row& row, Actions actions, QWidget* parent) : QFrame(parent), actions_(std::move(actions))
    {
        setProperty("card", true);
        setObjectName(QStringLiteral("CustomerTile"));
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        setRow(row);
    }

    const Row& row() const { return row_; }

    void setRow(const Row& row)
    {
        if (content_ && row == row_)
            return;
        row_ = row;
        setProperty("customerId", row.text(QStringLiteral("id")));
        delete content_;
        content_ = build();
        layout()->addWidget(content_);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const QPoint at = event->position().toPoint();
        if (event->button() == Qt::LeftButton && rect().contains(at) && !onAction(childAt(at)) && actions_.open)
            actions_.open(row_);
        event->accept();
    }

private:
    // Whether `widget` is (inside) the statement chip or the edit button,
    // whose clicks reach the tile as well.
    bool onAction(QWidget* widget) const
    {
        for (; widget && widget != this; widget = widget->parentWidget()) {
            if (qobject_cast<Chip*>(widget) || qobject_cast<QAbstractButton*>(widget))
                return true;
        }
        return false;
    }

    QWidget* build()
    {
        const TileFigures f = tileFigures(row_);
        auto* content = new QWidget(this);
        auto* layout = new QHBoxLayout(content);
        layout->setContentsMargins(16, 12, 16, 12);
        layout->setSpacing(14);
        layout->addWidget(initialBadge(row_.text(QStringLiteral("name")), 44, content));

        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* name = plainLabel(row_.text(QStringLiteral("name")), content);
        name->setObjectName(QStringLiteral("TileName"));
        name->setFont(AppTheme::textFont(15, 600));
        texts->addWidget(name);
        if (!row_.isNull(QStringLiteral("phone"))) {
            QLabel* phone = plainLabel(row_.text(QStringLiteral("phone")), content);
            phone->setObjectName(QStringLiteral("TilePhone"));
            phone->setProperty("secondary", true);
            texts->addWidget(phone);
        }
        if (f.hasEmail) {
            QLabel* email = plainLabel(row_.text(QStringLiteral("customer_email")), content);
            email->setObjectName(QStringLiteral("TileEmail"));
            email->setProperty("muted", true);
            texts->addWidget(email);
        }
        layout->addLayout(texts, 1);

        auto* right = new QVBoxLayout;
        right->setSpacing(6);
        QLabel* figure = nullptr;
        switch (f.badge) {
        case TileFigures::Badge::Credit:
            figure = new Pill(QStringLiteral("Credit ") + formatMoney(f.credit), kCreditBlue, content);
            break;
        case TileFigures::Badge::Owes:
            figure = new Pill(formatMoney(f.balance), AppTheme::primary, content);
            break;
        case TileFigures::Badge::Settled:
            figure = colouredLabel(QStringLiteral("Settled"), AppTheme::success, content);
            break;
        }
        figure->setAccessibleName(QStringLiteral("TileFigure")); // the pill keeps its own object name
        right->addWidget(figure, 0, Qt::AlignRight);

        auto* actions = new QHBoxLayout;
        actions->setSpacing(8);
        actions->addStretch(1);
        if (f.statementChip) {
            auto* chip = new Chip(f.hasEmail ? QStringLiteral("Email") : QStringLiteral("Share"),
                                  f.hasEmail ? icons::mail : icons::share, content);
            chip->setObjectName(QStringLiteral("StatementChip"));
            connect(chip, &Chip::clicked, this, [this] {
                if (actions_.statement)
                    actions_.statement(row_);
            });
            actions->addWidget(chip);
        }
        auto* edit = new QPushButton(QStringLiteral("Edit"), content);
        edit->setObjectName(QStringLiteral("EditButton"));
        edit->setProperty("kind", QStringLiteral("text"));
        edit->setStyleSheet(QStringLiteral("color: %1;").arg(kCreditBlue.name()));
        edit->setCursor(Qt::PointingHandCursor);
        connect(edit, &QPushButton::clicked, this, [this] {
            if (actions_.edit)
                actions_.edit(row_);
        });
        actions->addWidget(edit);
        right->addLayout(actions);
        layout->addLayout(right);
        return content;
    }

    Row row_;
    Actions actions_;
    QWidget* content_ = nullptr;
};

} // namespace customers

using namespace customers;

CustomersScreen::CustomersScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CustomersScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    bar_ = new TitleBar(QStringLiteral("Customers"), this);
    bar_->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    bar_->addAction(icons::mail, QStringLiteral("Send Batch Reminders"), [this] { _batchReminder(); });
    bar_->addAction(icons::refresh, QStringLiteral("Refresh"), [] {
        listRefreshProvider().notify();
        customersProvider().refresh();
    });
    layout->addWidget(bar_);

    auto* searchBox = new QWidget(this);
    auto* searchLayout = new QHBoxLayout(searchBox);
    searchLayout->setContentsMargins(16, 12, 16, 4);
    searchField_ = new SearchField(QStringLiteral("Search customers\u2026"), searchBox);
    searchField_->setObjectName(QStringLiteral("CustomerSearch"));
    searchLayout->addWidget(searchField_);
    layout->addWidget(searchBox);
    connect(searchField_, &SearchField::searchChanged, this, [this](const QString& text) {
        search_ = text.trimmed();
        render();
    });

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("CustomerScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* listHost = new QWidget(scroll);
    listHost->setObjectName(QStringLiteral("CustomerList"));
    list_ = new QVBoxLayout(listHost);
    list_->setContentsMargins(16, 16, 16, 96); // room below the floating button
    list_->setSpacing(8);
    list_->addStretch(1);
    scroll->setWidget(listHost);
    scroll->setStyleSheet(QStringLiteral("#CustomerScroll, #CustomerList { background: transparent; }"));

    view_ = new AsyncView(scroll, this);
    view_->setEmptyWidget(_empty());
    layout->addWidget(view_, 1);

    addButton_ = new QPushButton(icons::icon(icons::personAdd, AppTheme::onPrimary), QStringLiteral("Add Customer"), this);
    addButton_->setObjectName(QStringLiteral("AddCustomerButton"));
    addButton_->setCursor(Qt::PointingHandCursor);
    addButton_->setMinimumHeight(52);
    addButton_->setStyleSheet(QStringLiteral("QPushButton { border-radius: 26px; padding: 0 22px; }"));
    connect(addButton_, &QPushButton::clicked, this, [this] { showAddCustomerSheet(this, currentBusinessId()); });

    connect(&dbChangeProvider(), &Notifier::changed, this, [] { customersProvider().invalidate(); });
    connect(&sessionProvider(), &Notifier::changed, this, [this] { render(); });
    connect(&customersProvider(), &Notifier::changed, this, [this] { render(); });
    render();
}

CustomersScreen::~CustomersScreen() = default;

QWidget* CustomersScreen::_empty()
{
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("CustomersEmpty"));
    auto* layout = new QVBoxLayout(empty);
    layout->addStretch(1);
    layout->addWidget(icons::label(icons::people, AppTheme::textMuted, 72), 0, Qt::AlignHCenter);
    auto* text = new QLabel(QStringLiteral("No customers yet"), empty);
    text->setProperty("secondary", true);
    text->setFont(AppTheme::textFont(16));
    layout->addWidget(text, 0, Qt::AlignHCenter);
    auto* add = new QPushButton(QStringLiteral("Add First Customer"), empty);
    add->setObjectName(QStringLiteral("AddFirstCustomerButton"));
    connect(add, &QPushButton::clicked, this, [this] { showAddCustomerSheet(this, currentBusinessId()); });
    layout->addWidget(add, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    return empty;
}

void CustomersScreen::render()
{
    const AsyncValue<Rows>& state = customersProvider().state();
    const Rows rows = state.hasData() ? filterCustomers(state.value(), search_) : Rows{};
    view_->follow(state, [&rows](const Rows&) { return rows.isEmpty(); });
    if (!state.hasData())
        return;

    std::map<QString, CustomerTile*> kept;
    int index = 0;
    for (const Row& row : rows) {
        const QString id = row.text(QStringLiteral("id"));
        CustomerTile* tile = nullptr;
        if (auto it = tiles_.find(id); it != tiles_.end()) {
            tile = it->second;
            tiles_.erase(it);
            tile->setRow(row);
        } else {
            tile = new CustomerTile(row,
                                    {[this](const Row& r) { _showDetail(r); },
                                     [this](const Row& r) { showAddCustomerSheet(this, currentBusinessId(), r); },
                                     [this](const Row& r) { sendStatement(r); }},
                                    list_->parentWidget());
        }
        if (list_->indexOf(tile) != index) {
            list_->removeWidget(tile);
            list_->insertWidget(index, tile);
        }
        tile->show();
        kept.emplace(id, tile);
        ++index;
    }
    for (auto& [id, tile] : tiles_) {
        tile->hide();
        list_->removeWidget(tile);
        tile->deleteLater();
    }
    tiles_ = std::move(kept);
}

void CustomersScreen::_showDetail(const Row& customer)
{
    openCustomerDetail(this, customer, [] { listRefreshProvider().notify(); });
}

QCoro::Task<> CustomersScreen::sendStatement(Row customer)
{
    QPointer<CustomersScreen> self(this);
    try {
        co_await StatementService::instance().sendCustomerStatement(
            currentBusinessName(), customer.text(QStringLiteral("id")), customer.text(QStringLiteral("name")));
    } catch (...) {
        const QString text = describeException(std::current_exception());
        if (self)
            SnackBar::show(this, QStringLiteral("Statement failed: ") + text, SnackBar::Kind::Error);
    }
}

QCoro::Task<> CustomersScreen::_batchReminder()
{
    QPointer<CustomersScreen> self(this);
    Rows rows;
    try {
        rows = StatementService::instance().getCustomersWithBalance(currentBusinessId());
    } catch (...) {
        SnackBar::show(this, QStringLiteral("Could not read the balances: ") + describeException(std::current_exception()),
                       SnackBar::Kind::Error);
        co_return;
    }
    if (rows.isEmpty()) {
        SnackBar::show(this, QStringLiteral("No customers have outstanding balances."), SnackBar::Kind::Success, 4000);
        co_return;
    }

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
        line->addWidget(plainLabel(row.text(QStringLiteral("name")), body), 1);
        QLabel* balance = colouredLabel(formatMoney(row.real(QStringLiteral("balance"))), AppTheme::error, body);
        balance->setFont(AppTheme::figureFont(13));
        line->addWidget(balance);
        layout->addLayout(line);
    }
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
    dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("text"), false);
    dialog->addButton(QStringLiteral("Send Reminders"), QString(), true);
    const QVariant answer = co_await Overlay::waitClosed(dialog);
    if (!self || !answer.isValid() || !answer.toBool())
        co_return;

    const int sent = co_await sendStatements(rows, currentBusinessName());
    if (self)
        SnackBar::show(this, sentMessage(sent), SnackBar::Kind::Success);
}

void CustomersScreen::placeAddButton()
{
    addButton_->adjustSize();
    const QSize size = addButton_->sizeHint().expandedTo(QSize(0, 52));
    addButton_->setGeometry(width() - size.width() - 24, height() - size.height() - 24, size.width(), size.height());
    addButton_->raise();
}

void CustomersScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

} // namespace twl
