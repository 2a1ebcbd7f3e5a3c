// The list screens' first paint and search against a bare QListView, and the
// sales history's query against its SQL run raw. See bench_screens.h.

#include "bench_screens.h"

#include "core/state/business_rows.h"
#include "providers/customers_provider.h"
#include "providers/products_provider.h"
#include "screens/customers/customers_screen.h"
#include "screens/products/products_screen.h"
#include "screens/sales/sales_logic.h"
#include "screens/sales/sales_screen.h"
#include "support/session_fixture.h"
#include "widgets/search_field.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace twl::bench {

namespace {

// Every screen and every bare list is resized to this one size, so both sides of a ratio lay out
// and paint the same area.
const QSize kWindow(1100, 820);

// Takes a copy and sorts it, then returns the middle value, or the mean of the two middle values
// for an even count: {3, 1, 4, 2} sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5. It needs at
// least one value, so `runs` must be 1 or more.
double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds of `fn`, the median over `runs` runs; `after` runs untimed
// after each (tearing down what `fn` built).
double timed(int runs, const std::function<void()>& fn, const std::function<void()>& after = {})
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        fn();
        // Nanoseconds over 1e6 give milliseconds with fractions, e.g. 2 345 678 ns becomes 2.346
        // ms.
        times.push_back(timer.nsecsElapsed() / 1e6);
        if (after)
            after();
        // Posted events are handled here, after the timing has stopped, so work one run queues is
        // not billed to the next run.
        QCoreApplication::processEvents();
    }
    return medianOf(times);
}

void print(const char* name, double ours, double baseline)
{
    // The ratio is ours over baseline, e.g. 12 ms against 8 ms prints 1.50; a zero baseline prints
    // a ratio of 0 instead of dividing by zero. The flush makes each line appear at once when
    // stdout is a pipe.
    std::printf("%s: ratio %.2f (ours %.3f ms, baseline %.3f ms)\n", name, baseline > 0 ? ours / baseline : 0.0, ours,
                baseline);
    std::fflush(stdout);
}

// ---- the baseline: a bare list view ------------------------------------------

class BareModel : public QAbstractListModel {
public:
    // The model keeps its own copy of the rows and the one column it shows.
    BareModel(Rows rows, QString column) : rows_(std::move(rows)), column_(std::move(column)) {}
    // A flat list: only the invisible root has children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Only the display role is answered, with the row's text for the chosen column; every
        // other role gets an empty QVariant.
        return role == Qt::DisplayRole ? QVariant(rows_.at(index.row()).text(column_)) : QVariant();
    }

private:
    Rows rows_;
    QString column_;
};

// Draws only the text, inset 16 px on each side and centred vertically, with no background,
// selection or focus painting.
class BareDelegate : public QStyledItemDelegate {
public:
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->drawText(option.rect.adjusted(16, 0, -16, 0), Qt::AlignVCenter, index.data().toString());
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // Each row is a fixed 72 px high and as wide as the option's rect.
        return QSize(option.rect.width(), 72);
    }
};

// The members are declared model, proxy, delegate, view. They are built in that order and
// destroyed in reverse, so the view goes before the models and delegate it points to. Building a
// BareList runs the whole baseline: the model, the filter, the view, show and a first paint.
struct BareList {
    BareList(Rows rows, const QString& column) : model(std::move(rows), column)
    {
        proxy.setSourceModel(&model);
        // Case-insensitive, so the fixed-string filter matches the way a search field is expected
        // to.
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        view.setModel(&proxy);
        view.setItemDelegate(&delegate);
        // With uniform sizes, the view can take one row's size hint for all of them.
        view.setUniformItemSizes(true);
        view.resize(kWindow);
        view.show();
        // grab() paints the view offscreen at once, so the first paint falls inside the
        // constructor and therefore inside the baseline's timing.
        view.grab();
    }
    BareModel model;
    QSortFilterProxyModel proxy;
    BareDelegate delegate;
    QListView view;
};

// ---- first paint ---------------------------------------------------------------

void firstPaint(const char* name, int runs, AsyncProvider<Rows>& rows, const std::function<QWidget*()>& makeScreen,
                const std::function<Rows()>& load, const QString& column)
{
    // The screen outlives each timed lambda so that `after` can destroy it outside the timing.
    std::unique_ptr<QWidget> screen;
    // The rows a run shows are let go with its screen, outside the timing (as
    // the baseline's are): the next run's reload would otherwise free them.
    Rows shown;
    const double ours = timed(
        runs,
        [&] {
            screen.reset(makeScreen());
            screen->resize(kWindow);
            screen->show();
            screen->grab();
        },
        [&] {
            screen.reset();
            shown = rows.state().hasData() ? rows.state().value() : Rows{};
        });
    // The last run's rows are released here, before the baseline starts, so freeing them is not
    // timed on either side.
    shown = {};
    std::unique_ptr<BareList> bare;
    const double baseline = timed(
        runs, [&] { bare = std::make_unique<BareList>(load(), column); }, [&] { bare.reset(); });
    print(name, ours, baseline);
}

