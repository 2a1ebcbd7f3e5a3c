#include "screens/customers/customer_detail.h"

#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/services/balances.h"
#include "core/state/state.h"
#include "core/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "core/utils/quantity_text.h"
#include "screens/customers/customer_payment_form.h"
#include "screens/customers/customers_logic.h"
#include "screens/customers/customers_ui.h"
#include "widgets/icons.h"
#include "widgets/list_page.h"
#include "widgets/sheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace twl {

using namespace customers;

namespace {

QFrame* tintedBox(const QString& name, QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setObjectName(name);
    return box;
}

// Gives a tinted box the colour `color` (only when it changes).
void tint(QFrame* box, const QColor& color)
{
    const QString sheet = QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                              .arg(box->objectName(), rgba(color, 26), rgba(color, 77));
    if (box->styleSheet() != sheet)
        box->setStyleSheet(sheet);
}

QLabel* figure(const QString& text, const QColor& color, int px, QWidget* parent)
{
    QLabel* label = colouredLabel(text, color, parent);
    label->setFont(AppTheme::figureFont(px, 500));
    return label;
}

// The colour of a label made by colouredLabel (only when it changes).
void setTone(QLabel* label, const QColor& color)
{
    const QString sheet = QStringLiteral("color: %1; background: transparent;").arg(color.name());
    if (label->styleSheet() != sheet)
        label->setStyleSheet(sheet);
}

// The history's tiles: a card per sale with its lines and its paid and
// balance pills, and a green row per payment. Painted, never built.
class HistoryTileDelegate : public RecordTileDelegate {
public:
    using RecordTileDelegate::RecordTileDelegate;

    static constexpr int kPad = 12;
    static constexpr int kHead = 24;
    static constexpr int kLine = 22;
    static constexpr int kFoot = 26;

    int tileHeight(const Row& row, int) const override
    {
        if (!isSale(row))
            return row.isNull("notes") ? 64 : 84;
        const int lines = int(row.value("lines").toList().size());
        return kPad + kHead + 4 + lines * kLine + 9 + kFoot + kPad;
    }

    void paintTile(QPainter* p, const QRect& tile, const Row& row, const TileState& state) const override
    {
        if (isSale(row))
            paintSale(p, tile, row, state);
        else
            paintPayment(p, tile, row);
    }

    QMap<QString, QString> texts(const Row& row) const override
    {
        if (!isSale(row)) {
            QMap<QString, QString> out{{QStringLiteral("title"), paymentTitle(row)},
                                       {QStringLiteral("date"), paymentDate(row)},
                                       {QStringLiteral("amount"), formatMoney(row.real("amount"))}};
            if (!row.isNull("notes"))
                out.insert(QStringLiteral("notes"), row.text("notes"));
            return out;
        }
        QStringList lines;
        for (const QVariant& line : row.value("lines").toList())
            lines << lineTexts(line.toMap()).join(QLatin1Char(' '));
        return {{QStringLiteral("title"), row.text("title")},
                {QStringLiteral("total"), formatMoney(row.real("total"))},
                {QStringLiteral("paid"), paidText(row)},
                {QStringLiteral("balance"), balanceText(row)},
                {QStringLiteral("lines"), lines.join(QStringLiteral("\n"))}};
    }

private:
    static bool isSale(const Row& row) { return row.text("kind") == QLatin1String("sale"); }
    static QString paidText(const Row& row) { return QStringLiteral("Paid: ") + formatMoney(row.real("paid")); }
    static QString balanceText(const Row& row) { return QStringLiteral("Balance: ") + formatMoney(row.real("owing")); }
    static QString paymentTitle(const Row& row) { return QStringLiteral("Payment \u2014 ") + methodOf(row); }
    static QString paymentDate(const Row& row) { return formatDate(parseDate(row.text("payment_date"))); }
    // Name, quantity with unit, "@ price" and amount of one line.
    static QStringList lineTexts(const QVariantMap& line)
    {
        return {line.value(QStringLiteral("product_name")).toString(),
                formatQuantity(line.value(QStringLiteral("qty_sold"))) + QLatin1Char(' ')
                    + line.value(QStringLiteral("unit_name")).toString(),
                QStringLiteral("@ ") + formatMoney(line.value(QStringLiteral("unit_price")).toDouble()),
                formatMoney(line.value(QStringLiteral("line_amount")).toDouble())};
    }

