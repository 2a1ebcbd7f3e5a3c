/*
 * Shows the widget made by `build` when `allows` accepts the role against the allowed list;
 * otherwise shows a centred refusal with a lock icon, `refusalText()` and a Back button. The
 * button stays hidden until `setBackAction` is given an action.
 */
#include "widgets/role_gate.h"

#include "widgets/router/app_router.h"
#include "widgets/theme/app_theme.h"
#include "widgets/icons.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace twl {

RoleGate::RoleGate(const QString& role, const QStringList& allowed, Builder build, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RoleGate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A null builder also gives the refusal.
    if (allows(role, allowed) && build) {
        content_ = build();
        layout->addWidget(content_);
        return;
    }
    // The margins and spacing apply only to the refusal.
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);
    layout->addStretch(1);
    layout->addWidget(icons::label(icons::lock, AppTheme::textMuted, 48, this), 0, Qt::AlignHCenter);
    auto* text = new QLabel(refusalText(), this);
    text->setObjectName(QStringLiteral("RoleGateRefusal"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setProperty("secondary", true);
    layout->addWidget(text);
    auto* back = new QPushButton(QStringLiteral("Back"), this);
    back->setProperty("kind", QStringLiteral("outlined"));
    back->setProperty(AppRouter::kBackControl, true);
    back->hide();
    back_ = back;
    layout->addWidget(back, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void RoleGate::setBackAction(std::function<void()> back)
{
    // `back_` is null when the content was built, so the call then does nothing.
    auto* button = qobject_cast<QPushButton*>(back_);
    if (!button)
        return;
    // Earlier handlers are dropped so repeated calls do not stack.
    disconnect(button, &QPushButton::clicked, nullptr, nullptr);
    connect(button, &QPushButton::clicked, this, [back] {
        if (back)
            back();
    });
    // An empty function hides the button.
    button->setVisible(static_cast<bool>(back));
}

} // namespace twl