// ---- search: five characters typed, then cleared -------------------------------

QStringList keystrokes(const QString& word)
{
    // Returns the word's prefixes, up to five of them, followed by an empty string: "Alice Brown"
    // gives "A", "Al", "Ali", "Alic", "Alice", "". A shorter name gives fewer prefixes, and an
    // empty name gives only the clear.
    QStringList steps;
    for (int i = 1; i <= std::min<int>(5, int(word.size())); ++i)
        steps << word.left(i);
    steps << QString();
    return steps;
}

void customersSearch(int runs, const QString& business)
{
    const Rows rows = loadCustomersWithBalances(business);
    // With no customers, nothing is measured and no line is printed.
    if (rows.isEmpty())
        return;
    // The typed word is the name of the middle row, so the prefixes match at least that customer.
    const QStringList steps = keystrokes(rows.at(rows.size() / 2).text(QStringLiteral("name")));

    // The screen is refreshed, built, shown and painted before the timing starts, so only the
    // typing is measured.
    customersProvider().refresh();
    CustomersScreen screen;
    screen.resize(kWindow);
    screen.show();
    screen.grab();
    const double ours = timed(runs, [&] {
        for (const QString& text : steps) {
            screen.searchField()->setText(text);
            // A grab after each keystroke counts every step's repaint, not only the last one.
            screen.grab();
        }
    });

    BareList bare(rows, QStringLiteral("name"));
    const double baseline = timed(runs, [&] {
        for (const QString& text : steps) {
            // The proxy keeps the rows whose display text in column 0 contains the string; an
            // empty string keeps all rows.
            bare.proxy.setFilterFixedString(text);
            bare.view.grab();
        }
    });
    print("customers_search", ours, baseline);
}

// ---- sales_history: the query against the same SQL run raw --------------------

void salesHistory(sqlite3* db, int runs, const QString& business)
{
    // `ours` times the application's whole load, including whatever it does with the rows after
    // the SQL.
    const double ours = timed(runs, [&] { sales::loadSales(business); });
    // The same SQL text is prepared once, outside the timing, so the baseline times only bind,
    // step and reset.
    const QByteArray sql = sales::salesListSql().toUtf8();
    const QByteArray id = business.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    const double baseline = timed(runs, [&] {
        // With SQLITE_STATIC, `id` must stay alive until the statement is finalized below, and it
        // does.
        sqlite3_bind_text(stmt, 1, id.constData(), int(id.size()), SQLITE_STATIC);
        const int columns = sqlite3_column_count(stmt);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int i = 0; i < columns; ++i)
                sqlite3_column_value(stmt, i);
        }
        // The reset rewinds the statement so the next run starts from the first row again.
        sqlite3_reset(stmt);
    });
    sqlite3_finalize(stmt);
    print("sales_history", ours, baseline);
}

} // namespace

void benchScreens(sqlite3* db, const QString& business, int runs)
{
    // The history query runs before the sign-in, since it needs only the connection and the
    // business.
    salesHistory(db, runs, business);
    // The session makes the providers and screens below read this business.
    signInForTest(business, QStringLiteral("Bench Shop"), QStringLiteral("Admin"));
    firstPaint(
        "customers_screen", runs, customersProvider(),
        [] {
            customersProvider().refresh();
            return new CustomersScreen;
        },
        [&] { return loadCustomersWithBalances(business); }, QStringLiteral("name"));
    firstPaint(
        "products_screen", runs, productsListProvider(),
        [] {
            productsListProvider().refresh();
            return new ProductsScreen;
        },
        [&] { return loadProducts(business); }, QStringLiteral("name"));
    firstPaint(
        "sales_screen", runs, sales::salesListProvider(),
        [] {
            sales::salesListProvider().refresh();
            return new SalesScreen;
        },
        [&] { return sales::loadSales(business); }, QStringLiteral("customer_name"));
    // The search runs while the session is still signed in, and uses the same business's
    // customers.
    customersSearch(runs, business);
    signOutForTest();
    resetAll();
}

} // namespace twl::bench
