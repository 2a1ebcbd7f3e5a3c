/*
 * Tests the layout builder helpers: layout::row and layout::column take an options struct
 * (margins, spacing) and a list of items, which may be widgets or layouts with a stretch and
 * alignment, gaps or stretches. Unset options must match what Qt gives hand-made layouts, both
 * top-level and nested. Further checks cover item order, layout::add appending, and layout::card.
 */
#include "widgets/layout_builder.h"

#include <QFrame>
#include <QLabel>
#include <QSpacerItem>
#include <QTest>
#include <QWidget>

using namespace twl;

class TestLayoutBuilder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What is left unset stays as a hand-made layout has it: a screen moved
    // to the builder keeps its look.
    void unsetKeepsQtDefaults()
    {
        QWidget plain;
        auto* byHand = new QVBoxLayout(&plain);
        auto* nestedByHand = new QHBoxLayout;
        byHand->addLayout(nestedByHand);

        QWidget built;
        // The nested row has no parent widget. The column is given &built, so it becomes that
        // widget's layout, as the next check confirms.
        QHBoxLayout* nested = layout::row({}, {});
        QVBoxLayout* column = layout::column(&built, {}, {nested});
        QCOMPARE(built.layout(), column);
        QCOMPARE(column->contentsMargins(), byHand->contentsMargins());
        QCOMPARE(column->spacing(), byHand->spacing());
        QCOMPARE(nested->spacing(), nestedByHand->spacing());
        QCOMPARE(nested->contentsMargins(), nestedByHand->contentsMargins());
    }

    void itemsInOrderWithTheirStretchAndAlignment()
    {
        QWidget owner;
        auto* first = new QLabel(QStringLiteral("first"));
        auto* second = new QLabel(QStringLiteral("second"));
        QVBoxLayout* inner = layout::column({.spacing = space::tight}, {});
        QHBoxLayout* row = layout::row(&owner, {.margins = layout::page(4, 16), .spacing = space::medium},
                                       {{first, 1, Qt::AlignTop}, layout::gap(7), {inner, 2}, layout::stretch(3)});
        layout::add(row, {second});

        // layout::page(4, 16) uses space::side for both sides, 4 for the top and 16 for the
        // bottom.
        QCOMPARE(row->contentsMargins(), QMargins(space::side, 4, space::side, 16));
        QCOMPARE(row->spacing(), space::medium);
        QCOMPARE(inner->spacing(), space::tight);
        // The five items are the first label, the 7 px gap, the inner column, the stretch of 3,
        // and the label appended by layout::add.
        QCOMPARE(row->count(), 5);
        QCOMPARE(row->itemAt(0)->widget(), first);
        QCOMPARE(row->stretch(0), 1);
        QCOMPARE(row->itemAt(0)->alignment(), Qt::AlignTop);
        // The label is reparented to owner because row was installed as owner's layout.
        QCOMPARE(first->parentWidget(), &owner);
        QVERIFY(row->itemAt(1)->spacerItem());
        QCOMPARE(row->itemAt(1)->sizeHint().width(), 7);
        QCOMPARE(row->itemAt(2)->layout(), inner);
        QCOMPARE(row->stretch(2), 2);
        QVERIFY(row->itemAt(3)->spacerItem());
        QCOMPARE(row->stretch(3), 3);
        QCOMPARE(row->itemAt(4)->widget(), second);
    }

    void cardHasTheCardLook()
    {
        QWidget parent;
        QFrame* card = layout::card(&parent);
        QCOMPARE(card->parentWidget(), &parent);
        // The card look is tied to the boolean "card" property on the frame.
        QCOMPARE(card->property("card").toBool(), true);
    }
};

QTEST_MAIN(TestLayoutBuilder)
#include "tst_layout_builder.moc"
