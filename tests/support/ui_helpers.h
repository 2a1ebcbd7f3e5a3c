#pragma once

#include <QAbstractButton>
#include <QWidget>

namespace twl::testing {

// The visible button under `root` whose text (or tooltip) is `text`, or null.
inline QAbstractButton* findButton(const QWidget* root, const QString& text)
{
    for (auto* button : root->findChildren<QAbstractButton*>()) {
        if ((button->text() == text || button->toolTip() == text) && button->isVisibleTo(root->window()))
            return button;
    }
    return nullptr;
}

} // namespace twl::testing
