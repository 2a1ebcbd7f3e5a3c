#include "screens/products/products_screen.h"

#include "core/router/app_router.h"
#include "core/services/delete_guard.h"
#include "core/state/state.h"
#include "core/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "screens/products/product_form.h"
#include "screens/products/product_units_sheet.h"
#include "screens/parties/party_logic.h"
#include "screens/products/products_logic.h"
#include "widgets/async_view.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/role_gate.h"
#include "widgets/snack_bar.h"
#include "widgets/title_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace twl {

namespace {

QToolButton* tileAction(char16_t glyph, const QColor& color, const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(icons::icon(glyph, color, 20));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// "Cannot Delete" with a block icon before the title and one "OK" button.
QCoro::Task<> cannotDeleteDialog(QWidget* anchor, QString reason)
{
    auto* text = new QLabel(reason);
    text->setWordWrap(true);
    text->setProperty("secondary", true);
    DialogPanel* dialog = DialogPanel::open(anchor, QStringLiteral("Cannot Delete"), text);
    dialog->setObjectName(QStringLiteral("CannotDeleteDialog"));
    QLabel* title = dialog->titleLabel();
    QLabel* icon = icons::label(icons::block, AppTheme::error, 22, title);
    title->setIndent(30);
    icon->move(0, std::max(0, (title->sizeHint().height() - 22) / 2));
    dialog->addButton(QStringLiteral("OK"), QStringLiteral("text"), true);
    co_await Overlay::waitClosed(dialog);
}

} // namespace

// ---------------------------------------------------------------- ProductTile

ProductTile::ProductTile(const Row& product, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("ProductTile"));
    setProperty("card", true);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 8, 12);
    layout->setSpacing(14);

    auto* badge = icons::label(icons::inventory2, AppTheme::primary, 22, this);
    badge->setFixedSize(44, 44);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 22px;")
                             .arg(QColor(AppTheme::primary.red(), AppTheme::primary.green(),
                                         AppTheme::primary.blue(), 38)
                                      .name(QColor::HexArgb)));
    layout->addWidget(badge);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("productTileName"));
    name_->setFont(AppTheme::textFont(15, 700));
    texts->addWidget(name_);
    subtitle_ = new QLabel(this);
    subtitle_->setObjectName(QStringLiteral("productTileSubtitle"));
    subtitle_->setProperty("muted", true);
    subtitle_->setFont(AppTheme::textFont(12));
    texts->addWidget(subtitle_);
    layout->addLayout(texts, 1);

    auto* actions = new QVBoxLayout;
    actions->setSpacing(0);
    auto* edit = tileAction(icons::edit, AppTheme::textSecondary, QStringLiteral("Edit"), this);
    edit->setObjectName(QStringLiteral("editProduct"));
    connect(edit, &QToolButton::clicked, this, [this] { Q_EMIT this->edit(product_); });
    actions->addWidget(edit);
    auto* remove = tileAction(icons::deleteIcon, AppTheme::error, QStringLiteral("Delete"), this);
    remove->setObjectName(QStringLiteral("deleteProduct"));
    connect(remove, &QToolButton::clicked, this, [this] { Q_EMIT this->remove(product_); });
    actions->addWidget(remove);
    layout->addLayout(actions);

    setProduct(product);
}

void ProductTile::setProduct(const Row& product)
{
    product_ = product;
    name_->setText(product_.text(QStringLiteral("name")));
    subtitle_->setText(subtitle());
}

QString ProductTile::subtitle() const
{
    return QStringLiteral("Base unit: ") + product_.text(QStringLiteral("base_unit_name")) +
           QStringLiteral("  ·  tap to manage units");
}

void ProductTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT openUnits(product_);
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

// ------------------------------------------------------------- ProductsScreen

ProductsScreen::ProductsScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProductsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const std::optional<UserSession>& session = sessionProvider().value();
    gate_ = new RoleGate(session ? session->role : QString(), allowedRoles(),
                         [this] { return buildPage(); }, this);
    layout->addWidget(gate_);
    if (!gate_->isAllowed()) {
        gate_->setBackAction([] { AppRouter::current().back(); });
        return;
    }

    connect(&sessionProvider(), &Notifier::changed, this, &ProductsScreen::render);
    connect(&productsListProvider(), &Notifier::changed, this, &ProductsScreen::render);
    render();
}

QWidget* ProductsScreen::buildPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new TitleBar(QStringLiteral("Products"), page);
    bar->titleLabel()->setProperty("title", true);
    bar->addAction(icons::refresh, QStringLiteral("Refresh"), [] { productsListProvider().invalidate(); });
    layout->addWidget(bar);

    body_ = new QWidget(page);
    body_->installEventFilter(this);
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("productList"));
    listLayout_ = new QVBoxLayout(list);
    // Room under the last tile so the floating button never hides it.
    listLayout_->setContentsMargins(16, 16, 16, 88);
    listLayout_->setSpacing(8);
    listLayout_->addStretch(1);
    scroll->setWidget(list);

    view_ = new AsyncView(scroll, body_);
    view_->setEmptyWidget(_empty());
    bodyLayout->addWidget(view_);

    addButton_ = new QPushButton(QStringLiteral("Add Product"), body_);
    addButton_->setObjectName(QStringLiteral("addProduct"));
    addButton_->setIcon(icons::icon(icons::add, AppTheme::onPrimary, 20));
    addButton_->setCursor(Qt::PointingHandCursor);
    addButton_->setStyleSheet(QStringLiteral("QPushButton { border-radius: 16px; padding: 0 20px; }"));
    connect(addButton_, &QPushButton::clicked, this, [this] { _showForm(std::nullopt); });
    layout->addWidget(body_, 1);
    return page;
}

