#pragma once

#include "screens/reports/report_logic.h"
#include "screens/reports/widgets/report_widgets.h"

#include <QColor>

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace twl {
class AsyncView;
class TitleBar;
} // namespace twl

namespace twl::reports {

class ExportBar;

// What a report screen is made of besides its rows.
struct ReportScreenSetup {
    QString title;
    QString hint;
    QString emptyText;
    QString topFiveTitle;
    QColor accent;
    QStringList searchFields;
    ReportFamily* family = nullptr;
};

// The frame the five report screens share: the title bar, the top-five
// strip, the filter bar, an optional summary bar, the export bar and the
// list. The screen watches the member of its family for the current business
// and range; the search narrows that member's rows in memory. A member that
// reads shows the busy ring in the list area while the bars stay usable; a
// newer range shows its own member, and an older read lands only in its
// member. Reports are read-only.
class ReportScreen : public QWidget {
    Q_OBJECT
public:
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
    // The member's rows narrowed by the search (empty unless loaded).
    const Rows& listedRows() const { return listed_; }
    bool isLoaded() const { return loaded_; }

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
};

} // namespace twl::reports
