/*
 * Tests RecordListModel's in-place reload and the ListPage built on it. rowsOf turns a spec such
 * as "a b:2 c" into rows, and specOf turns the model back into the same spec, so a reload's result
 * compares directly with its input. diffInPlace counts the insert, remove, change and layout
 * signals a reload emits, checks that the model is never reset, and checks that a persistent index
 * stays on its id. Repeated ids force a reset. The page test drives tile and part clicks, keys,
 * the filter, and the loading, empty and error modes through the TestTile delegate.
 */
#include "widgets/theme/app_theme.h"
#include "support/list_helpers.h"
#include "widgets/async_view.h"
#include "widgets/list_page.h"
#include "widgets/search_field.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace twl;
using namespace twl::testing;

namespace {

// Each item becomes id, upper-cased name and version. For example "b:2" gives id "b", name "B" and
// v "2", and "c" gives v "1".
Rows rowsOf(const QString& ids)
{
    // "a b:2 c": ids, with an optional version that changes the row's content.
    Rows rows;
    for (const QString& item : ids.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList bits = item.split(QLatin1Char(':'));
        rows.append(Row{{QStringLiteral("id"), bits[0]},
                        {QStringLiteral("name"), bits[0].toUpper()},
                        {QStringLiteral("v"), bits.value(1, QStringLiteral("1"))}});
    }
    return rows;
}

QString specOf(const RecordListModel& model)
{
    QStringList out;
    for (const Row& row : model.rows())
        out << row.text("id") + (row.text("v") == QLatin1String("1") ? QString() : QLatin1Char(':') + row.text("v"));
    return out.join(QLatin1Char(' '));
}

// A tile with one part, "chip", in its right half, and the name as its text.
class TestTile : public RecordTileDelegate {
public:
    using RecordTileDelegate::RecordTileDelegate;
    // Every tile is 40 px tall whatever its row or width.
    int tileHeight(const Row&, int) const override { return 40; }
    void paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const override
    {
        tiles::card(painter, tile, state);
        tiles::text(painter, tile.adjusted(8, 0, 0, 0), row.text("name"), AppTheme::textFont(14), AppTheme::text);
    }
    QList<TilePart> parts(const QRect& tile, const Row&) const override
    {
        // The chip starts at the tile's centre x and is half the tile wide. For a tile at x 0 that
        // is 400 wide, centre x is 199, so the chip spans x 199 to 398.
        return {{QStringLiteral("chip"), QRect(tile.center().x(), tile.top(), tile.width() / 2, tile.height())}};
    }
    QMap<QString, QString> texts(const Row& row) const override { return {{QStringLiteral("name"), row.text("name")}}; }
};

} // namespace

class ListPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void diffInPlace_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("changed");
        QTest::addColumn<bool>("moved");
        QTest::newRow("same rows") << "a b c"
                                   << "a b c" << 0 << 0 << 0 << false;
        // Only b's version changes, so a single dataChanged row is expected, with no inserts or
        // removals.
        QTest::newRow("one changed") << "a b c"
                                     << "a b:2 c" << 0 << 0 << 1 << false;
        QTest::newRow("the next window after the shown rows") << "a b"
                                                              << "a b c d" << 2 << 0 << 0 << false;
        QTest::newRow("insert in the middle and at the end") << "a c"
                                                             << "a b c d e" << 3 << 0 << 0 << false;
        QTest::newRow("remove runs") << "a b c d e"
                                     << "a d" << 0 << 3 << 0 << false;
        // For a b c to x a:3 c y: b is removed (1), x and y are inserted (2), and a's version
        // changes (1). The relative order of a and c is kept, so no layout change occurs.
        QTest::newRow("remove, insert and change") << "a b c"
                                                   << "x a:3 c y" << 2 << 1 << 1 << false;
        QTest::newRow("reordered") << "a b c d"
                                   << "d b a c" << 0 << 0 << 0 << true;
        // For a b c to c n a: b goes and n comes, and a and c swap places, so a layoutChanged
        // signal is expected.
        QTest::newRow("reordered with news") << "a b c"
                                             << "c n a" << 1 << 1 << 0 << true;
    }

    // Reloads touch only what changed, and the current row follows its id.
    void diffInPlace()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        RecordListModel model;
        model.setRows(rowsOf(before));
        // The persistent index on "a" must still point at "a" after the reload, wherever that row
        // moves.
        const QPersistentModelIndex held = model.index(model.positionOf(QStringLiteral("a")), 0);

        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
        model.setRows(rowsOf(after));

        QCOMPARE(specOf(model), after);
        QCOMPARE(resets.size(), 0);
        int inserted = 0, removed = 0, changed = 0;
        // rowsInserted and rowsRemoved carry (parent, first, last), so each signal adds last -
        // first + 1 rows. dataChanged carries the top-left and bottom-right indexes.
        for (const auto& args : inserts)
            inserted += args[2].toInt() - args[1].toInt() + 1;
        for (const auto& args : removes)
            removed += args[2].toInt() - args[1].toInt() + 1;
        for (const auto& args : changes)
            changed += args[1].toModelIndex().row() - args[0].toModelIndex().row() + 1;
        QTEST(inserted, "inserted");
        QTEST(removed, "removed");
        QTEST(changed, "changed");
        // Any layoutChanged emission counts as a move.
        QTEST(layouts.size() > 0, "moved");
        // The held index is only checked when "a" survives the reload.
        if (after.contains(QLatin1Char('a'))) {
            QVERIFY(held.isValid());
            QCOMPARE(model.row(held.row()).text("id"), QStringLiteral("a"));
        }
        // positionOf must agree with the actual order for every row after the reload.
        for (const Row& row : model.rows())
            QCOMPARE(model.positionOf(row.text("id")), int(model.rows().indexOf(row)));
    }

    void repeatedIdsFallBackToAReset()
    {
        RecordListModel model;
        model.setRows(rowsOf("a b"));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // A repeated id cannot be matched one-to-one, so the whole model is reset once.
        model.setRows(rowsOf("a a b"));
        QCOMPARE(resets.size(), 1);
        QCOMPARE(specOf(model), QStringLiteral("a a b"));

        // Rows after the shown ones that repeat a shown id.
        model.setRows(rowsOf("c d"));
        model.setRows(rowsOf("c d e c"));
        // A total of 3 resets means the "c d" load, which replaced rows that held a repeated id,
        // was also a reset, as was the "c d e c" load.
        QCOMPARE(resets.size(), 3);
        QCOMPARE(specOf(model), QStringLiteral("c d e c"));
    }

    // Clicks on a part and elsewhere on a tile, Enter, the filter and the
    // empty view of a page.
    void pageClicksKeysAndFilter()
    {
        ListPage page(QStringLiteral("Things"));
        page.resize(500, 600);
        page.addSearchField(QStringLiteral("Search"), QStringLiteral("ThingSearch"));
        page.list()->setTileDelegate(new TestTile);
        // The filter reads searchText() on each call, and refilter is connected to searchChanged,
        // so every keystroke in the search field re-filters the rows.
        page.list()->setFilter(
            [&page](const Row& row) { return row.text("name").contains(page.searchText(), Qt::CaseInsensitive); });
        connect(&page, &ListPage::searchChanged, &page, &ListPage::refilter);
        QWidget* empty = page.makeEmptyView(0xe8b6, QStringLiteral("Nothing here"));
        page.setEmptyWidget(empty);
        page.setActionButton(0xe145, QStringLiteral("Add Thing"), [] {});
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Before any rows arrive, the page shows its loading state.
        QCOMPARE(page.asyncView()->mode(), AsyncView::Mode::Loading);
        page.showRows(AsyncValue<Rows>::data(rowsOf("apple banana cherry")));
        settleList();
        QCOMPARE(page.asyncView()->mode(), AsyncView::Mode::Content);
        QCOMPARE(tileTexts(page.list(), "name"), (QStringList{"APPLE", "BANANA", "CHERRY"}));

        QStringList opened, parts;
        connect(page.list(), &RecordListView::openRequested, &page, [&](const Row& r) { opened << r.text("id"); });
        connect(page.list(), &RecordListView::partClicked, &page,
                [&](const QString& part, const Row& r) { parts << part + QLatin1Char('/') + r.text("id"); });
        const QModelIndex banana = tileWith(page.list(), "name", "BANANA");
        QVERIFY(clickTile(page.list(), banana));
        QVERIFY(clickTilePart(page.list(), banana, QStringLiteral("chip")));
        QCOMPARE(opened, QStringList{"banana"});
        // The click on the tile body opens banana, while the click on the chip only reports the
        // part, so opened still holds one entry.
        QCOMPARE(parts, QStringList{"chip/banana"});

        // A press on the chip released elsewhere on the tile does nothing.
        const QRect chip = page.list()->partRect(banana, QStringLiteral("chip"));
        QTest::mousePress(page.list()->viewport(), Qt::LeftButton, {}, chip.center());
        // The release is 40 px left of the chip, still on the tile, yet neither signal fires,
        // because the press and the release fall on different targets.
        QTest::mouseRelease(page.list()->viewport(), Qt::LeftButton, {}, QPoint(chip.left() - 40, chip.center().y()));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(parts.size(), 1);

        // Keys: down moves, Enter opens the current row.
        page.list()->setFocus();
        // The first visible row is apple, so Down moves to banana and Return opens it.
        page.list()->setCurrentIndex(page.list()->visibleIndex(0));
        QTest::keyClick(page.list(), Qt::Key_Down);
        QTest::keyClick(page.list(), Qt::Key_Return);
        QCOMPARE(opened.last(), QStringLiteral("banana"));

        // A reload keeps the current row on its record.
        page.showRows(AsyncValue<Rows>::data(rowsOf("aaa apple banana:2 cherry")));
        QCOMPARE(page.list()->rowAt(page.list()->currentIndex().row()).text("id"), QStringLiteral("banana"));

        // The spaces are trimmed away in searchText(), and the filter ignores case, so "CHER"
        // matches CHERRY only.
        QTest::keyClicks(page.searchField(), QStringLiteral("  CHER "));
        QCOMPARE(page.searchText(), QStringLiteral("CHER"));
        QCOMPARE(tileTexts(page.list(), "name"), QStringList{"CHERRY"});
        // The text is now "CHER zz" after trimming, which no name contains, so the page switches
        // to its empty view.
        QTest::keyClicks(page.searchField(), QStringLiteral("zz"));
        QCOMPARE(page.asyncView()->mode(), AsyncView::Mode::Empty);
        page.searchField()->clear();
        // Clearing the search shows all four rows of the last reload.
        QCOMPARE(page.list()->count(), 4);
        QCOMPARE(page.asyncView()->mode(), AsyncView::Mode::Content);

        // An error value switches the page to its error view and shows the error's text.
        page.showRows(AsyncValue<Rows>::error(QStringLiteral("disk gone")));
        QCOMPARE(page.asyncView()->mode(), AsyncView::Mode::Error);
        QCOMPARE(page.asyncView()->errorText(), QStringLiteral("disk gone"));
    }
};

QTEST_MAIN(ListPageTest)
#include "tst_list_page.moc"