    void paintSale(QPainter* p, const QRect& tile, const Row& row, const TileState& state) const
    {
        tiles::card(p, tile, state);
        const QRect inner = tile.adjusted(14, kPad, -14, -kPad);
        QRect head(inner.left(), inner.top(), inner.width(), kHead);
        tiles::glyph(p, QRect(head.left(), head.top(), 18, kHead), icons::receipt, AppTheme::primary, 18);
        const QFont totalFont = tiles::figureFont(14, 500);
        const QString total = formatMoney(row.real("total"));
        const int totalWidth = tiles::textWidth(totalFont, total) + 4;
        tiles::text(p, QRect(head.right() - totalWidth, head.top(), totalWidth, kHead), total, totalFont,
                    AppTheme::text, Qt::AlignRight | Qt::AlignVCenter);
        tiles::text(p, QRect(head.left() + 26, head.top(), head.width() - 26 - totalWidth - 8, kHead),
                    row.text("title"), tiles::font(14, 600), AppTheme::text);

        int y = head.bottom() + 1 + 4;
        const int left = inner.left() + 26;
        const int width = inner.right() - left;
        for (const QVariant& value : row.value("lines").toList()) {
            const QStringList parts = lineTexts(value.toMap());
            // The widths of the columns: 2, 1, 1, 1.
            const int unit = width / 5;
            tiles::text(p, QRect(left, y, 2 * unit - 6, kLine), parts[0], tiles::font(13), AppTheme::text);
            tiles::text(p, QRect(left + 2 * unit, y, unit - 6, kLine), parts[1], tiles::font(13),
                        AppTheme::textSecondary);
            tiles::text(p, QRect(left + 3 * unit, y, unit - 6, kLine), parts[2], tiles::font(13),
                        AppTheme::textSecondary);
            tiles::text(p, QRect(left + 4 * unit, y, width - 4 * unit, kLine), parts[3], tiles::figureFont(13),
                        AppTheme::text, Qt::AlignRight | Qt::AlignVCenter);
            y += kLine;
        }
        y += 4;
        p->save();
        p->setPen(AppTheme::border);
        p->drawLine(inner.left(), y, inner.right(), y);
        p->restore();
        y += 5;

        const QString paid = paidText(row);
        const QString balance = balanceText(row);
        const QSize paidSize = tiles::pillSize(paid);
        const QSize balanceSize = tiles::pillSize(balance);
        const int pillTop = y + (kFoot - paidSize.height()) / 2;
        tiles::pill(p, QRect(QPoint(inner.left(), pillTop), paidSize), paid, AppTheme::success);
        tiles::pill(p, QRect(QPoint(inner.left() + paidSize.width() + 8, pillTop), balanceSize), balance,
                    isOwedAmount(row.real("owing")) ? AppTheme::error : AppTheme::success);
    }

