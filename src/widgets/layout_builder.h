#pragma once

// Rows, columns and cards built in one statement each, in place of a box
// layout made, set up and filled a line at a time:
//
//   layout::column(card, {.margins = layout::page(12, 8), .spacing = space::medium},
//                  {title, layout::row({}, {name, layout::stretch(), {total, 0, Qt::AlignTop}}), note});
//
// A row or column given an owner is that widget's layout; one given none goes
// inside another. Margins and spacing left unset keep Qt's own (a nested
// layout's spacing follows the layout it is in), so moving a hand-built layout
// to the builder changes nothing on the screen. The numbers come from the
// theme's spacing (`widgets/theme/spacing.h`).

#include "widgets/theme/spacing.h"

#include <QBoxLayout>
#include <QMargins>

#include <initializer_list>
#include <optional>

class QFrame;
class QLayout;
class QWidget;

namespace twl::layout {

// The margins around a row's or column's items and the spacing between them.
struct Box {
    std::optional<QMargins> margins = std::nullopt;
    std::optional<int> spacing = std::nullopt;
};

// Edge to edge: no margins.
inline constexpr QMargins flush{0, 0, 0, 0};
// A page's content: the page's sides, and `top` and `bottom`.
constexpr QMargins page(int top, int bottom)
{
    return {space::side, top, space::side, bottom};
}
// The content of a sheet under its handle.
inline constexpr QMargins sheet{20, 4, 20, 20};

// One item of a row or column: a widget (with its stretch and alignment), a
// layout (with its stretch), a stretch or a fixed gap.
class Item {
public:
    Item(QWidget* widget, int stretch = 0, Qt::Alignment alignment = {})
        : widget_(widget), stretch_(stretch), alignment_(alignment)
    {}
    Item(QLayout* layout, int stretch = 0) : kind_(Kind::layout), layout_(layout), stretch_(stretch) {}

    // A stretch of `factor`.
    static Item stretchOf(int factor) { return Item(Kind::stretch, factor); }
    // A fixed gap of `pixels`.
    static Item gapOf(int pixels) { return Item(Kind::gap, pixels); }

    void addTo(QBoxLayout* box) const;

private:
    enum class Kind { widget, layout, stretch, gap };
    Item(Kind kind, int amount) : kind_(kind), stretch_(amount) {}

    Kind kind_ = Kind::widget;
    QWidget* widget_ = nullptr;
    QLayout* layout_ = nullptr;
    int stretch_ = 0;
    Qt::Alignment alignment_;
};

inline Item stretch(int factor = 1)
{
    return Item::stretchOf(factor);
}
inline Item gap(int pixels)
{
    return Item::gapOf(pixels);
}

// `owner`'s layout, a column (top to bottom) or a row (left to right).
QVBoxLayout* column(QWidget* owner, const Box& box, std::initializer_list<Item> items);
QHBoxLayout* row(QWidget* owner, const Box& box, std::initializer_list<Item> items);
// A column or row that goes inside another layout.
QVBoxLayout* column(const Box& box, std::initializer_list<Item> items);
QHBoxLayout* row(const Box& box, std::initializer_list<Item> items);
// Adds `items` to the end of a layout made elsewhere.
void add(QBoxLayout* layout, std::initializer_list<Item> items);

// Gives `frame` the theme's card look (surface fill, border, rounded corners).
void asCard(QFrame* frame);
// A new card; lay it out with `column` or `row`.
QFrame* card(QWidget* parent = nullptr);

} // namespace twl::layout
