#include "screens/landing/landing_screen.h"

#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "widgets/router/app_router.h"
#include "widgets/theme/app_theme.h"
#include "widgets/pill.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace twl {

namespace {

constexpr int kContentWidth = 960;

void goToLogin()
{
    AppRouter::current().go(QStringLiteral("/login"));
}

QPushButton* loginButton(const QString& text, const QString& kind, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    if (!kind.isEmpty())
        button->setProperty("kind", kind);
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QPushButton::clicked, button, [] { goToLogin(); });
    return button;
}

// A label in `font`, coloured by `tone` (a tone of the theme's style sheet;
// empty: the text colour).
QLabel* text(const QString& value, const QFont& font, const char* tone, QWidget* parent,
             Qt::Alignment align = Qt::AlignLeft)
{
    auto* label = new QLabel(value, parent);
    label->setFont(font);
    if (*tone)
        label->setProperty("tone", QString::fromLatin1(tone));
    // The theme's style sheet names the text family for every widget, so the
    // face is named too.
    if (font.family() == AppTheme::titleFamily())
        label->setProperty("face", QStringLiteral("title"));
    else if (font.family() == AppTheme::figureFamily())
        label->setProperty("face", QStringLiteral("figure"));
    label->setAlignment(align);
    label->setWordWrap(true);
    return label;
}

QLabel* sectionHeading(const QString& value, QWidget* parent)
{
    QFont font = AppTheme::textFont(12, 700);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    return text(value, font, "accent", parent);
}

QLabel* sectionTitle(const QString& value, QWidget* parent)
{
    return text(value, AppTheme::titleFont(34, 700), "", parent);
}

// A band of the page whose content keeps to a readable width, centred.
QVBoxLayout* band(QWidget* section, int vertical)
{
    auto* outer = new QHBoxLayout(section);
    outer->setContentsMargins(32, vertical, 32, vertical);
    auto* inner = new QWidget(section);
    inner->setMaximumWidth(kContentWidth);
    inner->setAttribute(Qt::WA_TranslucentBackground);
    outer->addWidget(inner);
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    return layout;
}

// A section with a soft gold glow spreading from its top centre.
class GlowSection : public QWidget {
public:
    GlowSection(int alpha, QWidget* parent) : QWidget(parent), alpha_(alpha) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QRadialGradient glow(QPointF(width() / 2.0, 0), std::max(width(), height()) * 0.6);
        QColor gold = AppTheme::primary;
        gold.setAlpha(alpha_);
        glow.setColorAt(0, gold);
        gold.setAlpha(0);
        glow.setColorAt(1, gold);
        painter.fillRect(rect(), glow);
    }

private:
    int alpha_;
};

class HeroSection : public GlowSection {
public:
    explicit HeroSection(QWidget* parent) : GlowSection(46, parent)
    {
        setObjectName(QStringLiteral("HeroSection"));
        QVBoxLayout* layout = band(this, 72);
        layout->setSpacing(18);
        layout->addWidget(new Pill(QStringLiteral("★ Built for Sierra Leone Businesses"), AppTheme::primary, this), 0,
                          Qt::AlignHCenter);
        layout->addWidget(
            text(QStringLiteral("Run Your Business"), AppTheme::titleFont(54, 700), "", this, Qt::AlignHCenter));
        layout->addWidget(
            text(QStringLiteral("Smarter, Anywhere."), AppTheme::titleFont(54, 700), "accent", this, Qt::AlignHCenter));
        auto* line = text(QStringLiteral("Complete control of sales, inventory, purchases and profits — online and "
                                         "fully offline. No internet? No problem."),
                          AppTheme::textFont(17), "secondary", this, Qt::AlignHCenter);
        layout->addWidget(line);
    }
};

struct Stat {
    const char* value;
    const char* label;
};