    void paintPayment(QPainter* p, const QRect& tile, const Row& row) const
    {
        const QColor green = AppTheme::success;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QColor ground = green;
        ground.setAlpha(26);
        QColor edge = green;
        edge.setAlpha(77);
        p->setPen(edge);
        p->setBrush(ground);
        p->drawRoundedRect(QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p->restore();
        tiles::glyph(p, QRect(tile.left() + 14, tile.top() + 10, 20, 24), icons::payment, green, 20);

        const QFont amountFont = tiles::figureFont(15, 500);
        const QString amount = formatMoney(row.real("amount"));
        const int amountWidth = tiles::textWidth(amountFont, amount) + 4;
        tiles::text(p, QRect(tile.right() - 14 - amountWidth, tile.top() + 10, amountWidth, 24), amount, amountFont,
                    green, Qt::AlignRight | Qt::AlignVCenter);
        const int left = tile.left() + 14 + 20 + 12;
        const int width = tile.right() - 14 - amountWidth - 8 - left;
        int y = tile.top() + 10;
        tiles::text(p, QRect(left, y, width, 22), paymentTitle(row), tiles::font(14, 600), AppTheme::text);
        y += 22;
        tiles::text(p, QRect(left, y, width, 20), paymentDate(row), tiles::font(13), AppTheme::textSecondary);
        y += 20;
        if (!row.isNull("notes"))
            tiles::text(p, QRect(left, y, width, 20), row.text("notes"), tiles::font(13), AppTheme::textMuted);
    }
};

class CustomerDetail : public QWidget {
public:
    CustomerDetail(Row customer, std::function<void()> onChanged)
        : customer_(std::move(customer)), onChanged_(std::move(onChanged))
    {
        setObjectName(QStringLiteral("CustomerDetail"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 4, 24, 24);
        layout->setSpacing(14);

        auto* header = new QHBoxLayout;
        header->setSpacing(14);
        header->addWidget(initialBadge(customer_.text(QStringLiteral("name")), 52, this));
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        QLabel* name = plainLabel(customer_.text(QStringLiteral("name")), this);
        name->setObjectName(QStringLiteral("CustomerName"));
        name->setFont(AppTheme::titleFont(22));
        names->addWidget(name);
        if (!customer_.isNull(QStringLiteral("phone"))) {
            QLabel* phone = plainLabel(customer_.text(QStringLiteral("phone")), this);
            phone->setProperty("secondary", true);
            names->addWidget(phone);
        }
        header->addLayout(names, 1);
        layout->addLayout(header);

        body_ = new QWidget(this);
        body_->setObjectName(QStringLiteral("HistoryBody"));
        buildBody();
        body_->hide(); // until the first read has ended
        layout->addWidget(body_);
        failure_ = colouredLabel(QString(), AppTheme::error, this);
        failure_->setObjectName(QStringLiteral("HistoryError"));
        failure_->setAlignment(Qt::AlignCenter);
        failure_->setWordWrap(true);
        failure_->hide();
        layout->addWidget(failure_);
        layout->addStretch(1);

        // Every counted write may change the history; reloads coalesce to
        // one per event-loop turn and run off the UI thread.
        reloadTimer_.setSingleShot(true);
        reloadTimer_.setInterval(0);
        connect(&reloadTimer_, &QTimer::timeout, this, [this] { reload(); });
        connect(&dbChangeProvider(), &Notifier::changed, this, [this] { reloadTimer_.start(); });
        reload();
    }

private:
    void buildBody()
    {
        auto* layout = new QVBoxLayout(body_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);

        credit_ = tintedBox(QStringLiteral("CreditBox"), body_);
        tint(credit_, kCreditBlue);
        auto* creditRow = new QHBoxLayout(credit_);
        creditRow->setContentsMargins(16, 12, 16, 12);
        auto* creditTexts = new QVBoxLayout;
        QLabel* creditHeading = colouredLabel(QStringLiteral("Credit Available"), kCreditBlue, credit_);
        creditHeading->setFont(AppTheme::textFont(14, 600));
        creditTexts->addWidget(creditHeading);
        QLabel* note = plainLabel(QStringLiteral("Will be auto-applied on next sale"), credit_);
        note->setProperty("secondary", true);
        creditTexts->addWidget(note);
        creditRow->addLayout(creditTexts, 1);
        creditAmount_ = figure(QString(), kCreditBlue, 18, credit_);
        creditAmount_->setObjectName(QStringLiteral("CreditAmount"));
        creditRow->addWidget(creditAmount_);
        layout->addWidget(credit_);

        balance_ = tintedBox(QStringLiteral("BalanceBox"), body_);
        auto* row = new QHBoxLayout(balance_);
        row->setContentsMargins(16, 14, 16, 14);
        auto* texts = new QVBoxLayout;
        balanceHeading_ = colouredLabel(QString(), AppTheme::primary, balance_);
        balanceHeading_->setObjectName(QStringLiteral("BalanceHeading"));
        balanceHeading_->setFont(AppTheme::textFont(14, 600));
        texts->addWidget(balanceHeading_);
        balanceTotals_ = plainLabel(QString(), balance_);
        balanceTotals_->setObjectName(QStringLiteral("BalanceTotals"));
        balanceTotals_->setProperty("secondary", true);
        texts->addWidget(balanceTotals_);
        row->addLayout(texts, 1);
        balanceAmount_ = figure(QString(), AppTheme::primary, 24, balance_);
        balanceAmount_->setObjectName(QStringLiteral("BalanceAmount"));
        row->addWidget(balanceAmount_);
        layout->addWidget(balance_);

        record_ =
            new QPushButton(icons::icon(icons::payment, AppTheme::onPrimary), QStringLiteral("Record Payment"), body_);
        record_->setObjectName(QStringLiteral("RecordPaymentButton"));
        connect(record_, &QPushButton::clicked, this, [this] { showPaymentForm(); });
        layout->addWidget(record_);

        QLabel* heading = plainLabel(QStringLiteral("TRANSACTION HISTORY"), body_);
        heading->setProperty("muted", true);
        heading->setFont(AppTheme::textFont(12, 600));
        layout->addWidget(heading);

        none_ = plainLabel(QStringLiteral("No transactions yet."), body_);
        none_->setObjectName(QStringLiteral("NoTransactions"));
        none_->setProperty("secondary", true);
        layout->addWidget(none_);

        history_ = new RecordListView(body_);
        history_->setObjectName(QStringLiteral("HistoryRows"));
        history_->setTileDelegate(new HistoryTileDelegate(history_));
        history_->setSpacing(TileSpacing{0, 12, 0, 0});
        history_->setFitToContents(true);
        history_->rowModel()->setDisplayText([](const Row& row) { return row.text("title"); });
        layout->addWidget(history_);
    }

    QCoro::Task<> reload()
    {
        QPointer<CustomerDetail> self(this);
        const int generation = ++generation_;
        const QString id = customer_.text(QStringLiteral("id"));
        try {
            auto read = LocalDb::instance().readInBackground([id](SqlDb& db) { return loadHistory(db, id); });
            const CustomerHistory history = co_await std::move(read);
            if (!self || generation != self->generation_)
                co_return; // closed, or a newer read is under way
            self->showHistory(history);
        } catch (...) {
            if (!self || generation != self->generation_)
                co_return;
            self->showFailure(describeException(std::current_exception()));
        }
        self->setProperty("historyLoads", self->property("historyLoads").toInt() + 1);
    }

    // Sets what changed: the figures in place, the history rows by id.
    void showHistory(const CustomerHistory& history)
    {
        credit_->setVisible(history.credit > kSettledTolerance);
        creditAmount_->setText(formatMoney(history.credit));

        const bool owes = history.balance > 0;
        const QColor tone = owes ? AppTheme::primary : AppTheme::success;
        tint(balance_, tone);
        balanceHeading_->setText(owes ? QStringLiteral("Balance Owed") : QStringLiteral("Settled"));
        setTone(balanceHeading_, tone);
        balanceTotals_->setText(QStringLiteral("Invoiced: ") + formatMoney(history.invoiced)
                                + QStringLiteral("  \u00B7  Total Paid: ") + formatMoney(history.totalPaid));
        balanceAmount_->setText(formatMoney(history.balance));
        setTone(balanceAmount_, tone);
        record_->setVisible(owes);

        const Rows rows = historyRows(history);
        none_->setVisible(rows.isEmpty());
        history_->setVisible(!rows.isEmpty());
        history_->setRows(rows);
        failure_->hide();
        body_->show();
    }

    void showFailure(const QString& text)
    {
        if (body_->isVisible())
            return; // the history shown stays until a read succeeds
        failure_->setText(text);
        failure_->show();
    }

    void showPaymentForm()
    {
        QPointer<CustomerDetail> self(this);
        openCustomerPaymentForm(this, customer_, [self] {
            if (self && self->onChanged_)
                self->onChanged_();
        });
    }

    Row customer_;
    std::function<void()> onChanged_;
    QWidget* body_ = nullptr;
    QLabel* failure_ = nullptr;
    QFrame* credit_ = nullptr;
    QLabel* creditAmount_ = nullptr;
    QFrame* balance_ = nullptr;
    QLabel* balanceHeading_ = nullptr;
    QLabel* balanceTotals_ = nullptr;
    QLabel* balanceAmount_ = nullptr;
    QPushButton* record_ = nullptr;
    QLabel* none_ = nullptr;
    RecordListView* history_ = nullptr;
    QTimer reloadTimer_;
    int generation_ = 0;
};

} // namespace

Sheet* openCustomerDetail(QWidget* anchor, const Row& customer, std::function<void()> onChanged)
{
    return Sheet::open(anchor, new CustomerDetail(customer, std::move(onChanged)), {0.75, 0.95});
}

} // namespace twl
