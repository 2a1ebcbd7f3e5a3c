#pragma once

#include "screens/reports/report_logic.h"
#include "screens/reports/report_windows.h"
#include "screens/reports/widgets/figure_bar.h"
#include "screens/reports/widgets/report_card_delegate.h"
#include "screens/reports/widgets/report_filter_bar.h"
#include "screens/reports/widgets/report_list_view.h"
#include "screens/reports/widgets/report_rows_model.h"
#include "screens/reports/widgets/top_five_strip.h"

#include <QColor>

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <utility>

class QVBoxLayout;

namespace twl {
class AsyncView;
class TitleBar;
} // namespace twl

namespace twl::reports {

class ExportBar;
struct SharedRowSearch;

// What a report screen is made of besides its rows.
struct ReportScreenSetup {
    QString title;
    QString hint;
    QString emptyText;
    QString topFiveTitle;
    QColor accent;
    QStringList searchFields;
    ReportFamily* family = nullptr;
    // A report of many lines: its members read the first window and one line
    // more (see reportWindow()); a key with more lines is shown a window at a
    // time from `lines`, searched in SQL, its figures from `totals`.
    const LineReportSql* lines = nullptr;
    Rows (*totals)(SqlDb& db, const ReportKey& key, const QString& search) = nullptr;
};

// The frame the five report screens share: the title bar, the top-five
// strip, the filter bar, an optional summary bar, the export bar and the
// list. The screen watches the member of its family for the current business
// and range; the search narrows that member's rows in memory. A member that
// reads shows the busy ring in the list area while the bars stay usable; a
// newer range shows its own member, and an older read lands only in its
// member. Reports are read-only.
//
// A report of many lines whose member holds more than a window goes
// windowed: the list shows the lines a page at a time, the search runs in
// SQL on a worker (a newer keystroke stops and replaces an older read), and
// the summary and top five come from aggregate queries once they land.
class ReportScreen : public QWidget {
    Q_OBJECT
public:
    // A read still running for the screen ends early: nobody waits for it.
    ~ReportScreen() override;

    ReportFilterBar* filterBar() const { return filters_; }
    TopFiveStrip* topFiveStrip() const { return strip_; }
    AsyncView* listArea() const { return view_; }
    ReportListView* list() const { return list_; }
    TitleBar* titleBar() const { return bar_; }
    ExportBar* exportBar() const { return exportBar_; }

    const QString& search() const { return search_; }
    const DateRange& range() const { return range_; }
    void setSearch(const QString& text);
    void setRange(const DateRange& range);

    // The key of the rows shown: the session's business and the range.
    ReportKey key() const;
    // The member's rows narrowed by the search (empty unless loaded); when
    // windowed, the first page of them.
    const Rows& listedRows() const { return listed_; }
    bool isLoaded() const { return loaded_; }
    // Whether the lines are shown a window at a time, and whether the
    // windowed search and figures shown are those of the current search.
    bool isWindowed() const { return windowed_; }
    // Also false while a search of many rows runs on a reader.
    bool isSettled() const { return (!windowed_ || (windows_ && totals_ && shownSearch_ == search_)) && !finding_; }
    // The search whose lines are listed (windowed: it may lag the typed one
    // while its read runs).
    QString shownSearch() const { return windowed_ ? shownSearch_ : search_; }
    // The number of lines listed: counted when windowed (-1 until known).
    qint64 listedCount() const;

    // The export of the listed rows (the range and the search apply); the
    // export bar runs it.
    virtual ReportExport currentExport() const = 0;

protected:
    ReportScreen(ReportScreenSetup setup, ReportCardDelegate* delegate, QWidget* parent = nullptr);

    // The cards shown for the listed rows (all of them unless the report
    // narrows them further).
    virtual Rows shownRows(const Rows& listed) const { return listed; }
    virtual QList<TopFiveItem> topFive(const Rows& listed) const = 0;
    // The summary's figures over the listed rows; none: no summary bar.
    virtual std::optional<QList<Figure>> summary(const Rows& listed) const;
    // The same from a windowed report's totals.
    virtual QList<TopFiveItem> topFiveOfTotals(const Rows& totals) const;
    virtual std::optional<QList<Figure>> summaryOfTotals(const Rows& totals) const;
    // While the member reads with no search: the first of its rows, in
    // order, that the report read sooner (a read of its own, started here
    // for this read of the member), or null for the busy ring alone. They
    // are listed, with their top five, until the member's rows land.
    virtual const Rows* openingRows(const ReportMember& member);
    // Whether this render lists those rows.
    bool showsOpening() const { return showsOpening_; }
    // Called after each render with whether rows are loaded (extra bars).
    virtual void renderExtra(bool loaded, const Rows& listed);
    virtual QString emptyText() const { return setup_.emptyText; }
    // A bar placed between the filter bar and the export bar (inventory).
    void insertBar(QWidget* bar);
    // Renders again from the current state.
    void render();
    // Also follows listRefreshProvider: the member on screen reads again at
    // once when it rises.
    void followListRefresh();

    void showEvent(QShowEvent* event) override;

private:
    void follow(ReportMember* member);
    void renderWindowed(const ReportMember& member, const Rows& first);
    QCoro::Task<> readWindowed();
    void showFigures(const QList<TopFiveItem>& top, const std::optional<QList<Figure>>& figures);
    // The member's rows that the search keeps: searched here when they are
    // few, on a reader when more than a window (the rows listed before stay
    // until its answer lands).
    Rows searchedRows(ReportMember& member, const Rows& rows);
    QCoro::Task<> findOnReader(Rows rows, QString search);

    ReportScreenSetup setup_;
    TitleBar* bar_ = nullptr;
    TopFiveStrip* strip_ = nullptr;
    ReportFilterBar* filters_ = nullptr;
    ExportBar* exportBar_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    int barIndex_ = 0;
    AsyncView* view_ = nullptr;
    FigureBar* summary_ = nullptr;
    ReportListView* list_ = nullptr;
    QPointer<ReportMember> member_;
    QString search_;
    DateRange range_;
    Rows listed_;
    bool loaded_ = false;
    bool rendering_ = false;
    bool showsOpening_ = false;

    // Windowed: what is asked (the member's rows and read, the search) and
    // what is shown.
    bool windowed_ = false;
    Rows askedFirst_;
    ReportKey askedKey_;
    QString askedSearch_;
    const ReportMember* askedMember_ = nullptr;
    int askedRead_ = -1;
    quint64 generation_ = 0;
    bool reading_ = false;
    StopFlag stop_;
    QPointer<RowWindows> windows_;
    std::optional<Rows> totals_;
    std::map<QString, Rows> keptTotals_; // per search, for the member's rows asked
    static constexpr std::size_t kKeptTotals = 16;
    QString shownSearch_;
    QString windowError_;

    // Searched on a reader: the member's read the search is over, its index
    // (made on the reader at the first search), the search asked and the
    // rows found for it.
    const ReportMember* foundMember_ = nullptr;
    int foundRead_ = -1;
    std::shared_ptr<SharedRowSearch> foundIndex_;
    QString askedFind_;
    std::optional<std::pair<QString, Rows>> found_;
    quint64 findGeneration_ = 0;
    bool finding_ = false;
};

} // namespace twl::reports
