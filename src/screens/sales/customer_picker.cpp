#include "screens/sales/customer_picker.h"

#include "core/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "providers/customers_provider.h"
#include "screens/sales/new_sale_logic.h"
#include "screens/sales/sales_ui.h"
#include "widgets/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace twl {

using namespace sales_ui;

namespace {

// One customer of the picker: avatar, name and what they owe.
class CustomerRow : public TapFrame {
public:
    CustomerRow(const Row& customer, std::function<void()> onTap, QWidget* parent)
        : TapFrame(std::move(onTap), parent)
    {
        setObjectName(QStringLiteral("CustomerPickerRow"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(4, 8, 4, 8);
        layout->setSpacing(12);
        const QString name = customer.text("name");
        auto* avatar = new QLabel(name.isEmpty() ? QString() : name.left(1).toUpper(), this);
        avatar->setFixedSize(36, 36);
        avatar->setAlignment(Qt::AlignCenter);
        avatar->setFont(AppTheme::textFont(15, 700));
        avatar->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 18px;")
                                  .arg(AppTheme::raised.name(), AppTheme::primary.name()));
        layout->addWidget(avatar);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* label = new QLabel(name, this);
        label->setFont(AppTheme::textFont(14, 600));
        texts->addWidget(label);
        const double owed = customer.real("computed_balance");
        if (owed > 0) {
            auto* owes = new QLabel(QStringLiteral("Owes: ") + formatMoney(owed), this);
            owes->setFont(AppTheme::textFont(12));
            setTextColor(owes, kAmber);
            texts->addWidget(owes);
        }
        layout->addLayout(texts, 1);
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

CustomerBar::CustomerBar(NewSaleModel* model, QWidget* parent) : QFrame(parent), model_(model)
{
    setObjectName(QStringLiteral("CustomerBar"));
    setProperty("card", true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 10, 10);
    layout->setSpacing(12);
    layout->addWidget(icons::label(icons::person, AppTheme::primary, 22, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("customerBarName"));
    texts->addWidget(name_);
    detail_ = new QLabel(this);
    detail_->setObjectName(QStringLiteral("customerBarDetail"));
    detail_->setFont(AppTheme::textFont(12));
    texts->addWidget(detail_);
    layout->addLayout(texts, 1);
    select_ = smallButton(QStringLiteral("Select"), QStringLiteral("outlined"), this);
    change_ = smallButton(QStringLiteral("Change"), QStringLiteral("text"), this);
    clear_ = smallButton(QStringLiteral("Clear"), QStringLiteral("text"), this);
    for (QPushButton* button : {select_, change_})
        connect(button, &QPushButton::clicked, this, &CustomerBar::chooseRequested);
    connect(clear_, &QPushButton::clicked, this, [this] { model_->clearCustomer(); });
    layout->addWidget(select_);
    layout->addWidget(change_);
    layout->addWidget(clear_);
    render();
}

void CustomerBar::render()
{
    const bool chosen = model_->customer().has_value();
    name_->setText(chosen ? model_->customer()->text("name") : QStringLiteral("Walk-in / Cash Customer"));
    name_->setFont(AppTheme::textFont(14, chosen ? 700 : 400));
    const QString detail = model_->customerDetail();
    detail_->setText(detail);
    detail_->setVisible(!detail.isEmpty());
    setTextColor(detail_, model_->customerOwes() ? kGold : kBlue);
    select_->setVisible(!chosen);
    change_->setVisible(chosen);
    clear_->setVisible(chosen);
}

QString CustomerBar::nameText() const
{
    return name_->text();
}

QString CustomerBar::detailText() const
{
    return detail_->isHidden() ? QString() : detail_->text();
}

// ------------------------------------------------------------ CustomerPicker

CustomerPicker::CustomerPicker(std::function<void(const Row&)> onPick, std::function<void()> onAddNew,
                               QWidget* parent)
    : QWidget(parent), onPick_(std::move(onPick)), onAddNew_(std::move(onAddNew))
{
    setObjectName(QStringLiteral("CustomerPicker"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 4, 20, 20);
    layout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Select Customer"), this);
    title->setProperty("title", true);
    title->setFont(AppTheme::titleFont(20));
    layout->addWidget(title);
    auto* add = new QPushButton(icons::icon(icons::personAdd, AppTheme::primary, 18),
                                QStringLiteral("Add New Customer"), this);
    add->setObjectName(QStringLiteral("addNewCustomer"));
    add->setProperty("kind", QStringLiteral("outlined"));
    connect(add, &QPushButton::clicked, this, [this] {
        if (onAddNew_)
            onAddNew_();
    });
    layout->addWidget(add);
    auto* list = new QWidget(this);
    rows_ = new QVBoxLayout(list);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    layout->addWidget(list);
    layout->addStretch(1);

    // Read afresh each time the picker opens.
    customersProvider().invalidate();
    connect(&customersProvider(), &Notifier::changed, this, &CustomerPicker::render);
    render();
}

void CustomerPicker::render()
{
    const AsyncValue<Rows>& state = customersProvider().state();
    if (state.isLoading())
        return; // the title and the add button only, until the rows are there
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    shown_ = state.hasData() ? state.value() : Rows{};
    for (const Row& customer : shown_)
        rows_->addWidget(new CustomerRow(customer, [this, customer] { if (onPick_) onPick_(customer); }, this));
}

QStringList CustomerPicker::names() const
{
    QStringList out;
    for (const Row& customer : shown_)
        out.append(customer.text("name"));
    return out;
}

} // namespace twl
