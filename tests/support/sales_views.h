#pragma once

// The sales history and a sale's detail sheet as a test drives them: their
// widgets found by the object names the screens give them.

#include "widgets/async_view.h"
#include "widgets/record_list_view.h"

#include <QLabel>
#include <QLayout>
#include <QList>
#include <QPair>
#include <QPushButton>
#include <QWidget>

namespace twl::testing::sales_views {

// The history's list of sales: the windows read so far of those passing the
// filter; its loading, error and empty states; the summary card.
inline RecordListView* list(const QWidget* screen)
{
    return screen->findChild<RecordListView*>(QStringLiteral("salesList"));
}
inline AsyncView* listView(const QWidget* screen)
{
    return screen->findChild<AsyncView*>();
}
inline QWidget* summary(const QWidget* screen)
{
    return screen->findChild<QWidget*>(QStringLiteral("salesSummary"));
}

// The detail sheet's lines, its actions (null for the roles without them)
// and the label and value of each row of its totals, top to bottom.
inline int lineCount(const QWidget* detail)
{
    const auto* lines = detail->findChild<QWidget*>(QStringLiteral("saleDetailLines"));
    return int(lines->findChildren<QWidget*>(QStringLiteral("saleItemRow"), Qt::FindDirectChildrenOnly).size());
}
inline QPushButton* editButton(const QWidget* detail)
{
    return detail->findChild<QPushButton*>(QStringLiteral("editSale"));
}
inline QPushButton* voidButton(const QWidget* detail)
{
    return detail->findChild<QPushButton*>(QStringLiteral("voidSale"));
}
inline QList<QPair<QString, QString>> totals(const QWidget* detail)
{
    QList<QPair<QString, QString>> out;
    QLayout* rows = detail->findChild<QWidget*>(QStringLiteral("saleDetailTotals"))->layout();
    for (int i = 0; i < rows->count(); ++i) {
        QLayout* row = rows->itemAt(i)->layout(); // the divider is a widget
        if (!row)
            continue;
        const auto* caption = qobject_cast<QLabel*>(row->itemAt(0)->widget());
        const auto* figure = qobject_cast<QLabel*>(row->itemAt(row->count() - 1)->widget());
        out.append(qMakePair(caption->text(), figure->text()));
    }
    return out;
}

} // namespace twl::testing::sales_views
