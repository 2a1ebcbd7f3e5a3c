#pragma once

// The rows of a long list, read a window at a time on a reader connection
// (LocalDb::readInBackground), never on the UI thread: the first window of
// the current query, then the next one after the last row listed when the
// list asks for more (scrolled near its end). A new query (a keystroke of a
// search, a date picked) drops what was read for the old one, and an answer
// to an older query that arrives late is dropped.
//
//   windows_.restart([filter](SqlDb& db, const std::optional<Row>& after, int limit) {
//       return readWindow(db, filter, after, limit);
//   });
//   connect(&windows_, &ListWindows::changed, this, [this] { page->showRows(windows_.state()); });

#include "core/database/row.h"
#include "core/state/state.h"

#include <QDate>
#include <QObject>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace twl {
class SqlDb;
}

namespace twl::shared {

// A condition of a list's query, with its values in order ("" keeps all).
struct SqlCondition {
    QString sql;
    QVariantList args;

    // Adds `more` with its values, joined by AND.
    void add(const SqlCondition& more);
};

// The rows whose stored date text `column` lies in the days `from` … `to`
// (either may be open; both include their own day): not below `from` and
// below the day after `to`, so the column's index serves the range and a
// text of the last day at any time is inside. With a day set, a text that
// does not start as an ISO date (yyyy-MM-dd) is left out.
SqlCondition dayRange(const QString& column, const std::optional<QDate>& from, const std::optional<QDate>& to);

// The rows after `after` in a list ordered by `dateColumn` and then
// `idColumn`, both descending, undated rows last; `after` holds the date
// and id as `dateName` and "id".
SqlCondition rowsAfter(const QString& dateColumn, const QString& idColumn, const Row& after, const QString& dateName);

class ListWindows : public QObject {
    Q_OBJECT
public:
    // Up to `limit` rows of the query after the row `after` (a row it gave
    // before), or from its first row; run on a reader's connection.
    using Read = std::function<Rows(SqlDb& db, const std::optional<Row>& after, int limit)>;

    explicit ListWindows(int window, QObject* parent = nullptr);

    // Reads the first window of `read`; the rows listed stay until it
    // answers (the list shows it is loading only before its first rows).
    // With `samePlace` (the same query read again after a write) as many
    // rows as are listed are read again, so the list keeps its place.
    void restart(Read read, bool samePlace = false);
    // Lists `first`, the query's first window read elsewhere (a provider's);
    // the next windows come from `read`.
    void setFirst(Read read, Rows first);
    // Shows a failure of the first window read elsewhere.
    void setError(const QString& message);
    // Lists the query of `read` whose first window a provider gives
    // (`first`) when `fromProvider` (the unfiltered list): its rows, its
    // failure, or, while it loads and nothing is listed, nothing until its
    // answer comes; after a write (`samePlace`) with more than one window
    // listed, or for another query, as `restart` does.
    void follow(Read read, const AsyncValue<Rows>& first, bool fromProvider, bool samePlace);
    // Reads the next window when the query has more rows and no read runs.
    void fetchMore();

    const AsyncValue<Rows>& state() const { return state_; }
    // The rows listed (none while the first window loads or failed).
    const Rows& rows() const;
    bool hasMore() const { return hasMore_; }
    bool isReading() const { return reading_; }
    int window() const { return window_; }

Q_SIGNALS:
    // The state changed: the first window, a next one, or a failure.
    void changed();

private:
    QCoro::Task<> readFirst(quint64 generation, int limit);
    QCoro::Task<> readNext(quint64 generation);

    int window_;
    Read read_;
    AsyncValue<Rows> state_;
    bool hasMore_ = false;
    bool reading_ = false;
    quint64 generation_ = 0;
};

} // namespace twl::shared
