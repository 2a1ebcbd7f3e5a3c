// Long and awkward names (two hundred characters, one unbroken word, line
// breaks from a paste, emoji) in every list, detail, the cart and the report
// cards, on a common laptop screen: a name gives way with "…" on one line,
// and every button and figure beside it stays inside its sheet or page
// without a sideways scroll bar. Screenshots of each are saved for a look.

#include "core/database/local_db.h"
#include "core/services/receipt_service.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "screens/customers/customer_detail.h"
#include "screens/purchases/purchases_screen.h"
#include "screens/sales/new_sale_screen.h"
#include "screens/sales/sales_screen.h"
#include "screens/suppliers/supplier_detail.h"
#include "support/counter_fixture.h"
#include "support/counter_window.h"
#include "support/new_sale_views.h"
#include "support/list_helpers.h"
#include "support/pdf_probe.h"
#include "support/rows.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/elided_label.h"
#include "widgets/record_list_view.h"
#include "widgets/sheet.h"
#include "widgets/theme/app_theme.h"

#include <QAbstractButton>
#include <QDir>
#include <QPushButton>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>

using namespace twl;
using twl::testing::CounterWindow;
namespace new_sale = twl::testing::new_sale;

namespace {

// Where `widget` sits across `box` (its x range in box coordinates).
bool acrossInside(const QWidget* widget, const QWidget* box)
{
    const QPoint at = widget->mapTo(box, QPoint(0, 0));
    return at.x() >= 0 && at.x() + widget->width() <= box->width();
}

// The first shown button or label under `root` that reaches past the sides
// of `box`, or a name shown on more than one line; empty when none.
QString sideFault(const QWidget* root, const QWidget* box)
{
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->width() <= 0)
            continue;
        const auto* button = qobject_cast<const QAbstractButton*>(w);
        const auto* label = qobject_cast<const QLabel*>(w);
        if (!button && !(label && !label->text().isEmpty()))
            continue;
        const QString what = button ? QStringLiteral("button \"%1\"").arg(button->text())
                                    : QStringLiteral("label \"%1\"").arg(label->text().left(30));
        if (!acrossInside(w, box))
            return what + QStringLiteral(" reaches past the sides");
        if (const auto* elided = qobject_cast<const ElidedLabel*>(w); elided && elided->shownText().contains('\n'))
            return what + QStringLiteral(" shows a line break");
    }
    return {};
}

QString sheetFault(Sheet* sheet)
{
    if (!sheet)
        return QStringLiteral("no sheet");
    if (sheet->scrollArea()->horizontalScrollBar()->isVisible())
        return QStringLiteral("a sideways scroll bar");
    const QString inPanel = sideFault(sheet->panel(), sheet->panel());
    return inPanel.isEmpty() ? sideFault(sheet->scrollArea()->widget(), sheet->scrollArea()->viewport()) : inPanel;
}

QString pageFault(CounterWindow& w)
{
    QWidget* page = w.router().currentPage();
    for (const QScrollArea* area : page->findChildren<QScrollArea*>()) {
        if (area->isVisible() && area->horizontalScrollBar()->isVisible())
            return QStringLiteral("a sideways scroll bar in ") + area->objectName();
    }
    return sideFault(page, &w.window());
}

Sheet* topSheet(CounterWindow& w)
{
    return qobject_cast<Sheet*>(w.top());
}

void rename(const char* table, const QString& id, const QString& name)
{
    LocalDb::instance().db().execute(QStringLiteral("UPDATE %1 SET name=? WHERE id=?").arg(QLatin1String(table)),
                                     {name, id});
}

QString repeatedTo(const QString& piece, int length)
{
    QString text;
    while (text.size() < length)
        text += piece;
    return text.left(length);
}

// Opens the tile of the record `id` in the page's list (the first tile
// when `id` is empty).
bool openTile(CounterWindow& w, const QString& id)
{
    auto* list = w.router().currentPage()->findChild<RecordListView*>();
    if (!list)
        return false;
    testing::settleList();
    const QModelIndex index = id.isEmpty() ? list->visibleIndex(0) : list->indexOfId(id);
    if (!index.isValid() || !testing::clickTile(list, index))
        return false;
    CounterWindow::settle();
    return topSheet(w) != nullptr;
}

