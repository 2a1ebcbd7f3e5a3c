#include "core/database/local_db.h"
#include "core/platform/clock.h"
#include "core/services/export_all_service.h"
#include "core/services/export_progress.h"
#include "core/utils/background_task.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "screens/reports/report_logic.h"
#include "screens/reports/report_windows.h"
#include "screens/reports/screens/purchases_report_logic.h"
#include "screens/reports/screens/sales_report_logic.h"
#include "screens/reports/screens/sales_report_screen.h"
#include "screens/reports/services/export_service.h"
#include "screens/reports/widgets/export_bar.h"
#include "screens/reports/widgets/figure_bar.h"
#include "screens/reports/widgets/report_list_view.h"
#include "screens/reports/widgets/report_rows_model.h"
#include "support/counter_fixture.h"
#include "support/counter_window.h"
#include "support/fakes/recording_file_opener.h"
#include "support/ledger_fixture.h"
#include "support/pdf_probe.h"
#include "support/supplier_fixture.h"
#include "support/task_wait.h"
#include "support/workbook_probe.h"
#include "widgets/async_view.h"
#include "widgets/progress_band.h"
#include "widgets/search_field.h"

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <QCoro/QCoroSignal>

using namespace twl;
using namespace twl::reports;

namespace {

SqlDb& db()
{
    return LocalDb::instance().db();
}

ReportKey allTime()
{
    return {QStringLiteral("b1"), DateRange::allTime()};
}

// Sales with ties of date and product, a walk-in sale, a sale of a customer
// whose row is gone and an undated sale; purchases from two suppliers, one
// of them undated.
struct WindowShop {
    CounterShop shop;

    explicit WindowShop(TestEnv& env)
    {
        shop.sell({shop.fx.saleLine(shop.batchA, shop.box, 1, 120)}, std::nullopt, 120);
        shop.sell(
            {shop.fx.saleLine(shop.batchA, shop.piece, 2, 3), shop.fx.saleLine(shop.oilBatch, shop.bottle, 1, 12)},
            shop.ama, 10); // the same moment as the walk-in sale
        env.clock().advanceSecs(3600);
        shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 10, 5), shop.fx.saleLine(shop.batchB, shop.piece, 10, 5),
                   shop.fx.saleLine(shop.batchA, shop.piece, 1, 4),
                   shop.fx.saleLine(shop.oilBatch, shop.bottle, 5, 10)},
                  shop.kofi, 100);
        env.clock().advanceSecs(3600);
        const QString gone = shop.fx.addCustomer(QStringLiteral("Esi"));
        shop.sell({shop.fx.saleLine(shop.batchB, shop.piece, 3, 3)}, gone, 0);
        db().execute("DELETE FROM customers WHERE id = ?", {gone});
        const QString undated = shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 1, 3)}, shop.kofi, 3);
        db().execute("UPDATE sales SET sale_date = NULL WHERE id = ?", {undated});

        const QString kola = fixture::addSupplier("b1", "Kola Traders");
        const QString bintu = fixture::addSupplier("b1", "Bintu & Sons");
        fixture::buyFrom("b1", kola, {{5, 100}, {2, 40}, {1, 10}}, 100);
        fixture::buyFrom("b1", bintu, {{3, 20}}, 0, QStringLiteral("2024-03-02T09:00:00.000"));
        const QString later = fixture::buyFrom("b1", bintu, {{4, 5}}, 20);
        db().execute("UPDATE purchases SET purchase_date = NULL WHERE id = ?", {later});
    }
};

struct Report {
    const LineReportSql& sql;
    Rows (*query)(SqlDb&, const ReportKey&);
    QStringList fields;
};

Report reportNamed(const QString& name)
{
    if (name == QLatin1String("purchases"))
        return {reports::purchases::lineSql(), &reports::purchases::query, reports::purchases::kSearchFields};
    return {reports::salesreport::lineSql(), &reports::salesreport::query, reports::salesreport::kSearchFields};
}

QStringList ids(const Rows& rows)
{
    QStringList out;
    for (const Row& row : rows)
        out << row.text("line_id");
    return out;
}

// Every line of the report in pages of `window`, one page after another.
Rows chained(const Report& report, const ReportKey& key, const QString& search, int window)
{
    Rows all;
    forEachLineWindow(db(), report.sql, key, search, window, [&all](const Rows& page) {
        all += page;
        return true;
    });
    return all;
}

} // namespace

