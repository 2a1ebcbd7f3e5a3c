/*
 * Builds a line edit with a leading search icon and a trailing clear action. Every text change,
 * whether typed or from the clear action, shows the clear action only while text is present and
 * passes the text on as `searchChanged`.
 */
#include "widgets/search_field.h"

#include "widgets/theme/app_theme.h"
#include "widgets/icons.h"

#include <QAction>

namespace twl {

SearchField::SearchField(const QString& hint, QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("SearchField"));
    setPlaceholderText(hint);
    addAction(icons::icon(icons::search, AppTheme::textSecondary, 18), QLineEdit::LeadingPosition);
    clear_ = addAction(icons::icon(icons::close, AppTheme::textSecondary, 16), QLineEdit::TrailingPosition);
    clear_->setToolTip(QStringLiteral("Clear"));
    clear_->setVisible(false);
    connect(clear_, &QAction::triggered, this, [this] { clear(); });
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        clear_->setVisible(!text.isEmpty());
        Q_EMIT searchChanged(text);
    });
}

} // namespace twl
