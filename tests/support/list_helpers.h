#pragma once

// Reading and clicking the painted tiles of a RecordListView the way a user
// would: through the view's geometry (visualRect and the tile's parts).

#include "support/provider_wait.h"
#include "widgets/list_page.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>

namespace twl::testing {

// The text `name` of every tile passing the filter, top to bottom.
inline QStringList tileTexts(const RecordListView* view, const QString& name)
{
    QStringList out;
    for (int i = 0; i < view->count(); ++i)
        out << view->tileText(view->visibleIndex(i), name);
    return out;
}

// The first shown tile whose text `name` is `value` (invalid when none).
inline QModelIndex tileWith(const RecordListView* view, const QString& name, const QString& value)
{
    for (int i = 0; i < view->count(); ++i) {
        const QModelIndex index = view->visibleIndex(i);
        if (view->tileText(index, name) == value)
            return index;
    }
    return {};
}

inline void settleList()
{
    settleProviders();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Clicks the tile of `index` away from its parts (near its left edge).
inline bool clickTile(RecordListView* view, const QModelIndex& index)
{
    if (!index.isValid() || !view->tileDelegate())
        return false;
    view->scrollTo(index);
    settleList();
    const QRect tile = view->tileDelegate()->tileRect(view->visualRect(index), index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(tile.left() + 6, tile.center().y()));
    settleList();
    return true;
}

// Clicks the part `part` of the tile of `index`; false when it has none.
inline bool clickTilePart(RecordListView* view, const QModelIndex& index, const QString& part)
{
    if (!index.isValid())
        return false;
    view->scrollTo(index);
    settleList();
    const QRect rect = view->partRect(index, part);
    if (rect.isEmpty())
        return false;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    settleList();
    return true;
}

} // namespace twl::testing