class TestReportWindows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }
    void init() { setReportWindow(2); }
    void cleanup()
    {
        setReportWindow(0);
        clearReportFamilies();
        setReportReader({});
    }

    // Pages read after each other, or from a position, give the lines the
    // whole read gives narrowed by the search in memory, in its order; the
    // count and the aggregates give what the figures over those lines give.
    void windowsAndTotalsMatchTheLoadedLines_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("window");
        for (const char* report : {"sales", "purchases"}) {
            for (const char* search : {"", "RICE", "b000000", "kofi", "walk", " oil", "&", "zzz"})
                for (int window : {1, 2, 3})
                    QTest::addRow("%s '%s' by %d", report, search, window)
                        << QString::fromLatin1(report) << QString::fromLatin1(search) << window;
        }
    }
    void windowsAndTotalsMatchTheLoadedLines()
    {
        QFETCH(QString, report);
        QFETCH(QString, search);
        QFETCH(int, window);
        TestEnv env;
        WindowShop data(env);
        const Report r = reportNamed(report);
        const Rows expected = searchRows(r.query(db(), allTime()), search, r.fields);
        QCOMPARE(ids(chained(r, allTime(), search, window)), ids(expected));
        Rows jumped;
        for (qint64 at = 0; at < expected.size() + window; at += window)
            jumped += readLinesAt(db(), r.sql, allTime(), search, at, window);
        QCOMPARE(ids(jumped), ids(expected));
        QCOMPARE(countLines(db(), r.sql, allTime(), search), qint64(expected.size()));

        if (report == QLatin1String("sales")) {
            const Rows totals = reports::salesreport::totals(db(), allTime(), search);
            QCOMPARE(totals.first().integer(QStringLiteral("line_count")), qint64(expected.size()));
            const reports::salesreport::Summary want = reports::salesreport::summarize(expected);
            const reports::salesreport::Summary got = reports::salesreport::summaryOf(totals);
            for (auto [a, b] : {std::pair{want.revenue, got.revenue},
                                {want.cost, got.cost},
                                {want.profit, got.profit},
                                {want.paid, got.paid},
                                {want.owed, got.owed}})
                QCOMPARE(formatMoney(b), formatMoney(a));
            QCOMPARE(reports::salesreport::topFiveOf(totals), reports::salesreport::topFive(expected));
        } else {
            const Rows totals = reports::purchases::totals(db(), allTime(), search);
            QCOMPARE(totals.first().integer(QStringLiteral("line_count")), qint64(expected.size()));
            const reports::purchases::Totals want = reports::purchases::summarize(expected);
            const reports::purchases::Totals got = reports::purchases::totalsOf(totals);
            QCOMPARE(formatMoney(got.total), formatMoney(want.total));
            QCOMPARE(formatMoney(got.paid), formatMoney(want.paid));
            QCOMPARE(formatMoney(got.owed), formatMoney(want.owed));
            QCOMPARE(reports::purchases::topFiveOf(totals), reports::purchases::topFive(expected));
        }
    }

    // Among many customers one customer's name keeps few lines: they are
    // reached through the customers' and batches' indexes, and give what the
    // search of the loaded lines gives.
    void narrowSearchReachesLinesThroughTheirOwners_data()
    {
        QTest::addColumn<QString>("search");
        QTest::newRow("one customer") << "kofi";
        QTest::newRow("one customer, capitals") << "AMA";
        QTest::newRow("nobody") << "nobody at all";
    }
    void narrowSearchReachesLinesThroughTheirOwners()
    {
        QFETCH(QString, search);
        TestEnv env;
        WindowShop data(env);
        for (int i = 0; i < 120; ++i)
            data.shop.fx.addCustomer(QStringLiteral("Other %1").arg(i));
        const Rows customers = db().query(QStringLiteral("SELECT COUNT(*) AS n FROM customers"));
        QVERIFY(1.0 / double(customers.first().integer(QStringLiteral("n"))) < kDenseShare);
        const Report r = reportNamed(QStringLiteral("sales"));
        const Rows expected = searchRows(r.query(db(), allTime()), search, r.fields);
        QCOMPARE(ids(chained(r, allTime(), search, 2)), ids(expected));
        QCOMPARE(countLines(db(), r.sql, allTime(), search), qint64(expected.size()));
        QCOMPARE(reports::salesreport::topFiveOf(reports::salesreport::totals(db(), allTime(), search)),
                 reports::salesreport::topFive(expected));
        QCOMPARE(searchReach({{1, 120}}), SearchReach::ByOwners);
        QCOMPARE(searchReach({{1, 120}, {2, 100}}), SearchReach::InOrder);
    }

    // The search matches as the search of loaded rows does, beyond ASCII too.
    void searchInSqlLowersAsLoadedRowsDo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("found");
        QTest::newRow("accented, typed in capitals") << "Crème Éclair"
                                                     << "ÉCLAIR" << true;
        QTest::newRow("Greek") << "ΣΟΦΙΑ"
                               << "σοφ" << true;
        QTest::newRow("not there") << "Crème"
                                   << "creme" << false;
        QTest::newRow("blank kept") << "Palm Oil"
                                    << "m o" << true;
    }
    void searchInSqlLowersAsLoadedRowsDo()
    {
        QFETCH(QString, name);
        QFETCH(QString, search);
        QFETCH(bool, found);
        TestEnv env;
        CounterShop shop;
        shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 1, 3)}, shop.kofi, 3);
        db().execute("UPDATE customers SET name = ? WHERE id = ?", {name, shop.kofi});
        const Rows loaded =
            searchRows(reports::salesreport::query(db(), allTime()), search, reports::salesreport::kSearchFields);
        QCOMPARE(loaded.size(), found ? 1 : 0);
        QCOMPARE(countLines(db(), reports::salesreport::lineSql(), allTime(), search), qint64(loaded.size()));
    }

    // A search finds the lines the search of the loaded lines finds, in
    // order, whether its page is found among the newest lines (the many
    // sales to Kofi) or only through the owners (older lines): "%" and "_"
    // are plain characters, capitals and accents are lowered as there.
    void searchFindsWhatLoadedLinesFind_data()
    {
        QTest::addColumn<QString>("search");
        for (const char* search : {"kofi", "B0000002", "rice", "juice", "%", "0% j", "%j", "_", "j_0", "J_01", "ama",
                                   "ÉCLAIR", "crème", "creme", "walk-in", "zzz"})
            QTest::newRow(search) << QString::fromUtf8(search);
    }
    void searchFindsWhatLoadedLinesFind()
    {
        QFETCH(QString, search);
        TestEnv env;
        CounterShop shop;
        const QString juice = shop.fx.addProduct(QStringLiteral("100% Juice"));
        const QString juiceBatch = shop.fx.addBatch(juice, 50, 1, QStringLiteral("J_01"));
        const QString creme = shop.fx.addCustomer(QStringLiteral("Crème Éclair"));
        shop.sell({shop.fx.saleLine(juiceBatch, shop.fx.baseUnitOf(juice), 2, 3)}, shop.ama, 6);
        shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 1, 3)}, creme, 3);
        shop.sell({shop.fx.saleLine(shop.oilBatch, shop.bottle, 1, 12)}, std::nullopt, 12);
        for (int i = 0; i < 40; ++i) {
            env.clock().advanceSecs(60);
            shop.sell({shop.fx.saleLine(shop.batchB, shop.piece, 0.5, 3)}, shop.kofi, 1.5);
        }
        const Report r = reportNamed(QStringLiteral("sales"));
        const Rows expected = searchRows(r.query(db(), allTime()), search, r.fields);
        QCOMPARE(ids(chained(r, allTime(), search, 3)), ids(expected));
        QCOMPARE(ids(readLinesAt(db(), r.sql, allTime(), search, 1, 3)), ids(expected.mid(1, 3)));
        QCOMPARE(countLines(db(), r.sql, allTime(), search), qint64(expected.size()));

        // A customer and a sale written after those reads are found by the next.
        const QString late = shop.fx.addCustomer(QStringLiteral("Late ") + search.toUpper());
        shop.sell({shop.fx.saleLine(shop.batchB, shop.piece, 1, 3)}, late, 3);
        const Rows after = searchRows(r.query(db(), allTime()), search, r.fields);
        QCOMPARE(after.size(), expected.size() + 1);
        QCOMPARE(ids(chained(r, allTime(), search, 3)), ids(after));
    }

    // A read whose flag is raised stops with an error instead of running on.
    void raisedStopFlagEndsARead()
    {
        TestEnv env;
        WindowShop data(env);
        const StopFlag stop = std::make_shared<std::atomic<bool>>(false);
        const ReportRead count = [](SqlDb& on) {
            return on.query(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                           "WHERE i < 100000) SELECT COUNT(*) AS c FROM n"));
        };
        QCOMPARE(readUnlessStopped(db(), stop, count).first().integer(QStringLiteral("c")), 100000);
        stop->store(true);
        QVERIFY_THROWS_EXCEPTION(DbError, readUnlessStopped(db(), stop, count));
        stop->store(false);
        QCOMPARE(readUnlessStopped(db(), stop, count).size(), 1); // the connection reads on
        QCOMPARE(reports::salesreport::query(db(), allTime()).size(), 9);
    }

    // More lines than a window: the screen lists them a page at a time, its
    // figures come from the aggregates, and the search runs in SQL.
    void windowedScreen()
    {
        TestEnv env;
        WindowShop data(env);
        testing::CounterWindow w;
        w.window().resize(520, 1100);
        w.push("/reports/sales");
        auto* screen = w.page<SalesReportScreen>();
        QVERIFY(screen);
        QTRY_VERIFY(screen->isLoaded() && screen->isSettled());
        QVERIFY(screen->isWindowed());
        const Rows all = reports::salesreport::query(db(), allTime());
        QCOMPARE(screen->listedCount(), qint64(all.size()));
        QCOMPARE(screen->list()->rowModel()->rowCount(), int(all.size()));
        QCOMPARE(screen->listArea()->mode(), AsyncView::Mode::Content);
        QCOMPARE(screen->topFiveStrip()->items(), reports::salesreport::topFive(all));
        QCOMPARE(screen->findChild<FigureBar*>()->figures().first().value,
                 formatMoney(reports::salesreport::summarize(all).revenue));
        // A row past the first page arrives when asked for.
        ReportRowsModel* model = screen->list()->rowModel();
        QTRY_VERIFY(model->rowAt(int(all.size()) - 1));
        QCOMPARE(model->rowAt(int(all.size()) - 1)->text("line_id"), all.last().text("line_id"));
        w.screenshot("report_sales_windowed");

        ReportMember& member = reports::salesreport::family()(screen->key());
        const int reads = member.readCount();
        QTest::keyClicks(screen->filterBar()->searchField(), "oil");
        QTRY_VERIFY(screen->isSettled());
        const Rows oil = searchRows(all, "oil", reports::salesreport::kSearchFields);
        QCOMPARE(screen->listedCount(), qint64(oil.size()));
        QCOMPARE(ids(screen->listedRows()), ids(oil.mid(0, 2)));
        QCOMPARE(screen->topFiveStrip()->items(), reports::salesreport::topFive(oil));
        QCOMPARE(member.readCount(), reads);
        const QList<QWidget*> oilCards = screen->topFiveStrip()->cards();
        const QList<Figure> oilFigures = screen->findChild<FigureBar*>()->figures();

        QTest::keyClicks(screen->filterBar()->searchField(), "zzz");
        QTRY_COMPARE(screen->listArea()->mode(), AsyncView::Mode::Empty);
        QVERIFY(!screen->topFiveStrip()->isVisible());

        // A search met before shows its figures with its first page, on the
        // cards already made.
        screen->setSearch(QStringLiteral("oil"));
        QTRY_COMPARE(screen->shownSearch(), QStringLiteral("oil"));
        QVERIFY(screen->isSettled());
        QCOMPARE(screen->listedCount(), qint64(oil.size()));
        QVERIFY(screen->topFiveStrip()->isVisible());
        QCOMPARE(screen->topFiveStrip()->items(), reports::salesreport::topFive(oil));
        QCOMPARE(screen->topFiveStrip()->cards(), oilCards);
        for (QWidget* card : oilCards)
            QVERIFY(card->isVisible());
        QCOMPARE(screen->findChild<FigureBar*>()->figures().first().value, oilFigures.first().value);
    }

    // The list places its equal cards by arithmetic: scrolled to its end it
    // shows the last card whole at its foot, finds each card where it is
    // drawn, and reads the page of a card it paints.
    void listReachesItsLastCard()
    {
        TestEnv env;
        WindowShop data(env);
        testing::CounterWindow w;
        w.window().resize(520, 760);
        w.push("/reports/sales");
        auto* screen = w.page<SalesReportScreen>();
        QVERIFY(screen);
        QTRY_VERIFY(screen->isLoaded() && screen->isSettled());
        ReportListView* list = screen->list();
        ReportRowsModel* model = list->rowModel();
        const int last = model->rowCount() - 1;
        QCOMPARE(last, 8);
        QVERIFY(!model->peekRow(last));
        const QRect first = list->visualRect(model->index(0));
        QCOMPARE(list->indexAt(first.center()), model->index(0));
        QCOMPARE(list->visualRect(model->index(1)).top(), first.bottom() + 1);

        list->scrollTo(model->index(last));
        const QRect end = list->visualRect(model->index(last));
        QCOMPARE(end.bottom(), list->viewport()->rect().bottom());
        QCOMPARE(list->indexAt(end.center()), model->index(last));
        QCOMPARE(list->indexAt(end.bottomLeft() + QPoint(0, 1)), QModelIndex());
        list->viewport()->grab();
        QTRY_VERIFY(model->peekRow(last));
        const Rows all = reports::salesreport::query(db(), allTime());
        QCOMPARE(model->peekRow(last)->text("line_id"), all.last().text("line_id"));
    }

    // A keystroke while an older search is read: the older answer is dropped
    // and its read told to stop; the newest search is what shows.
    void newerKeystrokeSupersedesOlderRead()
    {
        TestEnv env;
        WindowShop data(env);
        setReportWindow(8); // nine lines: one window and a line more, no page to read
        QList<std::shared_ptr<Notifier>> gates;
        setReportReader([&gates](ReportRead read) -> QCoro::Task<Rows> {
            auto gate = std::make_shared<Notifier>();
            gates.append(gate);
            co_await qCoro(gate.get(), &Notifier::changed);
            co_return read(LocalDb::instance().db());
        });
        testing::CounterWindow w;
        w.push("/reports/sales");
        auto* screen = w.page<SalesReportScreen>();
        QVERIFY(screen);
        QTRY_COMPARE(gates.size(), 1);
        gates.last()->notifyChanged(); // the first window
        QTRY_COMPARE(gates.size(), 2);
        gates.last()->notifyChanged(); // its totals
        QTRY_VERIFY(screen->isSettled());

        screen->setSearch(QStringLiteral("ri"));
        QTRY_COMPARE(gates.size(), 3);
        screen->setSearch(QStringLiteral("rice"));
        QCOMPARE(gates.size(), 3); // one read at a time
        gates[2]->notifyChanged(); // the answer for "ri" comes late
        QTRY_COMPARE(gates.size(), 4);
        QVERIFY(!screen->isSettled());
        gates[3]->notifyChanged();
        QTRY_COMPARE(gates.size(), 5);
        gates[4]->notifyChanged();
        QTRY_VERIFY(screen->isSettled());
        const Rows rice =
            searchRows(reports::salesreport::query(db(), allTime()), "rice", reports::salesreport::kSearchFields);
        QCOMPARE(screen->listedCount(), qint64(rice.size()));
    }

    // A screen closed while its figures are read stops that read: a closed
    // screen holds no reader for the seconds a year's aggregates take.
    void closedScreenStopsItsRead()
    {
        TestEnv env;
        WindowShop data(env);
        setReportWindow(8);
        QList<std::shared_ptr<Notifier>> gates;
        QList<ReportRead> reads;
        setReportReader([&gates, &reads](ReportRead read) -> QCoro::Task<Rows> {
            auto gate = std::make_shared<Notifier>();
            gates.append(gate);
            reads.append(read);
            co_await qCoro(gate.get(), &Notifier::changed);
            co_return read(LocalDb::instance().db());
        });
        testing::CounterWindow w;
        w.push("/reports/sales");
        QPointer<SalesReportScreen> screen = w.page<SalesReportScreen>();
        QVERIFY(screen);
        QTRY_COMPARE(gates.size(), 1);
        gates.last()->notifyChanged(); // the first window
        QTRY_COMPARE(gates.size(), 2); // its totals, waiting
        QVERIFY(!screen->isSettled());
        QVERIFY(!reads[1](db()).isEmpty()); // the figures, while the screen is open
        w.router().back();
        QTRY_VERIFY(!screen);
        QVERIFY_THROWS_EXCEPTION(DbError, reads[1](db()));
        gates.last()->notifyChanged(); // the stopped read's answer reaches nobody
        QTest::qWait(0);
    }

    // The export of a windowed report reads every line in windows, counts
    // them on its progress, and a cancelled one leaves no file behind.
    void streamedExports()
    {
        TestEnv env;
        WindowShop data(env);
        const Rows all = reports::salesreport::query(db(), allTime());
        const ReportExport report = reports::salesreport::exportOfLines(allTime(), {});
        const QString path = QDir(env.documentsPath()).filePath(QStringLiteral("lines.xlsx"));
        ExportProgress progress;
        QVERIFY(ExportService::instance().writeWorkbook(path, report, &db(), &progress));
        QCOMPARE(progress.total(), qint64(all.size()));
        QCOMPARE(progress.done(), qint64(all.size()));
        const QString sheet = WorkbookProbe::part(path, QStringLiteral("xl/worksheets/sheet1.xml"));
        QCOMPARE(sheet.count(QStringLiteral("<row ")), 1 + int(all.size()));
        QVERIFY(WorkbookProbe::strings(path).contains(reports::salesreport::cells(all.last()).first()));

        const ReportExport made = ExportService::withRowsFrom(db(), report);
        // Each line's texts as those of its row.
        QList<QStringList> cellsOfRows;
        for (const Row& line : all)
            cellsOfRows.append(reports::salesreport::cells(line));
        QCOMPARE(made.rows, cellsOfRows);
        QCOMPARE(made.subtitle, reports::salesreport::subtitle(DateRange::allTime(), all.size()));

        // The PDF measures and draws the lines a window at a time: the same
        // document as the one of the lines held in memory.
        const QString streamedPdf = QDir(env.documentsPath()).filePath(QStringLiteral("lines.pdf"));
        const QString heldPdf = QDir(env.documentsPath()).filePath(QStringLiteral("held.pdf"));
        ExportProgress pages;
        ExportService::instance().writePdf(streamedPdf, report, &db(), &pages);
        ExportService::instance().writePdf(heldPdf, reports::salesreport::exportOf(all, DateRange::allTime()));
        const QString text = PdfProbe::text(streamedPdf);
        QVERIFY2(text.contains(reports::salesreport::cells(all.last()).first()), qPrintable(text));
        QCOMPARE(text, PdfProbe::text(heldPdf));
        QCOMPARE(pages.unit(), ExportProgress::Unit::Pages);
        QCOMPARE(pages.done(), pages.total());

        for (const QString& file : {path, streamedPdf, heldPdf})
            QFile::remove(file);
        ExportProgress cancelled;
        cancelled.cancel();
        QVERIFY_THROWS_EXCEPTION(ExportCancelled,
                                 ExportService::instance().writeWorkbook(path, report, &db(), &cancelled));
        QVERIFY_THROWS_EXCEPTION(ExportCancelled,
                                 ExportService::instance().writePdf(streamedPdf, report, &db(), &cancelled));
        const QString everything = QDir(env.documentsPath()).filePath(QStringLiteral("all.xlsx"));
        QVERIFY_THROWS_EXCEPTION(ExportCancelled,
                                 ExportAllService::writeWorkbook(db(), QStringLiteral("b1"), everything, &cancelled));
        // Nothing beside the database: no workbook, PDF or temporary file.
        QStringList left = QDir(env.documentsPath()).entryList(QDir::Files | QDir::Hidden);
        left.removeIf([](const QString& name) { return name.startsWith(LocalDb::fileName()); });
        QCOMPARE(left, QStringList());
    }

    // On a machine of one core the application's pool has one worker, and
    // the writing holds it: the count queued beside the rows is dropped at
    // the end, not waited for, and the progress ends on the rows handed on.
    void streamedExportOnOneWorker()
    {
        TestEnv env;
        WindowShop data(env);
        const qint64 lines = qint64(reports::salesreport::query(db(), allTime()).size());
        const ReportExport report = reports::salesreport::exportOfLines(allTime(), {});
        const QString path = QDir(env.documentsPath()).filePath(QStringLiteral("lines.xlsx"));
        const QString file = db().path();
        auto progress = std::make_shared<ExportProgress>();
        QThreadPool* pool = QThreadPool::globalInstance();
        pool->waitForDone();
        const int workers = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        auto write = runInBackground([path, report, progress, file] {
            SqlDb own;
            own.open(file, SqlDb::Mode::ReadOnly);
            return ExportService::instance().writeWorkbook(path, report, &own, progress.get());
        });
        const bool written = waitTask(std::move(write));
        pool->setMaxThreadCount(workers);
        QVERIFY(written);
        QCOMPARE(progress->done(), lines);
        QCOMPARE(progress->total(), lines);
    }

    // A PDF whose lines change between its measuring and its drawing (lines
    // written or voided meanwhile) fails whole: no file.
    void streamedPdfOfChangedLinesFails_data()
    {
        QTest::addColumn<int>("change"); // lines the drawing meets beyond those measured
        QTest::newRow("one more when drawn") << 1;
        QTest::newRow("one fewer when drawn") << -1;
    }

    void streamedPdfOfChangedLinesFails()
    {
        QFETCH(int, change);
        TestEnv env;
        WindowShop data(env);
        ReportExport report = reports::salesreport::exportOfLines(allTime(), {});
        const auto real = report.openRows;
        auto opened = std::make_shared<int>(0);
        report.openRows = [real, opened, change](SqlDb& on) -> ReportExport::NextWindow {
            ReportExport::NextWindow next = real(on);
            if (++*opened == 1)
                return next;
            // The second pass: every window read at once, the last line
            // doubled or dropped.
            auto windows = std::make_shared<QList<QList<QStringList>>>();
            for (QList<QStringList> rows = next(); !rows.isEmpty(); rows = next())
                windows->append(rows);
            if (change > 0)
                windows->last().append(windows->last().last());
            else
                windows->last().removeLast();
            return [windows] { return windows->isEmpty() ? QList<QStringList>() : windows->takeFirst(); };
        };
        const QString pdf = QDir(env.documentsPath()).filePath(QStringLiteral("changed.pdf"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ExportService::instance().writePdf(pdf, report, &db()));
        QCOMPARE(*opened, 2);
        QStringList left = QDir(env.documentsPath()).entryList(QDir::Files | QDir::Hidden);
        left.removeIf([](const QString& name) { return name.startsWith(LocalDb::fileName()); });
        QCOMPARE(left, QStringList());
    }

    // "Excel" on a windowed report writes every line; while it runs the band
    // shows the progress and its Cancel.
    void windowedScreenExports()
    {
        TestEnv env;
        WindowShop data(env);
        testing::CounterWindow w;
        w.push("/reports/sales");
        auto* screen = w.page<SalesReportScreen>();
        QVERIFY(screen);
        QTRY_VERIFY(screen->isLoaded() && screen->isSettled());
        ExportBar* bar = screen->exportBar();
        // The bar shows once the report's lines are read (a loaded machine
        // may take longer than the screen to settle).
        QTRY_VERIFY(bar->isVisible());
        // Seen as the export starts: a small report's workbook can be written
        // on its worker before the click returns.
        int starts = 0;
        bool bandShown = false, cancelOffered = false;
        connect(bar, &ExportBar::exportingChanged, bar, [&](bool exporting) {
            if (!exporting)
                return;
            ++starts;
            bandShown = bar->progressBand()->isVisible();
            cancelOffered = bar->progressBand()->cancelButton()->isEnabled();
        });
        QTest::mouseClick(bar->button(ExportKind::Excel), Qt::LeftButton);
        QCOMPARE(starts, 1);
        QVERIFY(bandShown);
        QVERIFY(cancelOffered);
        QTRY_COMPARE(env.opener().requests().size(), 1);
        QTRY_VERIFY(!bar->isExporting());
        const QString sheet =
            WorkbookProbe::part(env.opener().requests().first().path, QStringLiteral("xl/worksheets/sheet1.xml"));
        QCOMPARE(sheet.count(QStringLiteral("<row ")), 1 + int(reports::salesreport::query(db(), allTime()).size()));
    }
};

QTEST_MAIN(TestReportWindows)
#include "tst_report_windows.moc"
