#pragma once

// The search index of the owners' texts (product names, batch numbers,
// customer names): their trigrams, in SQLite's FTS5 with the trigram
// tokenizer, so that a search finds the few owners whose text may hold a
// needle without testing the text of every owner. It only narrows: each
// owner it gives is tested again with text_contains, so what a search
// finds never depends on it.
//
//   search_texts  one row per owner: kind (the owner's table), owner_id,
//                 text, and whether the text is plain ASCII
//   search_grams  the trigrams of the ASCII texts, under search_texts' key
//
// Triggers on the owners' tables keep both in step with every write, the
// app's, a pull's or another program's; they use SQLite alone, so an older
// release that writes the file keeps them too. A file without them gets
// them, filled from the owners, when it is opened.
//
// Why only ASCII texts go to the trigrams: for those, SQLite's case folding
// and QString::toLower (what text_contains lowers with) agree, so a text
// that holds a needle holds its trigrams in a row. Other texts (accents,
// other scripts, a sign such as U+212A that lowers to "k") may lower
// differently: they are always candidates.

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace twl {

class SqlDb;

namespace SearchIndex {

// Builds the index and its triggers when the file lacks them (one pass over
// each owner table, in one transaction) and leaves them be when they are
// there. Where this SQLite has no FTS5, it drops the triggers and the texts
// so that writes go on; the next open with FTS5 builds the index afresh.
// Never fails the open: without the index, searches test every owner.
void open(SqlDb& db);

// Whether `db`'s file holds the index.
bool present(SqlDb& db);

// Removes the triggers and the texts (what a file opened where FTS5 is
// missing loses): searches then test every owner, and the next open builds
// the index afresh.
void drop(SqlDb& db);

// The tables and indexes the index adds to the file (FTS5 adds tables of
// its own named after search_grams).
QStringList tables();
QStringList indexes();

// The shortest needle whose trigrams narrow the owners.
inline constexpr int kShortestNeedle = 3;

// Whether candidates() narrows the owners for `needle`.
bool narrows(SqlDb& db, const QString& needle);

// "SELECT owner_id …" of the owners of `table` ("products", "batches",
// "customers") whose text may contain `needle` (lowered as for
// text_contains), with its values: every owner whose text holds it, and
// some that do not. Nothing when the index cannot narrow them (a needle of
// fewer than three ASCII characters, a file without the index): every owner
// is a candidate then.
struct Candidates {
    QString sql;
    QVariantList args;
};
std::optional<Candidates> candidates(SqlDb& db, const QString& table, const QString& needle);

} // namespace SearchIndex

} // namespace twl