class StatsBar : public QFrame {
public:
    explicit StatsBar(QWidget* parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("StatsBar"));
        static const Stat stats[] = {{"100%", "Works Offline"}, {"3", "User Roles"}, {"∞", "Sales Records"}};
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(32, 28, 32, 28);
        for (const Stat& stat : stats) {
            auto* cell = new QWidget(this);
            auto* column = new QVBoxLayout(cell);
            column->setSpacing(4);
            column->addWidget(
                text(QString::fromUtf8(stat.value), AppTheme::figureFont(30, 500), "accent", cell, Qt::AlignHCenter));
            column->addWidget(
                text(QString::fromUtf8(stat.label), AppTheme::textFont(13), "secondary", cell, Qt::AlignHCenter));
            row->addWidget(cell, 1);
        }
    }
};

struct Feature {
    const char* symbol;
    const char* title;
    const char* text;
};

class FeaturesSection : public QWidget {
public:
    explicit FeaturesSection(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("FeaturesSection"));
        layout_ = band(this, 64);
        layout_->addWidget(sectionHeading(QStringLiteral("EVERYTHING YOU NEED"), this));
        layout_->addWidget(sectionTitle(QStringLiteral("Built for real\nSierra Leone businesses"), this));
        layout_->addSpacing(12);
    }

    // The cards under the title (the page builds them as a step of their
    // own: on most windows they start below the first view).
    void addCards()
    {
        static const Feature features[] = {
            {"📊", "Offline First", "Record sales without internet. Syncs automatically when connected."},
            {"📦", "Multi-Unit Products", "Sell by Length, Ton, Bag or Cup. Automatic unit conversion."},
            {"💸", "P&L Per Batch", "See live profit/loss as you negotiate selling prices."},
            {"👥", "Customer Credit", "Track debts, partial payments and outstanding balances."},
            {"🏢", "Multi-Business", "Manage multiple branches under one account."},
            {"🔒", "Role-Based Access", "Account, Admin and Sales roles with separate permissions."},
        };
        auto* grid = new QGridLayout;
        grid->setSpacing(16);
        int index = 0;
        for (const Feature& feature : features) {
            auto* card = new QFrame(this);
            card->setProperty("card", true);
            card->setObjectName(QStringLiteral("FeatureCard"));
            auto* column = new QVBoxLayout(card);
            column->setContentsMargins(20, 20, 20, 20);
            column->setSpacing(8);
            // The pictograph in the theme's one-colour symbol face (the
            // system's colour emoji font is slow to load).
            QLabel* symbol = text(QString::fromUtf8(feature.symbol), AppTheme::textFont(26), "", card);
            symbol->setProperty("face", QStringLiteral("symbol"));
            column->addWidget(symbol);
            column->addWidget(text(QString::fromUtf8(feature.title), AppTheme::textFont(16, 700), "", card));
            column->addWidget(text(QString::fromUtf8(feature.text), AppTheme::textFont(14), "secondary", card));
            column->addStretch(1);
            grid->addWidget(card, index / 2, index % 2);
            ++index;
        }
        layout_->addLayout(grid);
    }

private:
    QVBoxLayout* layout_;
};

struct Step {
    const char* number;
    const char* title;
    const char* text;
};

class HowItWorksSection : public QWidget {
public:
    explicit HowItWorksSection(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("HowItWorksSection"));
        static const Step steps[] = {
            {"01", "Download & install the app",
             "Install TWL on Android or Windows. Works on all devices your team uses."},
            {"02", "Activate the app", "Sign in on first launch. App downloads your data and works offline."},
            {"03", "Start managing your business",
             "Add products, create staff accounts and record sales — even offline. Data syncs when connected."},
        };
        QVBoxLayout* layout = band(this, 64);
        layout->addWidget(sectionHeading(QStringLiteral("GETTING STARTED"), this));
        layout->addWidget(sectionTitle(QStringLiteral("Up and running\nin minutes"), this));
        layout->addSpacing(12);
        const int count = static_cast<int>(std::size(steps));
        for (int i = 0; i < count; ++i) {
            layout->addWidget(stepRow(steps[i]));
            if (i + 1 < count) {
                auto* rule = new QFrame(this);
                rule->setProperty("divider", true);
                rule->setObjectName(QStringLiteral("StepRule"));
                layout->addWidget(rule);
            }
        }
    }

