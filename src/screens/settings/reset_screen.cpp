/*
 * Builds the reset screen. For a session whose role may reset, it shows an options card and one
 * card per business, each with its device counts and two reset buttons; otherwise it shows a
 * notice. A card's button calls `ResetScreen::confirm`, which opens a `ConfirmDialog`. The dialog
 * asks for the business name and runs the local or everywhere reset as a coroutine. When rows were
 * cleared, it restores the walk-in parties and re-reads the preview counts, and the card redraws
 * from those. The screen renders again on every session change and replaces the scroll area's body
 * each time.
 */
#include "screens/settings/reset_screen.h"

#include "core/database/sql_db.h"
#include "widgets/router/app_router.h"
#include "core/services/reset_service.h"
#include "core/services/role_rules.h"
#include "core/services/walk_in_service.h"
#include "widgets/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "screens/settings/reset_logic.h"
#include "screens/shared/shared_ui.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/title_bar.h"

#include <QDebug>
#include <QLocale>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>
#include <optional>

namespace twl::log {
namespace {
// The threshold is QtWarningMsg, so only warnings and above are printed by default; the only use
// here is when the business list cannot be read.
Q_LOGGING_CATEGORY(reset, "twl.reset", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl {

using shared::plainLabel;
using namespace settings;

namespace {

constexpr int kSnackMs = 5000;

// A null tone leaves the "tone" property unset so the label keeps its default style; otherwise the
// string becomes a dynamic property for the style sheet to match.
QLabel* wrapped(const QString& text, const char* tone, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    label->setWordWrap(true);
    if (tone)
        label->setProperty("tone", QLatin1String(tone));
    return label;
}

// A stretch of 1 above and 2 below places the notice in the upper part of the space rather than at
// its exact centre.
QWidget* centred(const QString& text, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->addStretch(1);
    auto* label = wrapped(text, "muted", box);
    label->setObjectName(QStringLiteral("ResetNotice"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    layout->addStretch(2);
    return box;
}

// One explanatory row of the options box.
QWidget* optionRow(char16_t glyph, const QColor& color, const QString& title, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    auto* icon = icons::label(glyph, color, 22, row);
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* heading = plainLabel(title, row);
    heading->setFont(AppTheme::textFont(14, 600));
    texts->addWidget(heading);
    texts->addWidget(wrapped(text, "secondary", row));
    layout->addLayout(texts, 1);
    return row;
}

// The object name and the "card" property are what the style sheet matches to draw the frame as a
// card.
QFrame* card(QWidget* parent, const char* name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setProperty("card", true);
    return frame;
}

// The confirmation of one reset, on a dialog panel: the explanation, the
// business name to type, a red box for the failure and the two actions.
// It lives as long as its panel. While a reset runs its buttons and Enter
// do nothing and the panel cannot be dismissed, so what follows a reset
// (walk-in parties, counts) always happens.
class ConfirmDialog : public QObject {
    Q_OBJECT
public:
    // Builds the dialog, opens its panel on the screen, parents the dialog to that panel and
    // focuses the name field.
    static void open(ResetScreen* screen, QString businessId, QString businessName, qint64 total, bool everywhere);

private:
    ConfirmDialog(QString businessId, QString businessName, qint64 total, bool everywhere);
    void start();
    void setBusy(bool busy);
    // Runs the reset; the dialog and the screen may be gone when it ends.
    static QCoro::Task<> doReset(QPointer<ConfirmDialog> dialog, QPointer<ResetScreen> screen, QString businessId,
                                 QString businessName, QString typed, bool everywhere);

    QPointer<DialogPanel> panel_;
    QPointer<ResetScreen> screen_;
    QString businessId_;
    QString businessName_;
    qint64 total_;
    bool everywhere_;
    bool busy_ = false;
    QWidget* body_ = nullptr;
    QLineEdit* field_ = nullptr;
    FormErrorBox* error_ = nullptr;
    QLabel* busyNote_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    BusyButton* confirm_ = nullptr;
};

void ConfirmDialog::open(ResetScreen* screen, QString businessId, QString businessName, qint64 total, bool everywhere)
{
    // The constructor builds the body, the field and the confirm button before any panel exists,
    // so `panel_`, `cancel_` and `screen_` stay null until the lines below set them.
    auto* dialog = new ConfirmDialog(std::move(businessId), std::move(businessName), total, everywhere);
    dialog->screen_ = screen;
    // The body is whole before the panel opens, so it is laid out from the
    // first frame. The title row carries an icon, so it is part of the body.
    DialogPanel* panel = DialogPanel::open(screen, QString(), dialog->body_);
    panel->setObjectName(QStringLiteral("ResetConfirmDialog"));
    // Parenting to the panel makes the dialog die with it; the `QPointer` that `doReset` holds
    // then reads null.
    dialog->setParent(panel);
    dialog->panel_ = panel;
    dialog->cancel_ = panel->addButton(QStringLiteral("Cancel"), QStringLiteral("text"), false);
    // The confirm button is added after Cancel, so it comes last among the panel's buttons.
    panel->addWidget(dialog->confirm_);
    dialog->field_->setFocus();
}

ConfirmDialog::ConfirmDialog(QString businessId, QString businessName, qint64 total, bool everywhere)
    : businessId_(std::move(businessId)), businessName_(std::move(businessName)), total_(total), everywhere_(everywhere)
{
    auto* body = new QWidget;
    body_ = body;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    const QColor tint = everywhere ? AppTheme::error : AppTheme::primary;
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(icons::label(everywhere ? icons::cloudOff : icons::phoneAndroid, tint, 24, body));
    auto* title =
        plainLabel(everywhere ? QStringLiteral("Reset Everywhere") : QStringLiteral("Reset This Device"), body);
    title->setObjectName(QStringLiteral("ResetDialogTitle"));
    title->setFont(AppTheme::textFont(19, 600));
    title->setProperty("tone", everywhere ? "owed" : "accent");
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    auto* message = wrapped(confirmMessage(total, businessName_, everywhere), "secondary", body);
    message->setObjectName(QStringLiteral("ResetDialogMessage"));
    column->addWidget(message);
    // A failure to read the unsent count is swallowed: a DbError leaves `unsent` at 0, and the
    // warning is simply not shown.
    int unsent = 0;
    try {
        unsent = ResetService::unsentChanges(businessId_);
    } catch (const DbError&) {}
    if (unsent > 0) {
        auto* warning = wrapped(unsentWarning(unsent), "owed", body);
        warning->setObjectName(QStringLiteral("ResetUnsentWarning"));
        column->addWidget(warning);
    }

    field_ = new QLineEdit(body);
    field_->setObjectName(QStringLiteral("ResetNameField"));
    // The placeholder shows the exact name the user has to type.
    field_->setPlaceholderText(businessName_);
    column->addWidget(labeledField(QStringLiteral("Type business name to confirm"), field_, body));
    auto* hint = plainLabel(QStringLiteral("Must match exactly"), body);
    hint->setProperty("muted", true);
    hint->setFont(AppTheme::textFont(12));
    column->addWidget(hint);
    error_ = new FormErrorBox(body);
    column->addWidget(error_);
    busyNote_ = wrapped(QString(), "accent", body);
    busyNote_->setObjectName(QStringLiteral("ResetBusyNote"));
    busyNote_->hide();
    column->addWidget(busyNote_);
    progress_ = new QProgressBar(body);
    progress_->setObjectName(QStringLiteral("ResetProgress"));
    progress_->setTextVisible(false);
    progress_->setRange(0, 0); // busy until the first step is told
    progress_->hide();
    column->addWidget(progress_);

    // Enter in the field presses the confirm button, the dialog's default.
    confirm_ = new BusyButton(everywhere ? QStringLiteral("Reset Everywhere") : QStringLiteral("Reset Device"));
    confirm_->setObjectName(QStringLiteral("ResetConfirmButton"));
    if (everywhere)
        confirm_->setProperty("kind", "danger");
    // Both the button click and Enter in the field arrive here through `start`.
    connect(confirm_, &QPushButton::clicked, this, &ConfirmDialog::start);
}

// Each call resets the bar to the indeterminate range 0..0, so a new run shows a busy bar until
// the first progress report sets a real range. It dereferences `cancel_` unchecked, so `open` must
// have run first.
void ConfirmDialog::setBusy(bool busy)
{
    busy_ = busy;
    if (panel_)
        panel_->setBusy(busy);
    cancel_->setEnabled(!busy);
    confirm_->setBusy(busy);
    field_->setReadOnly(busy);
    busyNote_->setVisible(busy);
    progress_->setRange(0, 0);
    progress_->setVisible(busy);
}

// Clicks and Enter are ignored while a reset runs, so a dialog starts one reset at a time. The
// typed text and every other value are copied into `doReset` now, because the dialog may be gone
// before the task ends. The returned task is not awaited.
void ConfirmDialog::start()
{
    if (busy_)
        return;
    doReset(this, screen_, businessId_, businessName_, field_->text(), everywhere_);
}

QCoro::Task<> ConfirmDialog::doReset(QPointer<ConfirmDialog> dialog, QPointer<ResetScreen> screen, QString businessId,
                                     QString businessName, QString typed, bool everywhere)
{
    // Up to the first `co_await`, `dialog` is used without a check. After it, every use of the
    // dialog is guarded, because the panel may have closed in the meantime.
    dialog->setBusy(true);
    dialog->error_->clear();
    dialog->busyNote_->setText(busyText(dialog->total_, everywhere));
    dialog->panel_->fitContent();

    // The deletions run off the UI thread; the bar follows them.
    ResetProgress progress = [dialog](int done, int steps) {
        if (!dialog || !dialog->busy_)
            return;
        dialog->progress_->setRange(0, steps);
        dialog->progress_->setValue(done);
    };
    std::optional<ResetResult> outcome;
    // Any std::exception from starting or awaiting the reset becomes a storage `ResetError`
    // carrying its message, so `outcome` always holds a value when it is read below.
    try {
        auto reset = everywhere ? ResetService::instance().resetEverywhere(businessId, businessName, typed, progress)
                                : ResetService::instance().resetLocal(businessId, businessName, typed, progress);
        outcome = co_await std::move(reset);
    } catch (const std::exception& e) {
        outcome = ResetError{Error::storage(QString::fromUtf8(e.what()))};
    }
    const ResetResult& result = *outcome;

    QString walkInFailure;
    // The follow-up runs on success, and also on a failure whose error reports the local rows as
    // cleared. It needs only `businessId`, so it runs even if the dialog and screen are gone.
    if (result || result.error().localCleared) {
        // The rows are gone, whatever the server said: the business gets its
        // walk-in parties again and its card the counts of what is left.
        walkInFailure = WalkInService::instance().ensureWalkIns(businessId).errorText();
        AsyncProvider<ResetCounts>& preview = resetPreviewProvider(businessId);
        // Invalidating and then refreshing makes the provider load the counts again; the card
        // connected to `changed` then redraws with what is left.
        preview.invalidate();
        preview.refresh();
    }
    // If the panel closed while the reset ran, the function stops here, and any walk-in failure is
    // shown nowhere.
    if (!dialog)
        co_return;
    dialog->setBusy(false);
    // On failure the dialog stays open and unlocked. It shows the error text, or "Reset failed."
    // when that is empty, plus any walk-in failure on a new line, and the user may try again.
    if (!result) {
        const QString text = result.errorText();
        dialog->error_->setError((text.isEmpty() ? QStringLiteral("Reset failed.") : text)
                                 + (walkInFailure.isEmpty() ? QString() : QStringLiteral("\n") + walkInFailure));
        dialog->panel_->fitContent();
        co_return;
    }
    dialog->panel_->done(true);
    // When walk-in restoration failed, that failure is appended to the success text in an error
    // snack. Otherwise a snack appears only if this business's card is still on the screen. It
    // uses the Error kind for an everywhere reset and the Success kind for a device reset.
    if (screen && !walkInFailure.isEmpty()) {
        SnackBar::show(screen, successText(everywhere) + QStringLiteral(" ") + walkInFailure, SnackBar::Kind::Error,
                       kSnackMs);
    } else if (screen && screen->cardOf(businessId)) {
        SnackBar::show(screen, successText(everywhere), everywhere ? SnackBar::Kind::Error : SnackBar::Kind::Success,
                       kSnackMs);
    }
}

// The card of one business: badge, name and address, then its counts on
// this device with the two resets, or the state of their read.
class BusinessResetCard : public QFrame {
    Q_OBJECT
public:
    BusinessResetCard(const Row& business, ResetScreen* screen, QWidget* parent);

private:
    void renderCounts();

    ResetScreen* screen_;
    QString id_;
    QString name_;
    QWidget* counts_ = nullptr;
    QVBoxLayout* column_;
};

BusinessResetCard::BusinessResetCard(const Row& business, ResetScreen* screen, QWidget* parent)
    : QFrame(parent), screen_(screen), id_(business.text(QStringLiteral("id"))),
      name_(business.text(QStringLiteral("name")))
{
    setObjectName(QStringLiteral("BusinessResetCard"));
    setProperty("card", true);
    setProperty("businessId", id_);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    QLabel* badge = shared::initialBadge(name_, 40, this);
    badge->setObjectName(QStringLiteral("ResetBadge"));
    header->addWidget(badge, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = plainLabel(name_, this);
    name->setFont(AppTheme::textFont(16, 600));
    names->addWidget(name);
    if (!business.isNull(QStringLiteral("address"))) {
        auto* address = plainLabel(business.text(QStringLiteral("address")), this);
        address->setProperty("secondary", true);
        names->addWidget(address);
    }
    header->addLayout(names, 1);
    column_->addLayout(header);

    // The card watches its business's provider, and every `changed` signal rebuilds the counts
    // section.
    AsyncProvider<ResetCounts>& preview = resetPreviewProvider(id_);
    connect(&preview, &Notifier::changed, this, &BusinessResetCard::renderCounts);
    renderCounts();
}

void BusinessResetCard::renderCounts()
{
    const AsyncValue<ResetCounts>& state = resetPreviewProvider(id_).state();
    // The counts section is rebuilt from scratch each time. Deleting the old widget also takes it
    // out of `column_`, so the new one is appended in its place below the header. On the first
    // call `counts_` is null and the delete does nothing.
    delete counts_;
    counts_ = new QWidget(this);
    auto* column = new QVBoxLayout(counts_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column_->addWidget(counts_);

    // While the counts load, or when reading them failed, no reset buttons are built, so neither
    // reset can start until the counts are known.
    if (state.isLoading()) {
        auto* bar = new QProgressBar(counts_);
        bar->setObjectName(QStringLiteral("ResetCountsLoading"));
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(3);
        column->addWidget(bar);
        return;
    }
    if (state.hasError()) {
        auto* error = wrapped(QStringLiteral("Error: ") + state.errorText(), "owed", counts_);
        error->setObjectName(QStringLiteral("ResetCountsError"));
        column->addWidget(error);
        return;
    }

    const ResetCounts& counts = state.value();
    const qint64 total = totalOf(counts);
    if (total > 0) {
        auto* box = new QFrame(counts_);
        box->setObjectName(QStringLiteral("ResetCounts"));
        box->setProperty("chip", true);
        box->setProperty("countsBox", true);
        auto* lines = new QVBoxLayout(box);
        lines->setContentsMargins(14, 10, 14, 10);
        lines->setSpacing(4);
        auto addLine = [&](const QString& label, qint64 count, bool isTotal) {
            auto* line = new QHBoxLayout;
            auto* left = plainLabel(label, box);
            // The same fixed en-US grouping as the logic file uses, so 1200 shows as "1,200".
            auto* right = plainLabel(QLocale(QLocale::English, QLocale::UnitedStates).toString(count), box);
            right->setProperty("figure", true);
            right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (isTotal) {
                left->setFont(AppTheme::textFont(14, 600));
                right->setObjectName(QStringLiteral("ResetTotal"));
                right->setProperty("tone", "owed");
                right->setFont(AppTheme::figureFont(14, 600));
            } else {
                left->setProperty("secondary", true);
            }
            line->addWidget(left, 1);
            line->addWidget(right);
            lines->addLayout(line);
        };
        for (const CountLine& line : countLines(counts))
            addLine(line.label, line.count, false);
        auto* rule = new QFrame(box);
        rule->setProperty("divider", true);
        lines->addWidget(rule);
        addLine(QStringLiteral("Total records"), total, true);
        column->addWidget(box);
    } else {
        auto* none = plainLabel(QStringLiteral("No data on this device."), counts_);
        none->setObjectName(QStringLiteral("ResetNoData"));
        none->setProperty("tone", "paid");
        column->addWidget(none);
    }

    QIcon phone = icons::icon(icons::phoneAndroid, AppTheme::primary, 18);
    // A muted pixmap for the Disabled mode keeps the icon from staying bright when the device
    // button is disabled.
    phone.addPixmap(icons::icon(icons::phoneAndroid, AppTheme::textMuted, 18).pixmap(18), QIcon::Disabled);
    auto* device = new QPushButton(phone, QStringLiteral("Reset This Device"), counts_);
    device->setObjectName(QStringLiteral("ResetThisDevice"));
    device->setProperty("kind", "outlined");
    device->setProperty("tone", "accent");
    // The device reset is disabled when nothing is on this device. The everywhere button is
    // enabled whatever the total.
    device->setEnabled(total > 0);
    column->addWidget(device);
    auto* everywhere = new QPushButton(icons::icon(icons::cloudOff, AppTheme::onPrimary, 18),
                                       QStringLiteral("Reset Everywhere  (Local + Server)"), counts_);
    everywhere->setObjectName(QStringLiteral("ResetEverywhere"));
    everywhere->setProperty("role", "danger");
    column->addWidget(everywhere);
    auto* note = wrapped(QStringLiteral("\"Reset Everywhere\" permanently removes data from the server. "
                                        "Cannot be undone."),
                         "muted", counts_);
    note->setAlignment(Qt::AlignCenter);
    note->setFont(AppTheme::textFont(11));
    column->addWidget(note);

    // The click handlers copy the id, the name, the rendered total and a guarded screen pointer,
    // so a click after the screen is destroyed does nothing. The dialog then shows the total these
    // buttons were drawn with.
    QPointer<ResetScreen> screen(screen_);
    const QString id = id_;
    const QString name = name_;
    connect(device, &QPushButton::clicked, this, [screen, id, name, total] {
        if (screen)
            screen->confirm(id, name, total, false);
    });
    connect(everywhere, &QPushButton::clicked, this, [screen, id, name, total] {
        if (screen)
            screen->confirm(id, name, total, true);
    });
}

} // namespace

// The widgets the screen updates after it is built.
struct ResetScreen::Widgets {
    // `cardOf` and `render` reach the title bar and scroll area through this struct after
    // construction.
    TitleBar* titleBar = nullptr;
    QScrollArea* scroll = nullptr;
};

ResetScreen::ResetScreen(QWidget* parent) : QWidget(parent), w_(std::make_unique<Widgets>())
{
    setObjectName(QStringLiteral("ResetScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    w_->titleBar = new TitleBar(QStringLiteral("Reset Business Data"), this);
    // The back action goes through the current router rather than holding a reference to it.
    w_->titleBar->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    layout->addWidget(w_->titleBar);
    w_->scroll = new QScrollArea(this);
    w_->scroll->setFocusPolicy(Qt::NoFocus); // Tab stops at what it holds, not at its frame
    w_->scroll->setWidgetResizable(true);
    w_->scroll->setFrameShape(QFrame::NoFrame);
    w_->scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(w_->scroll, 1);
    // Every session change rebuilds the whole body, so login, logout or a role change swaps the
    // cards for the notice, or back again.
    connect(&sessionProvider(), &Notifier::changed, this, &ResetScreen::render);
    render();
}

ResetScreen::~ResetScreen() = default;

// Returns the card whose "businessId" property matches, or null when no body is set or no card for
// that business exists, as after a render that shows the notice instead. `doReset` uses it to
// decide whether a success snack is still shown.
QWidget* ResetScreen::cardOf(const QString& businessId) const
{
    const QWidget* body = w_->scroll->widget();
    if (!body)
        return nullptr;
    for (QFrame* frame : body->findChildren<QFrame*>(QStringLiteral("BusinessResetCard"))) {
        if (frame->property("businessId").toString() == businessId)
            return frame;
    }
    return nullptr;
}

void ResetScreen::confirm(const QString& businessId, const QString& businessName, qint64 total, bool everywhere)
{
    ConfirmDialog::open(this, businessId, businessName, total, everywhere);
}

// Builds a fresh body on every call. `setWidget` hands it to the scroll area, which destroys the
// previous body along with its cards.
void ResetScreen::render()
{
    const std::optional<UserSession>& session = sessionProvider().value();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(12);

    // Both a missing session and a role that `mayReset` rejects get the same not-owner notice.
    if (!session || !role_rules::mayReset(session->role)) {
        column->addWidget(centred(ResetService::notOwnerMessage(), body), 1);
        w_->scroll->setWidget(body);
        return;
    }
    Rows businesses;
    try {
        // A DbError from either table query lands in this catch. It is logged, and in place of the
        // list a spinner is shown that stays until the next render.
        businesses = loadResetBusinesses(session->accountId);
    } catch (const DbError& error) {
        // A list that cannot be read leaves the progress showing.
        qCWarning(twl::log::reset).noquote() << "Businesses not read:" << error.message();
        column->addStretch(1);
        column->addWidget(new Spinner(36, body), 0, Qt::AlignCenter);
        column->addStretch(2);
        w_->scroll->setWidget(body);
        return;
    }
    // An account with no live business in either table gets a plain notice and no options card.
    if (businesses.isEmpty()) {
        column->addWidget(centred(QStringLiteral("No businesses found."), body), 1);
        w_->scroll->setWidget(body);
        return;
    }

    auto* options = card(body, "ResetOptions");
    auto* optionColumn = new QVBoxLayout(options);
    optionColumn->setContentsMargins(16, 14, 16, 14);
    optionColumn->setSpacing(8);
    optionColumn->addWidget(shared::caption(QStringLiteral("TWO RESET OPTIONS"), options));
    optionColumn->addWidget(optionRow(icons::phoneAndroid, AppTheme::primary, QStringLiteral("Reset This Device"),
                                      QStringLiteral("Clears data from this device only. Server keeps everything. "
                                                     "A Pull sync will restore all data."),
                                      options));
    optionColumn->addWidget(optionRow(icons::cloudOff, AppTheme::error, QStringLiteral("Reset Everywhere"),
                                      QStringLiteral("Clears this device AND permanently deletes data from the "
                                                     "server. Cannot be restored by syncing."),
                                      options));
    column->addWidget(options);
    column->addSpacing(6);
    column->addWidget(shared::caption(QStringLiteral("SELECT BUSINESS TO RESET"), body));
    // A card per business: an account has a few.
    for (const Row& business : businesses)
        column->addWidget(new BusinessResetCard(business, this, body));
    column->addStretch(1);
    w_->scroll->setWidget(body);
}

} // namespace twl

#include "reset_screen.moc"
