#pragma once

#include "core/database/row.h"
#include "screens/sales/sales_logic.h"

#include <QFrame>
#include <QHash>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace twl {

class AsyncView;
class Chip;
class SaleTile;
class SearchField;
class TitleBar;

// The page at "/sales": the latest sales of the current business, newest
// first, narrowed by a search text and a From/To date filter, with a summary
// of what is shown. A tile opens the sale's detail sheet; "New Sale" opens the
// counter screen. Profit figures show only to "Account" and "Admin".
class SalesScreen : public QWidget {
    Q_OBJECT
public:
    explicit SalesScreen(QWidget* parent = nullptr);

    const SalesFilter& filter() const { return filter_; }
    void setFilter(const SalesFilter& filter);
    // The tiles shown now, in list order.
    QList<SaleTile*> visibleTiles() const;
    AsyncView* listView() const { return view_; }
    QWidget* summary() const { return summary_; }

    // Opens the detail sheet of a listed sale.
    void _showDetail(const Row& sale);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void renderDateChips();
    void renderSummary(const Rows& shown, bool showProfit);
    QWidget* _empty();
    QCoro::Task<> _pickDate(bool from);
    QCoro::Task<> _openNewSale();

    TitleBar* bar_ = nullptr;
    SearchField* search_ = nullptr;
    Chip* fromChip_ = nullptr;
    Chip* toChip_ = nullptr;
    Chip* clearChip_ = nullptr;
    AsyncView* view_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* summary_ = nullptr;
    QLabel* revenueFigure_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QWidget* profitCell_ = nullptr;
    QWidget* marginCell_ = nullptr;
    QLabel* profitFigure_ = nullptr;
    QLabel* marginFigure_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QPushButton* firstSale_ = nullptr;
    QPushButton* newSale_ = nullptr;
    QHash<QString, SaleTile*> tilesById_;
    SalesFilter filter_;
};

// One sale of the history: customer and time, total and what is owed, and
// the revenue (with profit and margin for the roles that see them).
class SaleTile : public QFrame {
    Q_OBJECT
public:
    explicit SaleTile(QWidget* parent = nullptr);

    void setSale(const Row& sale, bool showProfit);
    const Row& sale() const { return sale_; }
    // The texts shown, top to bottom and left to right (tests).
    QStringList texts() const;

Q_SIGNALS:
    void tapped(const twl::Row& sale);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Row sale_;
    bool shown_ = false;
    bool showProfit_ = false;
    QLabel* customer_;
    QLabel* date_;
    QLabel* total_;
    QLabel* status_;
    QLabel* revenue_;
    QWidget* profitCell_;
    QLabel* profit_;
    QWidget* marginCell_;
    QLabel* margin_;
};

} // namespace twl
