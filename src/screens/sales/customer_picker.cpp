/*
 * Provides the counter screen's customer bar and the sheet that picks a customer. The bar reads
 * the chosen customer and the balance text from NewSaleModel on each render(). It clears the
 * customer through the model and emits chooseRequested for Select or Change, so the screen can
 * open the picker. The picker lists customers from customersProvider, invalidating it on
 * construction so the list is read afresh, and re-renders on every provider change. A row opened
 * by click or Enter goes to onPick, and the add button goes to onAddNew. Each row is painted by a
 * delegate: an initial in a disc, the name and, for a positive computed balance, what is owed.
 */
#include "screens/sales/customer_picker.h"

#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "providers/customers_provider.h"
#include "screens/sales/new_sale_logic.h"
#include "screens/sales/sales_ui.h"
#include "screens/shared/party_logic.h"
#include "widgets/icons.h"
#include "widgets/layout_builder.h"
#include "widgets/list_page.h"
#include "widgets/overlay.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace twl {

using namespace sales;

namespace {

// One customer of the picker: avatar, name and what they owe.
class CustomerRowDelegate : public RecordTileDelegate {
public:
    using RecordTileDelegate::RecordTileDelegate;

    // Height is the taller of the 36 px avatar and the text block, plus 8 px above and below.
    // Texts of 34 px give max(36, 34) + 16 = 52.
    int tileHeight(const Row& row, int) const override { return std::max(36, textsHeight(row)) + 16; }

    void paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const override
    {
        if (state.hovered || state.current) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(AppTheme::raised);
            painter->drawRoundedRect(tile, AppTheme::buttonRadius, AppTheme::buttonRadius);
        }
        // The content box is inset 4 px at the sides and 8 px top and bottom, matching the 16
        // added in tileHeight; the avatar is centred vertically in it.
        const QRect c = tile.adjusted(4, 8, -4, -8);
        const QRect avatar(c.left(), c.center().y() - 18, 36, 36);
        painter->setPen(Qt::NoPen);
        // lighter(100) leaves the colour as it is, so only a hovered tile gets the brighter disc
        // at 130%.
        painter->setBrush(AppTheme::raised.lighter(state.hovered ? 130 : 100));
        painter->drawEllipse(avatar);
        const QString name = row.text("name");
        tiles::text(painter, avatar, shared::initialOf(name), tiles::font(15, 700), AppTheme::primary, Qt::AlignCenter);
        // Text starts 12 px right of the avatar. The block is centred vertically and is one line
        // tall, or two when an owed amount shows.
        const int left = avatar.right() + 1 + 12;
        const QRect texts(left, c.center().y() - textsHeight(row) / 2, c.right() - left + 1, textsHeight(row));
        tiles::text(painter, QRect(texts.left(), texts.top(), texts.width(), tiles::lineHeight(nameFont())), name,
                    nameFont(), AppTheme::text);
        const QString owes = owesText(row);
        if (!owes.isEmpty())
            tiles::text(painter,
                        QRect(texts.left(), texts.top() + tiles::lineHeight(nameFont()) + 2, texts.width(),
                              tiles::lineHeight(owesFont())),
                        owes, owesFont(), kAmber);
    }

    // Exposes the same texts that are painted, under "name" and "owes"; "owes" is empty for a
    // customer who owes nothing.
    QMap<QString, QString> texts(const Row& row) const override
    {
        return {{QStringLiteral("name"), row.text("name")}, {QStringLiteral("owes"), owesText(row)}};
    }

private:
    static const QFont& nameFont() { return tiles::font(14, 600); }
    static const QFont& owesFont() { return tiles::font(12); }
    // Only a computed_balance above zero yields text. Zero or a negative balance gives an empty
    // string, which also drops the second line from textsHeight.
    static QString owesText(const Row& row)
    {
        const double owed = row.real("computed_balance");
        return owed > 0 ? QStringLiteral("Owes: ") + formatMoney(owed) : QString();
    }
    static int textsHeight(const Row& row)
    {
        return tiles::lineHeight(nameFont()) + (owesText(row).isEmpty() ? 0 : 2 + tiles::lineHeight(owesFont()));
    }
};

