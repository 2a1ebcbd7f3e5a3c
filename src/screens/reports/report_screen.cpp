/*
 * Lays out a report screen as a column: title bar, top-five strip, filter bar, any inserted bars,
 * export bar, and an AsyncView around the summary bar and the list. render() rebuilds everything
 * from the family member for the current key, and the member, session and filter-bar signals call
 * it again. When the member holds no more than a window of rows, its rows are narrowed in memory,
 * on a reader once they pass a window. Otherwise the screen goes windowed: readWindowed reads the
 * first page and then the totals, and generation counters plus a shared stop flag discard answers
 * and reads that a newer ask has replaced.
 */
#include "screens/reports/report_screen.h"

#include "core/database/db_notifier.h"
#include "widgets/router/app_router.h"
#include "widgets/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "screens/reports/widgets/export_bar.h"
#include "widgets/async_view.h"
#include "widgets/icons.h"
#include "widgets/title_bar.h"

#include <QLabel>

#include <atomic>
#include <mutex>
#include <exception>
#include <QVBoxLayout>

namespace twl::reports {

namespace {

// Carries either the rows or the failure text, so a coroutine resuming on the GUI thread checks
// one field instead of catching.
struct ReadAnswer {
    Rows rows;
    QString error; // empty: the read gave its rows
};

// The rows of `read`, or the text of its failure.
QCoro::Task<ReadAnswer> readCatching(ReportRead read)
{
    ReadAnswer answer;
    try {
        // The task is made inside the try, so a throw while starting the read lands in error just
        // as a failed result does.
        auto task = runReportRead(std::move(read));
        answer.rows = co_await std::move(task);
    } catch (...) {
        answer.error = describeException(std::current_exception());
    }
    co_return answer;
}

} // namespace

// The search index of one read of a member's rows, made once by the first
// search on a reader and then only read (by later searches, on any reader).
struct SharedRowSearch {
    // Paired with std::call_once in findOnReader, so two readers searching at once still build the
    // index only once.
    std::once_flag made;
    RowSearch index;
};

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
    // The position just after the filter bar: with title bar, strip and filters added it is 3, so
    // the first insertBar goes to 3 and the export bar moves to 4.
    barIndex_ = layout_->count();

