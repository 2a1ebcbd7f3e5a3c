#pragma once

// The counter's add-item sheet as a test drives it: its widgets found by the
// object names the sheet gives them.

#include "screens/sales/new_sale_logic.h"
#include "support/counter_window.h"
#include "support/list_helpers.h"
#include "widgets/amount_field.h"
#include "widgets/form.h"
#include "widgets/search_field.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace twl::testing::add_item {

// The sheet's content when the add-item sheet is on top, else null.
inline QWidget* sheet(CounterWindow& w)
{
    Overlay* top = w.top();
    return top ? top->findChild<QWidget*>(QStringLiteral("AddItemSheet")) : nullptr;
}

inline RecordListView* batchList(QWidget* sheet)
{
    return sheet->findChild<RecordListView*>(QStringLiteral("batchList"));
}
inline SearchField* searchField(QWidget* sheet)
{
    return sheet->findChild<SearchField*>(QStringLiteral("batchSearch"));
}
inline AmountField* qtyField(QWidget* sheet)
{
    return sheet->findChild<AmountField*>(QStringLiteral("itemQty"));
}
inline AmountField* priceField(QWidget* sheet)
{
    return sheet->findChild<AmountField*>(QStringLiteral("itemPrice"));
}
inline QPushButton* addButton(QWidget* sheet)
{
    return sheet->findChild<QPushButton*>(QStringLiteral("addToCart"));
}
inline QString error(QWidget* sheet)
{
    auto* box = sheet->findChild<FormErrorBox*>();
    return box ? box->error() : QString();
}
inline bool showsPriceWarning(QWidget* sheet)
{
    auto* warning = sheet->findChild<QLabel*>(QStringLiteral("priceWarning"));
    return warning && warning->isVisibleTo(sheet);
}

// The tag of each batch shown, in order.
inline QStringList tags(QWidget* sheet)
{
    RecordListView* list = batchList(sheet);
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out.append(sales::batchTag(list->rowAt(i).real("current_qty_base_unit"), i));
    return out;
}

// Chooses a batch with a click on its tile, a unit with a click on its chip.
inline bool chooseBatch(QWidget* sheet, const QString& batchId)
{
    RecordListView* list = batchList(sheet);
    const bool clicked = clickTile(list, tileWith(list, QStringLiteral("id"), batchId));
    CounterWindow::settle();
    return clicked;
}
inline bool chooseUnit(QWidget* sheet, const QString& unitId)
{
    for (QWidget* chip : sheet->findChildren<QWidget*>()) {
        if (chip->property("unitId").toString() == unitId && chip->isVisibleTo(sheet)) {
            QTest::mouseClick(chip, Qt::LeftButton);
            CounterWindow::settle();
            return true;
        }
    }
    return false;
}

} // namespace twl::testing::add_item