// The text without its white space (a name wrapped over lines reads back
// with breaks where it was wrapped).
QString unspaced(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// What a receipt can print of a text: pictographs have glyphs only in a
// colour font, which a PDF page and a roll printer cannot carry; they keep
// their room on the line and print blank.
QString printable(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("[\\x{1F000}-\\x{1FAFF}\\x{FE0F}\\x{200D}]")));
    return unspaced(text);
}

} // namespace

class TestLongNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void namesGiveWay_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("200 characters") << repeatedTo("Premium long grain parboiled rice ", 200);
        QTest::newRow("one word of 80") << repeatedTo("Wholesale", 80);
        QTest::newRow("line breaks") << "Rice\nPremium 25 kg\r\nBag of the finest grade";
        QTest::newRow("emoji") << repeatedTo(
            QString::fromUtf8("Rice \xF0\x9F\x8D\x9A bag \xF0\x9F\x8C\xBE\xF0\x9F\x8C\xBE "), 120);
    }
    // The receipt on the 80 mm roll: long business, customer and product
    // names and amounts in the billions wrap within the roll's margins, and
    // every character and figure is printed whole.
    void receiptGivesWay_data()
    {
        namesGiveWay_data();
        QTest::newRow("short names") << QString("Rice");
    }
    void receiptGivesWay()
    {
        QFETCH(QString, name);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        TestEnv env;
        ReceiptContent receipt;
        receipt.businessName = name + " Stores";
        receipt.customerName = name;
        receipt.servedBy = repeatedTo("cashier.on.the.saturday.shift.", 60);
        // The second line takes the total close to the largest figure a sale may hold.
        receipt.items = {{name, "bag of 50 kg", 12, 999999999.99, 11999999999.88},
                         {"Salt", "cartons of 24", 999999.5, 987654.32, 999999.5 * 987654.32}};
        receipt.dateText = "05 Mar 2024, 14:07";
        receipt.saleId = "3f2a9c1d-7b6e-4c1a-9d2f-0a1b2c3d4e5f";
        receipt.total = receipt.items[0].amount + receipt.items[1].amount;
        receipt.amountPaid = 9876543210.55;
        receipt.balance = receipt.total - receipt.amountPaid;
        const QString path =
            PdfProbe::writeTemp(ReceiptService::instance().buildPdf(receipt), env.documentsPath(), "receipt.pdf");
        QVERIFY(PdfProbe::renderPage(path, 1, QDir(TestEnv::outputDir()).filePath("long_names_" + tag + "_receipt.png"),
                                     200));

        const QSizeF page = PdfProbe::pageSize(path);
        const QList<PdfProbe::Word> words = PdfProbe::words(path);
        QVERIFY(!words.isEmpty());
        // Glyph boxes may reach a hair past the text's advance.
        const double left = ReceiptService::kMargin - 1;
        const double right = page.width() - ReceiptService::kMargin + 1;
        for (const PdfProbe::Word& word : words) {
            QVERIFY2(word.box.left() >= left && word.box.right() <= right,
                     qPrintable(QStringLiteral("\"%1\" spans %2 … %3 of %4 … %5")
                                    .arg(word.text)
                                    .arg(word.box.left())
                                    .arg(word.box.right())
                                    .arg(left)
                                    .arg(right)));
        }

        // Nothing cut: each name reads back whole in the order it was drawn,
        // and each figure stays on one line.
        const QString drawn = unspaced(PdfProbe::drawnText(path));
        for (const QString& text : {receipt.businessName, receipt.customerName, receipt.servedBy}) {
            QVERIFY2(drawn.contains(printable(text)), qPrintable(text.left(40) + " not whole in: " + drawn));
        }
        QVERIFY2(drawn.count(printable(name)) >= 3, qPrintable("the product's name not whole in: " + drawn));
        const QStringList lines = PdfProbe::text(path).split('\n');
        QStringList figures{formatMoney(receipt.total), formatMoney(receipt.amountPaid), formatMoney(receipt.balance)};
        for (const ReceiptLineItem& item : receipt.items)
            figures << formatMoney(item.price) << formatMoney(item.amount)
                    << shortestPlain(item.qty) + ' ' + item.unitName;
        for (const QString& figure : figures) {
            const bool whole =
                std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(figure); });
            QVERIFY2(whole, qPrintable(figure + " broken in:\n" + lines.join('\n')));
        }
    }

    void namesGiveWay()
    {
        QFETCH(QString, name);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        TestEnv env;
        CounterShop shop;
        const QString supplier = shop.fx.addSupplier(name);
        const QString purchase = fixture::addPurchase({.supplier = supplier, .total = 1250, .paid = 250});
        fixture::addPurchaseLine({.purchase = purchase,
                                  .batch = shop.batchA,
                                  .product = shop.rice,
                                  .unit = shop.box,
                                  .qty = 48,
                                  .cost = 25});
        shop.sell({shop.fx.saleLine(shop.batchA, shop.box, 2, 30)}, shop.ama, 10);
        rename("products", shop.rice, name);
        rename("customers", shop.ama, name);

        CounterWindow w;
        w.window().resize(1366, 768);
        CounterWindow::settle();

        struct Place {
            const char* path;
            bool detail;  // a tile's detail sheet too
            QString tile; // the record of that tile (empty: the first)
        };
        for (const Place& place :
             {Place{"/customers", true, shop.ama}, Place{"/suppliers", true, supplier}, Place{"/products", false, {}},
              Place{"/purchases", true, purchase}, Place{"/sales", true, {}}}) {
            w.push(place.path);
            const QString shot = tag + QString::fromLatin1(place.path).replace('/', '_');
            w.screenshot("long_names_" + shot);
            QVERIFY2(pageFault(w).isEmpty(), qPrintable(QString(place.path) + ": " + pageFault(w)));
            if (place.detail) {
                QVERIFY2(openTile(w, place.tile), place.path);
                QTRY_VERIFY(topSheet(w)->content()->findChildren<QAbstractButton*>().size() > 0);
                CounterWindow::settle();
                w.screenshot("long_names_" + shot + "_detail");
                QVERIFY2(sheetFault(topSheet(w)).isEmpty(),
                         qPrintable(QString(place.path) + " detail: " + sheetFault(topSheet(w))));
                topSheet(w)->done();
                CounterWindow::settle();
            }
            w.router().back();
            CounterWindow::settle();
        }

        // The cart: the line's total and its remove button stay in view.
        w.push("/sales/new");
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QVERIFY(screen);
        new_sale::addItemButton(screen)->click();
        CounterWindow::settle();
        QVERIFY(w.top());
        w.top()->done();
        CounterWindow::settle();
        screen->model().addLine(shop.fx.saleLine(shop.batchA, shop.box, 1, 30));
        CounterWindow::settle();
        QCOMPARE(new_sale::cartCards(screen).size(), 1);
        w.screenshot("long_names_" + tag + "_cart");
        QVERIFY2(pageFault(w).isEmpty(), qPrintable("cart: " + pageFault(w)));
        auto* lineTotal = screen->findChild<QLabel*>("cartLineTotal");
        auto* remove = screen->findChild<QAbstractButton*>("removeLine");
        QVERIFY(lineTotal && remove);
        QWidget* viewport = nullptr;
        for (QWidget* up = remove; up && !viewport; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(up))
                viewport = area->viewport();
        }
        QVERIFY(viewport);
        QVERIFY(acrossInside(lineTotal, viewport));
        QVERIFY(acrossInside(remove, viewport));
        w.router().back();
        CounterWindow::settle();

        // The report's top-five cards: each card holds its name on at most
        // two lines, and no two cards overlap.
        w.push("/reports/sales");
        CounterWindow::settle();
        QTRY_VERIFY(!w.router().currentPage()->findChildren<QWidget*>("TopCard").isEmpty());
        CounterWindow::settle();
        w.screenshot("long_names_" + tag + "_report");
        const QList<QWidget*> cards = w.router().currentPage()->findChildren<QWidget*>("TopCard");
        for (qsizetype i = 0; i < cards.size(); ++i) {
            for (qsizetype j = i + 1; j < cards.size(); ++j) {
                if (!cards[i]->isVisible() || !cards[j]->isVisible())
                    continue;
                const QRect a(cards[i]->mapTo(&w.window(), QPoint(0, 0)), cards[i]->size());
                const QRect b(cards[j]->mapTo(&w.window(), QPoint(0, 0)), cards[j]->size());
                QVERIFY2(!a.intersects(b), "two top-five cards overlap");
            }
        }
    }
};

QTEST_MAIN(TestLongNames)
#include "tst_long_names.moc"