private:
    QWidget* stepRow(const Step& step)
    {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("Step"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 10, 0, 10);
        layout->setSpacing(18);
        auto* number =
            text(QString::fromUtf8(step.number), AppTheme::figureFont(15, 500), "accent", row, Qt::AlignCenter);
        number->setFixedSize(44, 44);
        number->setObjectName(QStringLiteral("StepNumber"));
        layout->addWidget(number, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        column->addWidget(text(QString::fromUtf8(step.title), AppTheme::textFont(16, 700), "", row));
        column->addWidget(text(QString::fromUtf8(step.text), AppTheme::textFont(14), "secondary", row));
        layout->addLayout(column, 1);
        return row;
    }
};

class CtaSection : public GlowSection {
public:
    explicit CtaSection(QWidget* parent) : GlowSection(26, parent)
    {
        setObjectName(QStringLiteral("CtaSection"));
        QVBoxLayout* layout = band(this, 72);
        layout->setSpacing(16);
        layout->addWidget(text(QStringLiteral("Ready to take control\nof your business?"), AppTheme::titleFont(36, 700),
                               "", this, Qt::AlignHCenter));
        layout->addWidget(text(QStringLiteral("Join businesses across Sierra Leone using TWL."), AppTheme::textFont(16),
                               "secondary", this, Qt::AlignHCenter));
        auto* button = loginButton(QStringLiteral("Get Started Free"), QString(), this);
        button->setMinimumWidth(220);
        layout->addSpacing(6);
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
};

class Footer : public QFrame {
public:
    explicit Footer(QWidget* parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("Footer"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(32, 36, 32, 36);
        layout->setSpacing(8);
        layout->addWidget(text(QStringLiteral("TWL"), AppTheme::titleFont(26, 700), "accent", this, Qt::AlignHCenter));
        layout->addWidget(text(QStringLiteral("Tarnwell — Built for Sierra Leone"), AppTheme::textFont(14), "secondary",
                               this, Qt::AlignHCenter));
        rights_ = text(QString(), AppTheme::textFont(12), "muted", this, Qt::AlignHCenter);
        rights_->setObjectName(QStringLiteral("FooterRights"));
        rights_->setWordWrap(false);
        layout->addWidget(rights_);
        updateYear();
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        updateYear();
        QFrame::showEvent(event);
    }

private:
    void updateYear() { rights_->setText(LandingScreen::rightsNotice(AppServices::clock().now().date().year())); }

    QLabel* rights_;
};

QWidget* topBar(QWidget* parent)
{
    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("LandingTopBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(32, 10, 32, 10);
    row->setSpacing(10);
    row->addWidget(
        text(QStringLiteral("TWL"), AppTheme::titleFont(24, 700), "accent", bar, Qt::AlignLeft | Qt::AlignVCenter));
    row->addStretch(1);
    row->addWidget(loginButton(QStringLiteral("Sign In"), QStringLiteral("text"), bar));
    row->addWidget(loginButton(QStringLiteral("Get Started"), QString(), bar));
    return bar;
}

} // namespace

// The scrolled page, built section by section: those that would be in view
// as soon as the page has its size in the window, before it is first
// painted, and the rest one per turn of the event loop after that paint. The
// first frame lays out and shapes only the text it shows, at the width it
// shows it.
class LandingScreen::Page : public QWidget {
public:
    Page()
    {
        setObjectName(QStringLiteral("LandingPage"));
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(0);
        column_->addStretch(1);
    }

