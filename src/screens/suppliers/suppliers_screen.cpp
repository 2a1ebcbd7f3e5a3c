#include "screens/suppliers/suppliers_screen.h"

#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/services/delete_guard.h"
#include "core/services/statement_service.h"
#include "core/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "providers/suppliers_provider.h"
#include "screens/parties/party_logic.h"
#include "screens/parties/party_ui.h"
#include "screens/suppliers/suppliers_logic.h"
#include "widgets/amount_field.h"
#include "widgets/async_view.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/method_chooser.h"
#include "widgets/pill.h"
#include "widgets/search_field.h"
#include "widgets/sheet.h"
#include "widgets/snack_bar.h"
#include "widgets/title_bar.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace twl {

namespace {

using namespace suppliers;
using parties::confirmDuplicate;
using parties::iconMessage;
using parties::plainLabel;
using parties::rgba;

// Blue of the "Edit" actions.
const QColor& kBlue = AppTheme::info;

QLabel* colouredLabel(const QString& text, const QColor& color, const QFont& font)
{
    QLabel* label = parties::colouredLabel(text, color);
    label->setFont(font);
    return label;
}

// The round delivery-truck badge of a supplier.
QLabel* truckBadge(int size)
{
    QLabel* badge = icons::label(icons::localShipping, AppTheme::primary, size / 2);
    badge->setFixedSize(size, size);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                             .arg(rgba(AppTheme::primary, 36))
                             .arg(size / 2));
    return badge;
}

// Takes every entry out of `layout`; its widgets go at once from view and
// are deleted once the event loop is back.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QString failureText(std::exception_ptr failure)
{
    return describeException(failure);
}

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
        return std::max({42, namesHeight(row), rightHeight(row)}) + 26;
    }

    void paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const override
    {
        tiles::card(painter, tile, state);
        const QRect c = content(tile);
        const QRect badge(c.left(), c.top(), 42, 42);
        painter->setPen(Qt::NoPen);
        QColor tint = AppTheme::primary;
        tint.setAlpha(36);
        painter->setBrush(tint);
        painter->drawEllipse(badge);
        tiles::glyph(painter, badge, icons::localShipping, AppTheme::primary, 21);

        const QRect figure = figureRect(c, row);
        const int left = badge.right() + 1 + 12;
        const int width = std::min(figure.left(), partsLeft(c, row)) - 12 - left;
        int y = c.top();
        tiles::text(painter, QRect(left, y, width, tiles::lineHeight(nameFont())), row.text(QStringLiteral("name")),
                    nameFont(), AppTheme::text);
        y += tiles::lineHeight(nameFont()) + 2;
        if (!row.isNull(QStringLiteral("phone")))
            tiles::text(painter, QRect(left, y, width, tiles::lineHeight(lineFont())), row.text(QStringLiteral("phone")),
                        lineFont(), AppTheme::textSecondary);

        if (tileBalance(row) > 0)
            tiles::pill(painter, figure, figureText(row), AppTheme::error);
        else
            tiles::text(painter, figure, figureText(row), settledFont(), AppTheme::success,
                        Qt::AlignRight | Qt::AlignVCenter);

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
        const QRect c = content(tile);
        const int top = figureRect(c, row).bottom() + 1 + 6;
        const QRect remove(c.right() - kDelete.width() + 1, top + (kActions - kDelete.height()) / 2, kDelete.width(),
                           kDelete.height());
        const QSize editSize = tiles::textButtonSize(QStringLiteral("Edit"));
        const QRect edit(remove.left() - 10 - editSize.width(), top, editSize.width(), editSize.height());
        QList<TilePart> list;
        if (hasEmail(row)) {
            const QSize chip = tiles::iconLinkSize(QStringLiteral("Email"), icons::mail);
            list.append({QStringLiteral("email"), QRect(edit.left() - 10 - chip.width(),
                                                        top + (kActions - chip.height()) / 2, chip.width(),
                                                        chip.height())});
        }
        list.append({QStringLiteral("edit"), edit});
        list.append({QStringLiteral("delete"), remove});
        return list;
    }

    QMap<QString, QString> texts(const Row& row) const override
    {
        QMap<QString, QString> map{{QStringLiteral("name"), row.text(QStringLiteral("name"))},
                                   {QStringLiteral("figure"), figureText(row)}};
        if (!row.isNull(QStringLiteral("phone")))
            map.insert(QStringLiteral("phone"), row.text(QStringLiteral("phone")));
        if (hasEmail(row))
            map.insert(QStringLiteral("chip"), QStringLiteral("Email"));
        return map;
    }