QWidget* ProductsScreen::_empty()
{
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("productsEmpty"));
    auto* layout = new QVBoxLayout(empty);
    layout->setSpacing(14);
    layout->addStretch(1);
    layout->addWidget(icons::label(icons::inventory2, AppTheme::textMuted, 64, empty), 0, Qt::AlignHCenter);
    auto* text = new QLabel(QStringLiteral("No products yet"), empty);
    text->setProperty("muted", true);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    auto* add = new QPushButton(QStringLiteral("Add First Product"), empty);
    add->setObjectName(QStringLiteral("addFirstProduct"));
    connect(add, &QPushButton::clicked, this, [this] { _showForm(std::nullopt); });
    layout->addWidget(add, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return empty;
}

QList<ProductTile*> ProductsScreen::tiles() const
{
    QList<ProductTile*> out;
    if (!listLayout_)
        return out;
    for (int i = 0; i < listLayout_->count(); ++i) {
        if (auto* tile = qobject_cast<ProductTile*>(listLayout_->itemAt(i)->widget()))
            out.append(tile);
    }
    return out;
}

void ProductsScreen::render()
{
    const AsyncValue<Rows>& state = productsListProvider().state();
    view_->follow(state, [](const Rows& rows) { return rows.isEmpty(); });
    if (!state.hasData())
        return;

    // Tiles are kept by product id and put in the order of the rows.
    QHash<QString, ProductTile*> kept;
    QList<ProductTile*> ordered;
    for (const Row& product : state.value()) {
        const QString id = product.text(QStringLiteral("id"));
        ProductTile* tile = tilesById_.take(id);
        if (tile) {
            tile->setProduct(product);
        } else {
            tile = new ProductTile(product);
            connect(tile, &ProductTile::openUnits, this, &ProductsScreen::_showUnits);
            connect(tile, &ProductTile::edit, this, [this](const Row& row) { _showForm(row); });
            connect(tile, &ProductTile::remove, this, [this](const Row& row) { _deleteProduct(row); });
        }
        kept.insert(id, tile);
        ordered.append(tile);
    }
    for (ProductTile* gone : std::as_const(tilesById_)) {
        listLayout_->removeWidget(gone);
        gone->deleteLater();
    }
    tilesById_ = kept;
    for (ProductTile* tile : ordered)
        listLayout_->removeWidget(tile);
    for (int i = 0; i < ordered.size(); ++i) {
        listLayout_->insertWidget(i, ordered[i]);
        ordered[i]->show();
    }
}

bool ProductsScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == body_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeAddButton();
    return QWidget::eventFilter(watched, event);
}

void ProductsScreen::placeAddButton()
{
    if (!addButton_ || !body_)
        return;
    const QSize size = addButton_->sizeHint().expandedTo(QSize(0, 52));
    addButton_->setGeometry(body_->width() - size.width() - 20, body_->height() - size.height() - 20,
                            size.width(), size.height());
    addButton_->raise();
}

void ProductsScreen::_showForm(const std::optional<Row>& product)
{
    ProductForm::open(this, parties::currentBusinessId(), product, [] { productsListProvider().invalidate(); });
}

void ProductsScreen::_showUnits(const Row& product)
{
    ProductUnitsSheet::open(this, product, parties::currentBusinessId());
}

QCoro::Task<> ProductsScreen::_deleteProduct(Row product)
{
    QPointer<ProductsScreen> self(this);
    try {
        const DeleteGuardResult guard = DeleteGuard::instance().checkProduct(product.text(QStringLiteral("id")));
        if (!guard.allowed) {
            co_await cannotDeleteDialog(this, guard.reason.value_or(QString()));
            co_return;
        }
        const std::optional<bool> answer = co_await confirmDialog(
            this, {.title = QStringLiteral("Delete Product"),
                   .message = QStringLiteral("Delete \"%1\"? This cannot be undone.")
                                  .arg(product.text(QStringLiteral("name"))),
                   .confirmLabel = QStringLiteral("Delete")});
        if (!self || answer != true)
            co_return;
        const std::optional<UserSession> session = sessionProvider().value();
        deleteProduct(product, parties::currentBusinessId(), session ? session->id : QString(),
                      session ? session->username : QString());
    } catch (...) {
        if (self) {
            SnackBar::show(this, QStringLiteral("Error: ") + describeException(std::current_exception()),
                           SnackBar::Kind::Error);
        }
    }
}

} // namespace twl
