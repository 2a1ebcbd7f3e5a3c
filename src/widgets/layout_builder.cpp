/*
 * Builds box layouts from an initializer list of Items in one call. Each row or column is created
 * with or without an owner, gets the Box's margins and spacing only where they are set, then each
 * Item appends itself to the layout in list order. Cards are plain frames marked with a property
 * the theme styles.
 */
#include "widgets/layout_builder.h"

#include <QFrame>
#include <QWidget>

namespace twl::layout {

namespace {

// Unset margins or spacing are left alone, so the layout keeps Qt's defaults.
template <typename Layout>
Layout* built(Layout* layout, const Box& box, std::initializer_list<Item> items)
{
    if (box.margins)
        layout->setContentsMargins(*box.margins);
    if (box.spacing)
        layout->setSpacing(*box.spacing);
    add(layout, items);
    return layout;
}

} // namespace

void Item::addTo(QBoxLayout* box) const
{
    switch (kind_) {
    case Kind::widget: box->addWidget(widget_, stretch_, alignment_); break;
    case Kind::layout: box->addLayout(layout_, stretch_); break;
    case Kind::stretch: box->addStretch(stretch_); break;
    // A gap stores its pixel count in `stretch_`, since the field is shared by every kind.
    case Kind::gap: box->addSpacing(stretch_); break;
    }
}

QVBoxLayout* column(QWidget* owner, const Box& box, std::initializer_list<Item> items)
{
    return built(new QVBoxLayout(owner), box, items);
}

QHBoxLayout* row(QWidget* owner, const Box& box, std::initializer_list<Item> items)
{
    return built(new QHBoxLayout(owner), box, items);
}

QVBoxLayout* column(const Box& box, std::initializer_list<Item> items)
{
    return built(new QVBoxLayout, box, items);
}

QHBoxLayout* row(const Box& box, std::initializer_list<Item> items)
{
    return built(new QHBoxLayout, box, items);
}

void add(QBoxLayout* layout, std::initializer_list<Item> items)
{
    for (const Item& item : items)
        item.addTo(layout);
}

void asCard(QFrame* frame)
{
    // The look comes from the style matching this dynamic property; the frame itself is unchanged.
    frame->setProperty("card", true);
}

QFrame* card(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    asCard(frame);
    return frame;
}

} // namespace twl::layout
