#pragma once

// Lists of records on Qt's model/view: rows are painted by a delegate, never
// built as widgets, so a list of 100,000 rows opens as fast as one of 10.
//
//  - `RecordListModel`: the rows (each keyed by its id column). `setRows`
//    compares the new rows with the shown ones by id and removes, inserts,
//    moves and updates in place, so the selection and the scroll position stay
//    put across reloads.
//  - `RecordTileDelegate`: the base of every tile kind. A subclass says how
//    tall a tile is, paints it, and names its clickable parts (chips, buttons)
//    with their rectangles; the base hit-tests them in `editorEvent`, keeps
//    their hover and pressed looks, and reports a click on a part or on the
//    rest of the tile. The `tiles` namespace paints the common pieces (card,
//    pill, chip, text button, initial badge, elided text).
//  - `RecordListView`: a `QListView` over the model through a filter; a
//    click on a tile or Enter on the current one opens the row, arrow keys
//    move. Filtering re-runs a predicate over the rows in memory: nothing is
//    rebuilt or read again per keystroke.
//  - `ListPage`: the list screen's skeleton: title bar, optional search field,
//    optional filter row, the loading / error / empty states, the list and an
//    optional floating action button anchored to the lower right corner.
//
//   class CustomersScreen : public ListPage {
//       CustomersScreen() : ListPage("Customers") {
//           addSearchField("Search customers…", "CustomerSearch");
//           list()->setTileDelegate(new CustomerTileDelegate(this));
//           list()->setFilter([this](const Row& r) { return matches(r, searchText()); });
//           connect(this, &ListPage::searchChanged, this, &ListPage::refilter);
//           connect(list(), &RecordListView::openRequested, this, &CustomersScreen::showDetail);
//           connect(list(), &RecordListView::partClicked, this, &CustomersScreen::onPart);
//           connect(&customersProvider(), &Notifier::changed, this, &CustomersScreen::render);
//       }
//       void render() { showRows(customersProvider().state()); }
//   };

#include "core/database/row.h"
#include "core/state/state.h"
// The pieces of a list come with the page: its screens name them all.
#include "widgets/record_list_model.h"
#include "widgets/record_list_view.h"
#include "widgets/record_tile_delegate.h"
#include "widgets/tiles.h"

#include <QWidget>

#include <functional>

class QPushButton;
class QVBoxLayout;

namespace twl {

class AsyncView;
class SearchField;
class TitleBar;

class ListPage : public QWidget {
    Q_OBJECT
public:
    explicit ListPage(const QString& title, QWidget* parent = nullptr);

    TitleBar* titleBar() const { return bar_; }
    RecordListView* list() const { return list_; }
    AsyncView* asyncView() const { return view_; }

    // Adds the search field under the title bar (once); `searchChanged`
    // follows every keystroke with the trimmed text.
    SearchField* addSearchField(const QString& hint, const QString& objectName = QString());
    SearchField* searchField() const { return search_; }
    QString searchText() const { return searchText_; }

    // Puts `row` (chips, a filter bar) under the search field; the page takes it.
    void setFilterRow(QWidget* row);

    // The view shown when the rows are loaded and none passes the filter
    // (the page takes ownership).
    void setEmptyWidget(QWidget* widget);
    // A standard empty view: a large grey glyph, a grey text and, with a
    // button text, a button under it that runs `onClick`.
    QWidget* makeEmptyView(char16_t glyph, const QString& text, const QString& buttonText = QString(),
                           std::function<void()> onClick = {});

    // The round floating button in the lower right corner; the list leaves
    // room under its last tile.
    QPushButton* setActionButton(char16_t glyph, const QString& text, std::function<void()> onClick);
    QPushButton* actionButton() const { return action_; }

    // Follows `state`: the loading ring, the failure's text, or the rows
    // (diffed in place) or the empty view when none passes the filter.
    void showRows(const AsyncValue<Rows>& state);
    // Runs the filter again and shows the empty view when nothing passes.
    void refilter();

Q_SIGNALS:
    void searchChanged(const QString& trimmed);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void placeActionButton();
    void followEmpty();
    // Puts the list (or the view shown in its place) and then the floating
    // button after the rest of the page in the Tab order.
    void orderTabs();

    QVBoxLayout* layout_;
    TitleBar* bar_;
    SearchField* search_ = nullptr;
    QWidget* filterRow_ = nullptr;
    AsyncView* view_;
    RecordListView* list_;
    QPushButton* action_ = nullptr;
    QString searchText_;
    bool loaded_ = false;
};

} // namespace twl