private:
    static constexpr QSize kDelete{26, 26};
    static constexpr int kActions = 36;

    static const QFont& nameFont() { return tiles::font(15, 600); }
    static const QFont& lineFont() { return tiles::font(14); }
    static const QFont& settledFont() { return tiles::font(13, 600); }
    static QRect content(const QRect& tile) { return tile.adjusted(15, 13, -15, -13); }

    static QString figureText(const Row& row)
    {
        const double balance = tileBalance(row);
        return balance > 0 ? QStringLiteral("Owe: ") + formatMoney(balance) : QStringLiteral("Settled");
    }
    static QSize figureSize(const Row& row)
    {
        const QString text = figureText(row);
        return tileBalance(row) > 0 ? tiles::pillSize(text)
                                    : QSize(tiles::textWidth(settledFont(), text), tiles::lineHeight(settledFont()));
    }
    static QRect figureRect(const QRect& c, const Row& row)
    {
        const QSize size = figureSize(row);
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
        for (const TilePart& part : parts(c.adjusted(-15, -13, 15, 13), row))
            left = std::min(left, part.rect.left());
        return left;
    }
};

// ---- the supplier form ------------------------------------------------------

class SupplierForm : public QWidget {
public:
    SupplierForm(QString businessId, std::optional<Row> existing, std::function<void()> onSaved)
        : businessId_(std::move(businessId)), existing_(std::move(existing)), onSaved_(std::move(onSaved))
    {
        setObjectName(QStringLiteral("SupplierForm"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(14);

        auto* title = new QLabel(existing_ ? QStringLiteral("Edit Supplier") : QStringLiteral("Add Supplier"));
        title->setProperty("title", true);
        title->setFont(AppTheme::titleFont(18, 700));
        layout->addWidget(title);

        error_ = new FormErrorBox;
        layout->addWidget(error_);

        const SupplierDraft draft = draftFor(existing_);
        name_ = new QLineEdit(draft.name);
        name_->setObjectName(QStringLiteral("SupplierNameField"));
        layout->addWidget(labeledField(QStringLiteral("Supplier Name"), name_));
        phone_ = new QLineEdit(draft.phone);
        phone_->setObjectName(QStringLiteral("PhoneField"));
        phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        layout->addWidget(labeledField(QStringLiteral("Phone (optional)"), phone_));
        email_ = new QLineEdit(draft.email);
        email_->setObjectName(QStringLiteral("EmailField"));
        email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        email_->setPlaceholderText(QStringLiteral("orders@supplier.example"));
        email_->addAction(icons::icon(icons::mail, AppTheme::textSecondary, 18), QLineEdit::LeadingPosition);
        layout->addWidget(labeledField(QStringLiteral("Email (optional)"), email_));
        connect(name_, &QLineEdit::returnPressed, phone_, qOverload<>(&QWidget::setFocus));
        connect(phone_, &QLineEdit::returnPressed, email_, qOverload<>(&QWidget::setFocus));

        save_ = new BusyButton(existing_ ? QStringLiteral("Save Changes") : QStringLiteral("Add Supplier"));
        save_->setObjectName(QStringLiteral("SaveSupplier"));
        connect(save_, &QPushButton::clicked, this, [this] { _save(); });
        layout->addWidget(save_);
        layout->addStretch(1);
    }

private:
    void setSaving(bool saving)
    {
        save_->setBusy(saving);
        if (Sheet* sheet = Sheet::of(this))
            sheet->setBusy(saving);
    }

    QCoro::Task<> _save()
    {
        const SupplierDraft draft{name_->text(), phone_->text(), email_->text()};
        if (draft.name.trimmed().isEmpty() || save_->isBusy())
            co_return;
        QPointer<SupplierForm> self(this);
        setSaving(true);
        error_->clear();
        try {
            if (!existing_) {
                if (const std::optional<Row> match = findDuplicate(businessId_, draft.name)) {
                    const bool addAnyway = co_await confirmDuplicate(this, duplicateMessage(*match));
                    if (!self)
                        co_return;
                    if (!addAnyway) {
                        setSaving(false);
                        co_return;
                    }
                }
                addSupplier(businessId_, draft);
            } else {
                updateSupplier(businessId_, *existing_, draft);
            }
        } catch (...) {
            if (self) {
                error_->setError(failureText(std::current_exception()));
                setSaving(false);
            }
            co_return;
        }
        if (onSaved_)
            onSaved_();
        if (self) {
            if (Sheet* sheet = Sheet::of(self))
                sheet->done(true);
        }
    }

    QString businessId_;
    std::optional<Row> existing_;
    std::function<void()> onSaved_;
    FormErrorBox* error_;
    QLineEdit* name_;
    QLineEdit* phone_;
    QLineEdit* email_;
    BusyButton* save_;
};

// ---- the payment form ---------------------------------------------------------

class PaymentForm : public QWidget {
public:
    PaymentForm(Row supplier, std::function<void()> onPaid)
        : supplier_(std::move(supplier)), onPaid_(std::move(onPaid))
    {
        setObjectName(QStringLiteral("SupplierPaymentForm"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(14);

        QLabel* title = plainLabel(QStringLiteral("Pay ") + supplier_.text(QStringLiteral("name")));
        title->setProperty("title", true);
        title->setFont(AppTheme::titleFont(16, 700));
        layout->addWidget(title);

        error_ = new FormErrorBox;
        layout->addWidget(error_);

        invoice_ = new QComboBox;
        invoice_->setObjectName(QStringLiteral("ApplyToInvoice"));
        invoiceField_ = labeledField(QStringLiteral("Apply to Invoice (optional)"), invoice_);
        layout->addWidget(invoiceField_);

        amount_ = new AmountField;
        amount_->setObjectName(QStringLiteral("PaymentAmount"));
        layout->addWidget(labeledField(QStringLiteral("Amount"), amount_));

        method_ = new MethodChooser(parties::paymentMethods());
        method_->setObjectName(QStringLiteral("PaymentMethod"));
        method_->setMethod(QStringLiteral("Cash"));
        layout->addWidget(labeledField(QStringLiteral("Payment Method"), method_));

        notes_ = new QLineEdit;
        notes_->setObjectName(QStringLiteral("PaymentNotes"));
        layout->addWidget(labeledField(QStringLiteral("Notes (optional)"), notes_));

        save_ = new BusyButton(QStringLiteral("Record Payment"));
        save_->setObjectName(QStringLiteral("RecordPaymentButton"));
        connect(save_, &QPushButton::clicked, this, [this] { _save(); });
        layout->addWidget(save_);
        layout->addStretch(1);

        load();
    }

private:
    // The starting amount and the open purchases. A starting amount never
    // replaces what the user has typed or a purchase's outstanding amount.
    void load()
    {
        const QString supplierId = supplier_.text(QStringLiteral("id"));
        try {
            const QString prefill = balancePrefill(supplierId);
            if (!amount_->userEdited() && invoice_->currentIndex() <= 0)
                amount_->setTextByCode(prefill);
        } catch (...) {
            error_->setError(failureText(std::current_exception()));
        }
        try {
            open_ = loadOpenPurchases(supplierId);
        } catch (...) {
            open_.clear();
            error_->setError(failureText(std::current_exception()));
        }
        invoice_->clear();
        invoice_->addItem(QStringLiteral("General payment"));
        for (const Row& purchase : open_)
            invoice_->addItem(openPurchaseLabel(purchase), purchase.value(QStringLiteral("id")));
        invoiceField_->setVisible(!open_.isEmpty());
        connect(invoice_, &QComboBox::activated, this, [this](int index) {
            if (index > 0 && index <= open_.size())
                amount_->setTextByCode(outstandingText(open_.at(index - 1)));
        });
    }

    std::optional<QString> chosenPurchase() const
    {
        const QVariant id = invoice_->currentData();
        if (invoice_->currentIndex() <= 0 || !id.isValid())
            return std::nullopt;
        return id.toString();
    }

    void setSaving(bool saving)
    {
        save_->setBusy(saving);
        if (Sheet* sheet = Sheet::of(this))
            sheet->setBusy(saving);
    }

    void _save()
    {
        if (save_->isBusy())
            return;
        if (const std::optional<QString> refusal = parties::amountRefusal(amount_->text())) {
            error_->setError(*refusal);
            return;
        }
        setSaving(true);
        error_->clear();
        try {
            const std::optional<Row> payment = recordPayment(supplier_, chosenPurchase(), amount_->text(),
                                                             method_->method(), notes_->text());
            if (!payment) {
                setSaving(false); // an amount that is no number above 0 is ignored
                return;
            }
        } catch (...) {
            error_->setError(failureText(std::current_exception()));
            setSaving(false);
            return;
        }
        if (Sheet* sheet = Sheet::of(this))
            sheet->setBusy(false);
        if (onPaid_)
            onPaid_();
    }

    Row supplier_;
    std::function<void()> onPaid_;
    Rows open_;
    FormErrorBox* error_;
    QComboBox* invoice_;
    QWidget* invoiceField_;
    AmountField* amount_;
    MethodChooser* method_;
    QLineEdit* notes_;
    BusyButton* save_;
};

// ---- the detail ---------------------------------------------------------------

QWidget* purchaseCard(const PurchaseDetail& purchase)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("PurchaseHistoryCard"));
    card->setProperty("card", true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);

    auto* heading = new QHBoxLayout;
    heading->addWidget(icons::label(icons::shoppingBag, AppTheme::primary, 18));
    QLabel* title = plainLabel(purchaseHeading(purchase));
    title->setFont(AppTheme::textFont(13, 600));
    heading->addWidget(title, 1);
    heading->addWidget(colouredLabel(formatMoney(purchase.total), AppTheme::error, AppTheme::figureFont(14, 600)));
    layout->addLayout(heading);

    auto* items = new QGridLayout;
    items->setHorizontalSpacing(12);
    items->setVerticalSpacing(6);
    items->setColumnStretch(0, 1);
    int line = 0;
    for (const Row& item : purchase.items) {
        auto* product = new QVBoxLayout;
        product->setSpacing(0);
        QLabel* name = plainLabel(item.text(QStringLiteral("product_name")));
        name->setFont(AppTheme::textFont(13, 700));
        product->addWidget(name);
        QLabel* batch = plainLabel(QStringLiteral("Batch: ") + item.text(QStringLiteral("batch_number")));
        batch->setProperty("muted", true);
        product->addWidget(batch);
        items->addLayout(product, line, 0);
        QLabel* qty = plainLabel(itemQuantity(item));
        qty->setProperty("secondary", true);
        items->addWidget(qty, line, 1, Qt::AlignRight);
        QLabel* cost = plainLabel(QStringLiteral("@ ") + formatMoney(item.real(QStringLiteral("unit_cost"))));
        cost->setProperty("secondary", true);
        items->addWidget(cost, line, 2, Qt::AlignRight);
        QLabel* total = plainLabel(formatMoney(item.real(QStringLiteral("line_total"))));
        total->setFont(AppTheme::figureFont(13));
        items->addWidget(total, line, 3, Qt::AlignRight);
        ++line;
    }
    layout->addLayout(items);

    auto* rule = new QFrame;
    rule->setProperty("divider", true);
    rule->setFixedHeight(1);
    layout->addWidget(rule);
    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    auto* paid = new Pill(QStringLiteral("Paid: ") + formatMoney(purchase.amountPaid), AppTheme::success);
    paid->setProperty("tag", QStringLiteral("paid"));
    footer->addWidget(paid);
    const double unpaid = purchaseBalance(purchase);
    auto* balance =
        new Pill(QStringLiteral("Balance: ") + formatMoney(unpaid), unpaid > 0.01 ? AppTheme::error : AppTheme::success);
    balance->setProperty("tag", QStringLiteral("balance"));
    footer->addWidget(balance);
    footer->addStretch(1);
    layout->addLayout(footer);
    return card;
}

QWidget* paymentRow(const Row& payment)
{
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("PaymentHistoryRow"));
    box->setStyleSheet(QStringLiteral("#PaymentHistoryRow { background: %1; border: 1px solid %2; border-radius: 10px; }")
                           .arg(rgba(AppTheme::success, 22), rgba(AppTheme::success, 70)));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    layout->addWidget(icons::label(icons::payment, AppTheme::success, 20), 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    QLabel* title = plainLabel(QStringLiteral("Payment \u2014 ") + parties::methodOf(payment));
    title->setFont(AppTheme::textFont(13, 600));
    text->addWidget(title);
    QLabel* date = plainLabel(formatDate(parseDate(payment.text(QStringLiteral("payment_date")))));
    date->setProperty("secondary", true);
    text->addWidget(date);
    if (!payment.isNull(QStringLiteral("notes"))) {
        QLabel* notes = plainLabel(payment.text(QStringLiteral("notes")));
        notes->setProperty("muted", true);
        notes->setWordWrap(true);
        text->addWidget(notes);
    }
    layout->addLayout(text, 1);
    layout->addWidget(colouredLabel(formatMoney(payment.real(QStringLiteral("amount"))), AppTheme::success,
                                    AppTheme::figureFont(14, 600)),
                      0, Qt::AlignTop);
    return box;
}

class SupplierDetail : public QWidget {
public:
    SupplierDetail(Row supplier, std::function<void()> onChanged)
        : supplier_(std::move(supplier)), onChanged_(std::move(onChanged))
    {
        setObjectName(QStringLiteral("SupplierDetail"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(14);

        auto* header = new QHBoxLayout;
        header->setSpacing(12);
        header->addWidget(truckBadge(44));
        auto* who = new QVBoxLayout;
        who->setSpacing(2);
        QLabel* name = plainLabel(supplier_.text(QStringLiteral("name")));
        name->setFont(AppTheme::titleFont(18, 700));
        who->addWidget(name);
        if (!supplier_.isNull(QStringLiteral("phone"))) {
            QLabel* phone = plainLabel(supplier_.text(QStringLiteral("phone")));
            phone->setProperty("secondary", true);
            who->addWidget(phone);
        }
        header->addLayout(who, 1);
        layout->addLayout(header);

        body_ = new QWidget;
        bodyLayout_ = new QVBoxLayout(body_);
        bodyLayout_->setContentsMargins(0, 0, 0, 0);
        bodyLayout_->setSpacing(12);
        view_ = new AsyncView(body_);
        layout->addWidget(view_, 1);

        // Every counted write may change the history; reloads coalesce to
        // one per event-loop turn.
        reloadTimer_.setSingleShot(true);
        reloadTimer_.setInterval(0);
        connect(&reloadTimer_, &QTimer::timeout, this, [this] { _reload(); });
        connect(&dbChangeProvider(), &Notifier::changed, this, [this] { reloadTimer_.start(); });
        _reload();
    }

private:
    void _reload()
    {
        try {
            show(loadHistory(supplier_.text(QStringLiteral("id"))));
        } catch (...) {
            view_->showError(failureText(std::current_exception()));
        }
    }

    void show(const SupplierHistory& history)
    {
        clearLayout(bodyLayout_);
        bodyLayout_->addWidget(summary(history));
        if (history.balance > 0) {
            auto* pay = new QPushButton(icons::icon(icons::payment, AppTheme::onPrimary, 18),
                                        QStringLiteral("Record Payment"));
            pay->setObjectName(QStringLiteral("OpenPaymentForm"));
            connect(pay, &QPushButton::clicked, this, [this] { _showPaymentForm(); });
            bodyLayout_->addWidget(pay);
        }
        QLabel* heading = plainLabel(QStringLiteral("TRANSACTION HISTORY"));
        heading->setProperty("muted", true);
        heading->setFont(AppTheme::textFont(12, 700));
        bodyLayout_->addWidget(heading);
        if (history.purchases.isEmpty() && history.payments.isEmpty()) {
            QLabel* none = plainLabel(QStringLiteral("No transactions yet."));
            none->setObjectName(QStringLiteral("NoTransactions"));
            none->setProperty("secondary", true);
            bodyLayout_->addWidget(none);
        }
        for (const PurchaseDetail& purchase : history.purchases)
            bodyLayout_->addWidget(purchaseCard(purchase));
        for (const Row& payment : history.payments)
            bodyLayout_->addWidget(paymentRow(payment));
        bodyLayout_->addStretch(1);
        view_->showContent();
    }

    QWidget* summary(const SupplierHistory& history)
    {
        const QColor color = history.balance > 0 ? AppTheme::error : AppTheme::success;
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("SupplierSummary"));
        box->setStyleSheet(QStringLiteral("#SupplierSummary { background: %1; border: 1px solid %2; border-radius: 12px; }")
                               .arg(rgba(color, 26), rgba(color, 90)));
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(16, 14, 16, 14);
        auto* left = new QVBoxLayout;
        left->setSpacing(4);
        left->addWidget(colouredLabel(QStringLiteral("We Owe"), color, AppTheme::textFont(14, 600)));
        QLabel* totals = plainLabel(QStringLiteral("Total Purchased: ") + formatMoney(history.totalPurchased)
                                    + QStringLiteral("  \u00b7  Payments: ") + formatMoney(history.totalPaid));
        totals->setObjectName(QStringLiteral("SupplierTotals"));
        totals->setProperty("secondary", true);
        totals->setWordWrap(true);
        left->addWidget(totals);
        layout->addLayout(left, 1);
        QLabel* figure = colouredLabel(formatMoney(history.balance), color, AppTheme::figureFont(26, 600));
        figure->setObjectName(QStringLiteral("SupplierBalance"));
        layout->addWidget(figure, 0, Qt::AlignVCenter);
        return box;
    }

    void _showPaymentForm()
    {
        QPointer<SupplierDetail> self(this);
        auto* form = new PaymentForm(supplier_, [self] {
            if (!self)
                return;
            if (self->onChanged_)
                self->onChanged_();
            // The payment form is the top-most layer; the detail stays.
            if (Overlay* top = Overlay::topmost(self))
                if (qobject_cast<Sheet*>(top) && top != Sheet::of(self))
                    top->done(true);
        });
        Sheet::open(this, form, {0.7, 0.95});
    }

    Row supplier_;
    std::function<void()> onChanged_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    AsyncView* view_;
    QTimer reloadTimer_;
};

} // namespace

// ---- the page -----------------------------------------------------------------

SuppliersScreen::SuppliersScreen(QWidget* parent) : ListPage(QStringLiteral("Suppliers"), parent)
{
    setObjectName(QStringLiteral("SuppliersScreen"));
    titleBar()->addAction(icons::mail, QStringLiteral("Send Batch Statements"), [this] { _batchReminder(); });
    titleBar()->addAction(icons::refresh, QStringLiteral("Refresh"), [] {
        listRefreshProvider().notify();
        suppliersProvider().refresh();
    });
    addSearchField(QStringLiteral("Search suppliers\u2026"), QStringLiteral("SupplierSearch"));

    list()->setTileDelegate(new SupplierTileDelegate);
    list()->rowModel()->setDisplayText([](const Row& row) { return row.text(QStringLiteral("name")); });
    list()->setFilter([this](const Row& row) { return parties::matchesNameOrPhone(row, searchText()); });
    connect(this, &ListPage::searchChanged, this, &ListPage::refilter);
    connect(list(), &RecordListView::openRequested, this, &SuppliersScreen::_showDetail);
    connect(list(), &RecordListView::partClicked, this, [this](const QString& part, const Row& row) {
        if (part == QLatin1String("email"))
            sendOne(row);
        else if (part == QLatin1String("edit"))
            _showForm(row);
        else if (part == QLatin1String("delete"))
            _deleteSupplier(row);
    });

    QWidget* empty = makeEmptyView(icons::localShipping, QStringLiteral("No suppliers yet"),
                                   QStringLiteral("Add Supplier"), [this] { _showForm(std::nullopt); });
    empty->setObjectName(QStringLiteral("SuppliersEmpty"));
    auto* add = empty->findChild<QPushButton*>(QStringLiteral("EmptyButton"));
    add->setObjectName(QStringLiteral("AddSupplierEmpty"));
    add->setProperty("kind", QStringLiteral("outlined"));
    setEmptyWidget(empty);
    setActionButton(icons::add, QStringLiteral("Add Supplier"), [this] { _showForm(std::nullopt); })
        ->setObjectName(QStringLiteral("AddSupplierFab"));

    connect(&suppliersProvider(), &Notifier::changed, this, &SuppliersScreen::render);
    render();
}

void SuppliersScreen::render()
{
    showRows(suppliersProvider().state());
}

void SuppliersScreen::_showForm(const std::optional<Row>& existing)
{
    const std::optional<UserSession>& session = sessionProvider().value();
    const QString businessId = session ? session->businessId.value_or(QString()) : QString();
    auto* form = new SupplierForm(businessId, existing, [] { listRefreshProvider().notify(); });
    Sheet::open(this, form, {0.7, 0.95});
}

void SuppliersScreen::_showDetail(const Row& supplier)
{
    auto* detail = new SupplierDetail(supplier, [] { listRefreshProvider().notify(); });
    Sheet::open(this, detail, {0.75, 0.95});
}

QCoro::Task<> SuppliersScreen::_deleteSupplier(Row supplier)
{
    QPointer<SuppliersScreen> self(this);
    DeleteGuardResult check;
    try {
        check = DeleteGuard::instance().checkSupplier(supplier.text(QStringLiteral("id")));
    } catch (...) {
        SnackBar::show(this, failureText(std::current_exception()), SnackBar::Kind::Error);
        co_return;
    }
    if (!check.allowed) {
        co_await showCannotDelete(this, check.reason.value_or(QString()));
        co_return;
    }
    const std::optional<bool> answer =
        co_await confirmDialog(this, {.title = QStringLiteral("Delete Supplier"),
                                      .message = deleteQuestion(supplier),
                                      .confirmLabel = QStringLiteral("Delete")});
    if (!self || answer != true)
        co_return;
    const std::optional<UserSession> session = sessionProvider().value();
    if (!session)
        co_return;
    std::optional<QString> refusal;
    try {
        refusal = deleteSupplier(supplier, *session);
    } catch (...) {
        SnackBar::show(this, failureText(std::current_exception()), SnackBar::Kind::Error);
        co_return;
    }
    if (refusal)
        co_await showCannotDelete(this, *refusal);
}

QCoro::Task<> SuppliersScreen::_batchReminder()
{
    QPointer<SuppliersScreen> self(this);
    const QString businessName = parties::currentBusinessName();
    Rows rows;
    try {
        rows = suppliersOwed(parties::currentBusinessId());
    } catch (...) {
        SnackBar::show(this, failureText(std::current_exception()), SnackBar::Kind::Error);
        co_return;
    }
    if (rows.isEmpty()) {
        SnackBar::show(this, QStringLiteral("No outstanding supplier balances."), SnackBar::Kind::Success, 4000);
        co_return;
    }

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
        line->addWidget(plainLabel(row.text(QStringLiteral("name"))), 1);
        line->addWidget(colouredLabel(formatMoney(row.real(QStringLiteral("balance"))), AppTheme::error,
                                      AppTheme::figureFont(13, 600)));
        layout->addLayout(line);
    }
    DialogPanel* dialog = DialogPanel::open(this, QStringLiteral("Send Payment Schedules"), body);
    dialog->setObjectName(QStringLiteral("BatchDialog"));
    dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("text"), false);
    dialog->addButton(QStringLiteral("Send Statements"), QString(), true);
    const QVariant answer = co_await Overlay::waitClosed(dialog);
    if (!self || answer != QVariant(true))
        co_return;

    const BatchOutcome outcome = co_await sendPaymentRequests(rows, businessName);
    if (self && outcome.failed > 0)
        SnackBar::show(self, failedRequestsMessage(outcome.failed), SnackBar::Kind::Error);
}

QCoro::Task<> SuppliersScreen::sendOne(Row supplier)
{
    QPointer<SuppliersScreen> self(this);
    try {
        co_await StatementService::instance().sendSupplierStatement(
            parties::currentBusinessName(), supplier.text(QStringLiteral("id")), supplier.text(QStringLiteral("name")));
    } catch (...) {
        if (self)
            SnackBar::show(self, QStringLiteral("Payment request failed: ") + failureText(std::current_exception()),
                           SnackBar::Kind::Error);
    }
}

} // namespace twl