    void finishBuilding()
    {
        while (buildNext()) {}
        if (isVisible())
            takeHeight();
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        fillView();
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        fillView();
    }

    void paintEvent(QPaintEvent*) override
    {
        if (!laterScheduled_ && next_ < kSteps.size()) {
            laterScheduled_ = true;
            QTimer::singleShot(0, this, [this] { buildLater(); });
        }
    }

private:
    // The steps of the page, in its order: each builds a section and
    // returns it, or completes the last one built (`last`).
    using Step = QWidget* (*)(QWidget* page, QWidget* last);
    static constexpr std::array<Step, 7> kSteps = {
        [](QWidget* page, QWidget*) -> QWidget* { return new HeroSection(page); },
        [](QWidget* page, QWidget*) -> QWidget* { return new StatsBar(page); },
        [](QWidget* page, QWidget*) -> QWidget* { return new FeaturesSection(page); },
        [](QWidget*, QWidget* last) -> QWidget* {
            static_cast<FeaturesSection*>(last)->addCards();
            return last;
        },
        [](QWidget* page, QWidget*) -> QWidget* { return new HowItWorksSection(page); },
        [](QWidget* page, QWidget*) -> QWidget* { return new CtaSection(page); },
        [](QWidget* page, QWidget*) -> QWidget* { return new Footer(page); },
    };

    // Takes the next step (a new section goes before the closing stretch);
    // false when all are taken.
    bool buildNext()
    {
        if (next_ >= kSteps.size())
            return false;
        QWidget* section = kSteps[next_++](this, last_);
        if (section != last_) {
            column_->insertWidget(column_->count() - 1, section);
            last_ = section;
            // (The layout would show it only on the next turn of the event
            // loop.)
            if (isVisible())
                section->show();
        }
        return true;
    }

    // Builds sections until they reach the bottom of the view, and takes the
    // height they need at once (as the scroll area would on its next turn),
    // so that the frame painted next shows them laid out as they stay.
    void fillView()
    {
        const QWidget* viewport = parentWidget();
        if (filling_ || next_ >= kSteps.size() || !isVisible() || !viewport)
            return;
        filling_ = true;
        const int visibleBottom = viewport->height() - y();
        while (next_ < kSteps.size() && (!last_ || last_->geometry().bottom() < visibleBottom)) {
            buildNext();
            takeHeight();
        }
        filling_ = false;
    }

    void buildLater()
    {
        if (!buildNext())
            return;
        if (isVisible())
            takeHeight();
        if (next_ < kSteps.size())
            QTimer::singleShot(0, this, [this] { buildLater(); });
    }

    // Takes the height the built sections need at once, as the scroll area
    // would on its next turn: until then a section added to the page would
    // be laid out squeezed into the page's old height, and a frame painted
    // meanwhile would show the cards above it cut short.
    void takeHeight()
    {
        const QWidget* viewport = parentWidget();
        resize(width(), std::max(viewport ? viewport->height() : 0, column_->totalHeightForWidth(width())));
        column_->activate();
    }

    QVBoxLayout* column_;
    QWidget* last_ = nullptr;
    std::size_t next_ = 0;
    bool laterScheduled_ = false;
    bool filling_ = false;
};

QString LandingScreen::rightsNotice(int year)
{
    return QStringLiteral("© %1 Tarnwell. All rights reserved.").arg(year);
}

LandingScreen::LandingScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LandingScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(topBar(this));

    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab stops at what it holds, not at its frame
    scroll->setObjectName(QStringLiteral("LandingScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page is always taller than the window: with its bar there from the
    // start, the page is laid out at one width only.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The page is empty when the scroll area first measures it (before the
    // screen has its place and size in the window).
    page_ = new Page;
    scroll->setWidget(page_);
    layout->addWidget(scroll, 1);
}

void LandingScreen::finishBuilding()
{
    page_->finishBuilding();
}

} // namespace twl
