#include "screens/reports/report_screen.h"

#include "core/database/db_notifier.h"
#include "core/router/app_router.h"
#include "core/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "screens/reports/widgets/export_bar.h"
#include "widgets/async_view.h"
#include "widgets/icons.h"
#include "widgets/title_bar.h"

#include <QLabel>
#include <QVBoxLayout>

namespace twl::reports {

ReportScreen::ReportScreen(ReportScreenSetup setup, ReportCardDelegate* delegate, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup))
{
    setObjectName(QStringLiteral("ReportScreen"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    bar_ = new TitleBar(setup_.title, this);
    bar_->titleLabel()->setProperty("title", true);
    bar_->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    layout_->addWidget(bar_);

    strip_ = new TopFiveStrip(setup_.topFiveTitle, setup_.accent, this);
    layout_->addWidget(strip_);

    filters_ = new ReportFilterBar(setup_.hint, this);
    connect(filters_, &ReportFilterBar::searchChanged, this, &ReportScreen::setSearch);
    connect(filters_, &ReportFilterBar::rangeChanged, this, &ReportScreen::setRange);
    layout_->addWidget(filters_);
    barIndex_ = layout_->count();

    // The export band takes the rows listed at the moment of a press; it
    // shows only while rows are loaded.
    exportBar_ = new ExportBar(this);
    exportBar_->setSource([this] { return currentExport(); });
    exportBar_->hide();
    layout_->addWidget(exportBar_);

    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    summary_ = new FigureBar(content);
    summary_->hide();
    contentLayout->addWidget(summary_);
    list_ = new ReportListView(delegate, content);
    contentLayout->addWidget(list_, 1);
    view_ = new AsyncView(content, this);
    layout_->addWidget(view_, 1);

    // Subclasses render at the end of their constructors.
    connect(&sessionProvider(), &Notifier::changed, this, &ReportScreen::render);
}

void ReportScreen::setSearch(const QString& text)
{
    if (text == search_)
        return;
    search_ = text;
    render();
}

void ReportScreen::setRange(const DateRange& range)
{
    range_ = range;
    if (filters_->range().label() != range.label())
        filters_->setRange(range);
    render();
}

ReportKey ReportScreen::key() const
{
    const std::optional<UserSession>& session = sessionProvider().value();
    return {session ? session->businessId.value_or(QString()) : QString(), range_};
}

std::optional<QList<Figure>> ReportScreen::summary(const Rows&) const
{
    return std::nullopt;
}

void ReportScreen::renderExtra(bool, const Rows&) {}

void ReportScreen::insertBar(QWidget* bar)
{
    layout_->insertWidget(barIndex_++, bar);
}

void ReportScreen::followListRefresh()
{
    connect(&listRefreshProvider(), &Notifier::changed, this, [this] {
        if (isVisible())
            render();
    });
}

void ReportScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A member read before a later change is read again when shown.
    render();
}

void ReportScreen::follow(ReportMember* member)
{
    if (member_ == member)
        return;
    if (member_)
        disconnect(member_, nullptr, this, nullptr);
    member_ = member;
    connect(member, &Notifier::changed, this, &ReportScreen::render);
}

void ReportScreen::render()
{
    if (rendering_)
        return;
    rendering_ = true;
    ReportMember& member = (*setup_.family)(key());
    follow(&member);
    const AsyncValue<Rows>& state = member.watch();
    loaded_ = state.hasData();
    listed_ = !loaded_      ? Rows()
        : search_.isEmpty() ? state.value()
                            : member.searchIndex(setup_.searchFields).find(state.value(), search_);
    exportBar_->setVisible(loaded_);

    strip_->setItems(loaded_ ? topFive(listed_) : QList<TopFiveItem>());
    const std::optional<QList<Figure>> figures = loaded_ ? summary(listed_) : std::nullopt;
    summary_->setVisible(figures.has_value());
    if (figures)
        summary_->setFigures(*figures);
    const Rows shown = shownRows(listed_);
    list_->setRows(shown);
    renderExtra(loaded_, listed_);

    if (state.isLoading()) {
        view_->showLoading();
    } else if (state.hasError()) {
        view_->showError(state.errorText());
    } else if (shown.isEmpty()) {
        view_->setEmptyText(emptyText());
        view_->showEmpty();
    } else {
        view_->showContent();
    }
    rendering_ = false;
}

} // namespace twl::reports
