/*
 * Builds the page shown for a path that no route matches. A title bar's leading button steps the
 * router back. Below it, a centred column holds a muted info icon, the message naming the path and
 * an outlined button that routes to "/".
 */
#include "app/not_found_page.h"

#include "widgets/router/app_router.h"
#include "widgets/theme/app_theme.h"
#include "widgets/icons.h"
#include "widgets/title_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace twl {

QString NotFoundPage::message(const QString& path)
{
    // Static, so the text rests only on the path: "/nope" gives There is no page at "/nope".
    return QStringLiteral("There is no page at \"%1\".").arg(path);
}

NotFoundPage::NotFoundPage(const QString& path, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("NotFoundPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new TitleBar(QStringLiteral("Page not found"), this);
    bar->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    layout->addWidget(bar);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 24, 24, 24);
    body->setSpacing(14);
    // The stretches on both sides of the column keep it vertically centred in the space under the
    // title bar.
    body->addStretch(1);
    body->addWidget(icons::label(icons::infoOutline, AppTheme::textMuted, 48, this), 0, Qt::AlignHCenter);
    auto* text = new QLabel(message(path), this);
    text->setObjectName(QStringLiteral("NotFoundMessage"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setProperty("secondary", true);
    body->addWidget(text);
    auto* home = new QPushButton(QStringLiteral("Go to home"), this);
    home->setProperty("kind", QStringLiteral("outlined"));
    connect(home, &QPushButton::clicked, this, [] { AppRouter::current().go(QStringLiteral("/")); });
    body->addWidget(home, 0, Qt::AlignHCenter);
    body->addStretch(1);
    layout->addLayout(body, 1);
}

} // namespace twl
