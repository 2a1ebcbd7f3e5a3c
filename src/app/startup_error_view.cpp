#include "app/startup_error_view.h"

#include "widgets/icons.h"
#include "widgets/theme/app_theme.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace twl {

namespace {

// Every paragraph is plain text, so a path or error message with markup characters shows as
// written. It wraps within the card's width and can be selected with the mouse to copy.
QLabel* paragraph(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

StartupErrorView::StartupErrorView(Content content, std::function<void()> onAction, QWidget* parent)
    : QWidget(parent), content_(std::move(content))
{
    setObjectName(QStringLiteral("StartupErrorView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("card"));
    card->setFixedWidth(580); // wrapped lines take their height from a known width
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(14);
    layout->addWidget(icons::label(icons::infoOutline, AppTheme::negative, 44, card), 0, Qt::AlignHCenter);

    auto* title = paragraph(content_.title, QStringLiteral("StartupErrorTitle"), card);
    title->setProperty("title", true);
    title->setAlignment(Qt::AlignHCenter);
    QFont font = title->font();
    // The title's point size is 1.4 times the label's own: 10 pt becomes 14 pt.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    title->setFont(font);
    layout->addWidget(title);

    layout->addWidget(paragraph(content_.happened, QStringLiteral("StartupErrorHappened"), card));
    auto* todo = paragraph(content_.todo, QStringLiteral("StartupErrorTodo"), card);
    todo->setProperty("secondary", true);
    layout->addWidget(todo);
    auto* path = paragraph(QStringLiteral("Data file: ") + QDir::toNativeSeparators(content_.path),
                           QStringLiteral("StartupErrorPath"), card);
    path->setProperty("muted", true);
    layout->addWidget(path);

    auto* button = new QPushButton(content_.action, card);
    button->setObjectName(QStringLiteral("StartupErrorAction"));
    button->setDefault(true);
    // The action is moved into the slot and checked there, so an empty std::function leaves the
    // button doing nothing.
    connect(button, &QPushButton::clicked, this, [onAction = std::move(onAction)] {
        if (onAction)
            onAction();
    });
    layout->addWidget(button, 0, Qt::AlignHCenter);

    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    // Focus goes to the one button, so the keyboard reaches the way on without a click.
    button->setFocus();
}

} // namespace twl