    // The export band takes the rows listed at the moment of a press; it
    // shows only while rows are loaded.
    exportBar_ = new ExportBar(this);
    // The virtual currentExport is only called at press time, so the subclass is fully built by
    // then.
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

ReportScreen::~ReportScreen()
{
    // The running windowed read holds this same flag and stops on it; its coroutine then returns
    // at its QPointer check instead of touching the screen.
    if (stop_)
        stop_->store(true);
}

void ReportScreen::setSearch(const QString& text)
{
    // Repeated text neither re-renders nor restarts a windowed or reader search.
    if (text == search_)
        return;
    search_ = text;
    render();
}

void ReportScreen::setRange(const DateRange& range)
{
    range_ = range;
    // The bar is only set back when the labels differ, so a range that came from the filter bar
    // itself is not pushed back into it.
    if (filters_->range().label() != range.label())
        filters_->setRange(range);
    render();
}

ReportKey ReportScreen::key() const
{
    const std::optional<UserSession>& session = sessionProvider().value();
    // With no session, or a session with no business, the business id is an empty string.
    return {session ? session->businessId.value_or(QString()) : QString(), range_};
}

std::optional<QList<Figure>> ReportScreen::summary(const Rows&) const
{
    return std::nullopt;
}

QList<TopFiveItem> ReportScreen::topFiveOfTotals(const Rows&) const
{
    return {};
}

std::optional<QList<Figure>> ReportScreen::summaryOfTotals(const Rows&) const
{
    return std::nullopt;
}

qint64 ReportScreen::listedCount() const
{
    if (!windowed_)
        return listed_.size();
    // -1 while the windows are uncounted or still show an older search, e.g. right after a
    // keystroke while its read runs.
    return windows_ && windows_->isCounted() && shownSearch_ == search_ ? windows_->count() : -1;
}

const Rows* ReportScreen::openingRows(const ReportMember&)
{
    return nullptr;
}

void ReportScreen::renderExtra(bool, const Rows&) {}

void ReportScreen::insertBar(QWidget* bar)
{
    // Increments so bars keep the order they were inserted in, each above the export bar.
    layout_->insertWidget(barIndex_++, bar);
}

void ReportScreen::followListRefresh()
{
    connect(&listRefreshProvider(), &Notifier::changed, this, [this] {
        // A hidden screen skips the render; showEvent catches it up.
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
    // Drops every connection from the old member so only the member now on screen triggers render.
    if (member_)
        disconnect(member_, nullptr, this, nullptr);
    member_ = member;
    connect(member, &Notifier::changed, this, &ReportScreen::render);
}

void ReportScreen::showFigures(const QList<TopFiveItem>& top, const std::optional<QList<Figure>>& figures)
{
    strip_->setItems(top);
    summary_->setVisible(figures.has_value());
    if (figures)
        summary_->setFigures(*figures);
}

void ReportScreen::renderWindowed(const ReportMember& member, const Rows& first)
{
    exportBar_->setVisible(true);
    exportBar_->setEnabled(true);
    // The same member read again gets a higher readCount, which makes the kept totals stale.
    const bool sameRows = askedMember_ == &member && askedRead_ == member.readCount();
    if (!sameRows)
        keptTotals_.clear();
    if (!sameRows || askedSearch_ != search_) {
        askedMember_ = &member;
        askedRead_ = member.readCount();
        askedSearch_ = search_;
        askedKey_ = key();
        askedFirst_ = first;
        // Answers of the ask this replaces are dropped at the generation checks in readWindowed.
        ++generation_;
        // The older read ends early; the reading loop takes the newer ask.
        if (stop_)
            stop_->store(true);
        // Only one reading loop runs; one already running takes the new ask at its next pass.
        if (!reading_)
            readWindowed();
    }
    // The figures show once the aggregates of what is listed have landed.
    if (totals_ && shownSearch_ == search_)
        showFigures(topFiveOfTotals(*totals_), summaryOfTotals(*totals_));
    else
        showFigures({}, std::nullopt);
    renderExtra(true, listed_);
    if (!windowError_.isEmpty())
        view_->showError(windowError_);
    else if (!windows_)
        view_->showLoading();
    else if (windows_->count() == 0) {
        view_->setEmptyText(emptyText());
        view_->showEmpty();
    } else {
        view_->showContent();
    }
}

QCoro::Task<> ReportScreen::readWindowed()
{
    QPointer<ReportScreen> self(this);
    reading_ = true;
    // windowed_ is checked only when a pass continues, so leaving windowed mode ends the loop at
    // the next stale answer.
    while (windowed_) {
        const quint64 generation = generation_;
        // A fresh flag per pass; renderWindowed and render set the older one to end its read.
        auto stop = std::make_shared<std::atomic<bool>>(false);
        stop_ = stop;
        const LineReportSql sql = *setup_.lines;
        const ReportKey key = askedKey_;
        const QString search = askedSearch_;
        // With no search the member's own first rows are the first page and nothing is read.
        ReadAnswer first{askedFirst_, {}};
        if (!search.isEmpty()) {
            const int limit = reportWindow();
            ReportRead read = [sql, key, search, limit, stop](SqlDb& db) {
                return readUnlessStopped(
                    db, stop, [&](SqlDb& on) { return readLines(on, sql, key, search, std::nullopt, limit); });
            };
            auto task = readCatching(std::move(read));
            first = co_await std::move(task);
        }
        if (!self)
            co_return;
        // A newer ask came during the read, so this pass starts over with it.
        if (generation != generation_)
            continue;
        windowError_ = first.error;
        totals_.reset();
        // The figures of a search met before on these rows are kept: they
        // show with its first page, in the same render.
        const auto kept = keptTotals_.find(search);
        if (first.error.isEmpty()) {
            // The old windows are deleted later, so the list still holds a live object until
            // setWindows replaces it.
            auto* windows = new RowWindows(sql, key, search, std::move(first.rows), this);
            if (kept != keptTotals_.end()) {
                totals_ = kept->second;
                // The count is the line_count of the first totals row.
                windows->setCount(totals_->first().integer(QStringLiteral("line_count")));
            }
            if (windows_)
                windows_->deleteLater();
            windows_ = windows;
            list_->setWindows(windows);
            listed_ = windows->firstPage();
            shownSearch_ = search;
        }
        render();
        // The render above may itself have made a newer ask.
        if (generation != generation_)
            continue;
        // An error ends the loop, and so do totals reused from keptTotals_, which need no read.
        if (!first.error.isEmpty() || totals_)
            break;

        const auto totalsOf = setup_.totals;
        ReportRead sums = [totalsOf, key, search, stop](SqlDb& db) {
            return readUnlessStopped(db, stop, [&](SqlDb& on) { return totalsOf(on, key, search); });
        };
        auto task = readCatching(std::move(sums));
        ReadAnswer totals = co_await std::move(task);
        if (!self)
            co_return;
        if (generation != generation_)
            continue;
        if (totals.error.isEmpty() && !totals.rows.isEmpty()) {
            // At the 17th distinct search every kept entry is dropped, not only the oldest.
            if (keptTotals_.size() >= kKeptTotals)
                keptTotals_.clear();
            keptTotals_[search] = totals.rows;
            totals_ = std::move(totals.rows);
            if (windows_)
                windows_->setCount(totals_->first().integer(QStringLiteral("line_count")));
        } else {
            windowError_ = totals.error;
        }
        render();
        // One totals read per ask; a later ask starts a new loop, because reading_ is false by
        // then.
        break;
    }
    reading_ = false;
}

void ReportScreen::render()
{
    // A render reached again while one runs is dropped.
    if (rendering_)
        return;
    rendering_ = true;
    ReportMember& member = (*setup_.family)(key());
    follow(&member);
    const AsyncValue<Rows>& state = member.watch();
    loaded_ = state.hasData();
    showsOpening_ = false;
    // With a window of 200, a member holding 201 rows goes windowed and one holding 200 stays in
    // memory.
    windowed_ = setup_.lines && setup_.totals && loaded_ && state.value().size() > reportWindow();
    if (windowed_) {
        renderWindowed(member, state.value());
        rendering_ = false;
        return;
    }
    // A non-null askedMember_ means the previous render was windowed.
    if (askedMember_) {
        // Back to rows in memory: whatever was read windowed goes.
        askedMember_ = nullptr;
        ++generation_;
        if (stop_)
            stop_->store(true);
        totals_.reset();
        windowError_.clear();
        list_->setRows({});
        if (windows_)
            windows_->deleteLater();
        windows_ = nullptr;
    }
    // Empty until loaded; with no search the member's rows as they are.
    listed_ = !loaded_ ? Rows() : search_.isEmpty() ? state.value() : searchedRows(member, state.value());
    const Rows* opening = state.isLoading() && search_.isEmpty() ? openingRows(member) : nullptr;
    showsOpening_ = opening != nullptr;
    // Beside the opening the export band stays in place, not yet usable:
    // it exports every row.
    exportBar_->setVisible(loaded_ || opening);
    exportBar_->setEnabled(loaded_);
    const Rows& first = opening ? *opening : listed_;

    // The top five follows the opening rows while they show, but the summary waits for loaded
    // rows.
    showFigures(loaded_ || opening ? topFive(first) : QList<TopFiveItem>(), loaded_ ? summary(listed_) : std::nullopt);
    const Rows shown = shownRows(first);
    list_->setRows(shown);
    renderExtra(loaded_, listed_);

    if (state.isLoading()) {
        // The first rows that a narrowing keeps are the first of its list
        // too; when none of them is kept the rest is awaited.
        if (opening && !shown.isEmpty())
            view_->showContent();
        else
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

Rows ReportScreen::searchedRows(ReportMember& member, const Rows& rows)
{
    // Up to a window of rows is searched right here through the member's own index.
    if (rows.size() <= reportWindow())
        return member.searchIndex(setup_.searchFields).find(rows, search_);
    // A new member or a new read of it needs a new index and drops answers about the old rows.
    if (foundMember_ != &member || foundRead_ != member.readCount()) {
        foundMember_ = &member;
        foundRead_ = member.readCount();
        foundIndex_ = std::make_shared<SharedRowSearch>();
        found_.reset();
        askedFind_.clear();
        ++findGeneration_; // a search of the rows read before lands nowhere
        finding_ = false;
    }
    // The answer for the typed search has landed, so it is listed.
    if (found_ && found_->first == search_)
        return found_->second;
    // A search already running for this text is not asked twice.
    if (askedFind_ != search_ || !finding_) {
        askedFind_ = search_;
        findOnReader(rows, search_);
    }
    // Until the answer lands, the rows listed before stay.
    return listed_;
}

QCoro::Task<> ReportScreen::findOnReader(Rows rows, QString search)
{
    QPointer<ReportScreen> self(this);
    // Each call takes a new generation, so only the newest keystroke's answer renders.
    const quint64 generation = ++findGeneration_;
    finding_ = true;
    // The lambda holds its own copy of the rows and a share of the index, so both outlive the
    // screen if it closes during the search.
    ReportRead find = [rows, search, index = foundIndex_, fields = setup_.searchFields](SqlDb&) {
        std::call_once(index->made, [&] { index->index = RowSearch(rows, fields); });
        return index->index.find(rows, search);
    };
    auto task = readCatching(std::move(find));
    ReadAnswer answer = co_await std::move(task);
    if (!self || generation != self->findGeneration_)
        co_return; // closed, or a newer keystroke asked
    finding_ = false;
    if (!answer.error.isEmpty()) {
        // A failed search shows its error directly, with no render.
        view_->showError(answer.error);
        co_return;
    }
    found_.emplace(search, std::move(answer.rows));
    // This render finds found_ at the cache check in searchedRows and lists it.
    render();
}

} // namespace twl::reports