QPushButton* smallButton(const QString& text, const QString& kind, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setProperty("kind", kind);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// --------------------------------------------------------------- CustomerBar

// The bar's views that its render reaches.
struct CustomerBar::Widgets {
    QLabel* name = nullptr;
    QLabel* detail = nullptr;
    QPushButton* select = nullptr;
    QPushButton* change = nullptr;
    QPushButton* clear = nullptr;
};

CustomerBar::CustomerBar(NewSaleModel* model, QWidget* parent)
    : QFrame(parent), model_(model), w_(std::make_unique<Widgets>())
{
    setObjectName(QStringLiteral("CustomerBar"));
    layout::asCard(this);
    QLabel* icon = icons::label(icons::person, AppTheme::primary, 22, this);
    w_->name = new QLabel(this);
    w_->name->setObjectName(QStringLiteral("customerBarName"));
    w_->detail = new QLabel(this);
    w_->detail->setObjectName(QStringLiteral("customerBarDetail"));
    w_->detail->setFont(AppTheme::textFont(12));
    w_->select = smallButton(QStringLiteral("Select"), QStringLiteral("outlined"), this);
    w_->change = smallButton(QStringLiteral("Change"), QStringLiteral("text"), this);
    w_->clear = smallButton(QStringLiteral("Clear"), QStringLiteral("text"), this);
    // Both buttons forward to the same signal; render() shows only one of them, depending on
    // whether a customer is chosen.
    for (QPushButton* button : {w_->select, w_->change})
        connect(button, &QPushButton::clicked, this, &CustomerBar::chooseRequested);
    // The model is cleared at once, but the bar shows it only when render() runs again.
    connect(w_->clear, &QPushButton::clicked, this, [this] { model_->clearCustomer(); });
    layout::row(this, {.margins = QMargins(14, 10, 10, 10), .spacing = space::large},
                {icon,
                 {layout::column({.spacing = space::tight}, {w_->name, w_->detail}), 1},
                 w_->select,
                 w_->change,
                 w_->clear});
    render();
}

CustomerBar::~CustomerBar() = default;

void CustomerBar::render()
{
    const bool chosen = model_->customer().has_value();
    // With no customer chosen, the name line reads as a walk-in sale in normal weight; a chosen
    // name is bold.
    w_->name->setText(chosen ? model_->customer()->text("name") : QStringLiteral("Walk-in / Cash Customer"));
    w_->name->setFont(AppTheme::textFont(14, chosen ? 700 : 400));
    const QString detail = model_->customerDetail();
    w_->detail->setText(detail);
    w_->detail->setVisible(!detail.isEmpty());
    // Gold when the customer owes, and blue otherwise, which covers the credit text that
    // customerDetail can return.
    setTextColor(w_->detail, model_->customerOwes() ? kGold : kBlue);
    w_->select->setVisible(!chosen);
    w_->change->setVisible(chosen);
    w_->clear->setVisible(chosen);
}

void CustomerBar::focusChoice()
{
    QPushButton* choice = model_->customer() ? w_->change : w_->select;
    choice->setFocus(Qt::OtherFocusReason);
}

// ------------------------------------------------------------ CustomerPicker

struct CustomerPicker::Widgets {
    RecordListView* list = nullptr;
};

CustomerPicker::CustomerPicker(std::function<void(const Row&)> onPick, std::function<void()> onAddNew, QWidget* parent)
    : QWidget(parent), onPick_(std::move(onPick)), onAddNew_(std::move(onAddNew)), w_(std::make_unique<Widgets>())
{
    setObjectName(QStringLiteral("CustomerPicker"));
    auto* title = new QLabel(QStringLiteral("Select Customer"), this);
    title->setProperty("title", true);
    title->setFont(AppTheme::titleFont(20));
    auto* add =
        new QPushButton(icons::icon(icons::personAdd, AppTheme::primary, 18), QStringLiteral("Add New Customer"), this);
    add->setObjectName(QStringLiteral("addNewCustomer"));
    add->setProperty("kind", QStringLiteral("outlined"));
    connect(add, &QPushButton::clicked, this, [this] {
        if (onAddNew_)
            onAddNew_();
    });
    w_->list = new RecordListView(this);
    w_->list->setObjectName(QStringLiteral("CustomerPickerList"));
    w_->list->setTileDelegate(new CustomerRowDelegate);
    // No gaps between tiles; the delegate's own 8 px padding separates the rows.
    w_->list->setSpacing(TileSpacing{0, 0, 0, 0});
    w_->list->setFitToContents(true);
    // The row model's display text is the customer's name.
    w_->list->rowModel()->setDisplayText([](const Row& row) { return row.text("name"); });
    connect(w_->list, &RecordListView::openRequested, this, [this](const Row& customer) {
        if (onPick_)
            onPick_(customer);
    });
    // Keys start on the customers (the picker has no search field): arrows
    // choose one, Enter picks it.
    Overlay::setMainAction(w_->list);
    layout::column(this, {.margins = layout::sheet, .spacing = space::large},
                   {title, add, w_->list, layout::stretch()});

    // Read afresh each time the picker opens.
    customersProvider().invalidate();
    // Because every provider change calls render(), a load that finishes after construction still
    // fills the list.
    connect(&customersProvider(), &Notifier::changed, this, &CustomerPicker::render);
    render();
}

CustomerPicker::~CustomerPicker() = default;

void CustomerPicker::render()
{
    const AsyncValue<Rows>& state = customersProvider().state();
    if (state.isLoading())
        return; // the title and the add button only, until the rows are there
    // A provider that finished without data gives an empty list rather than a message.
    w_->list->setRows(state.hasData() ? state.value() : Rows{});
}

} // namespace twl
