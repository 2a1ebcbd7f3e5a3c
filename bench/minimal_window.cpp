// The smallest Qt Widgets program that shows a main window: the baseline of
// the start-up and memory figures. With TWL_BENCH_HOME_DB and
// TWL_BENCH_HOME_BUSINESS set, the window also shows the business home's
// five figures of that business, summed by raw statements on a connection
// opened as the application opens its own.

#include "raw_sums.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QVBoxLayout>

#include <sqlite3.h>

#include <cstdio>

namespace {

// The five figures of `business` as labels, or none where the database does
// not answer.
QWidget* homeFigures(const QByteArray& path, const QByteArray& business)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "the database did not open: %s\n", path.constData());
        sqlite3_close(db);
        return nullptr;
    }
    QWidget* figures = nullptr;
    try {
        if (sqlite3_exec(db, "PRAGMA cache_size = -65536; PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr)
            != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        const std::array<double, 5> values = twl::bench::HomeSums(db).figures(business);
        figures = new QWidget;
        auto* layout = new QVBoxLayout(figures);
        const QLocale locale(QLocale::English, QLocale::UnitedStates);
        for (double value : values)
            layout->addWidget(new QLabel(QStringLiteral("Le ") + locale.toString(value, 'f', 2)));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the home sums failed: %s\n", error.what());
    }
    sqlite3_close(db);
    return figures;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.resize(1024, 720);
    const QByteArray path = qgetenv("TWL_BENCH_HOME_DB");
    if (!path.isEmpty()) {
        QWidget* figures = homeFigures(path, qgetenv("TWL_BENCH_HOME_BUSINESS"));
        if (!figures)
            return 1;
        window.setCentralWidget(figures);
    }
    window.show();
    return app.exec();
}
