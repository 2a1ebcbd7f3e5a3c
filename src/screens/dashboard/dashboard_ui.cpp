/*
 * Builds the view pieces the homes share. greetingBlock lays out an optional initial badge beside
 * a greeting label and a time label. It also attaches a GreetingClock, a child timer of the block,
 * which rewrites both labels just after each minute boundary of the application clock. figureTile
 * makes a card whose value label carries a figureTone property, from toneName, for the style sheet
 * to colour. confirmSignOut and syncNow are coroutines that await the shared sign-out question and
 * the sync provider's run.
 */
#include "screens/dashboard/dashboard_ui.h"

#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "widgets/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "providers/sync_provider.h"
#include "screens/shared/shared_ui.h"
#include "screens/shared/sign_in_ui.h"
#include "widgets/dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

namespace twl::dashboard {

namespace {

// Rewrites the greeting and the time line just after each minute of the
// application clock begins.
class GreetingClock : public QTimer {
public:
    // Lives in `block`, beside the two labels.
    GreetingClock(QWidget* block, QLabel* greeting, QLabel* now, std::optional<UserSession> session)
        : QTimer(block), greeting_(greeting), now_(now), session_(std::move(session))
    {
        setObjectName(QStringLiteral("greetingClock"));
        // Single-shot and re-armed on every timeout, so each interval is measured afresh from the
        // clock rather than repeating a fixed 60 s period.
        setSingleShot(true);
        setTimerType(Qt::PreciseTimer);
        connect(this, &QTimer::timeout, this, [this] {
            greeting_->setText(greetingLine(session_));
            now_->setText(nowLine());
            arm();
        });
        arm();
    }

private:
    void arm()
    {
        // Example: at 10:15:42.300, intoMinute is 42300, so the timer waits 60000 - 42300 + 50 =
        // 17750 ms and fires at 10:16:00.050. The 50 ms margin puts the tick after the minute has
        // turned, so nowLine already reads the new minute.
        const QTime time = AppServices::clock().now().time();
        const int intoMinute = time.second() * 1000 + time.msec();
        start(60'000 - intoMinute + 50);
    }

    QLabel* greeting_;
    QLabel* now_;
    // A copy of the session taken when the block was built; later ticks greet with this copy.
    std::optional<UserSession> session_;
};

} // namespace

QString toneName(FigureTone tone)
{
    switch (tone) {
    case FigureTone::today: return QStringLiteral("today");
    case FigureTone::month: return QStringLiteral("month");
    case FigureTone::owed: return QStringLiteral("owed");
    case FigureTone::settled: return QStringLiteral("settled");
    case FigureTone::stock: return QStringLiteral("stock");
    case FigureTone::alarm: return QStringLiteral("alarm");
    }
    // Reached only for a value outside the listed enumerators.
    return QStringLiteral("settled");
}

QWidget* greetingBlock(const std::optional<UserSession>& session, int titlePx, bool avatar)
{
    auto* block = new QWidget;
    auto* row = new QHBoxLayout(block);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    if (avatar)
        row->addWidget(shared::initialBadge(session ? session->username : QString(), 44));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* greeting = new QLabel(greetingLine(session));
    greeting->setObjectName(QStringLiteral("greeting"));
    greeting->setTextFormat(Qt::PlainText);
    greeting->setFont(AppTheme::titleFont(titlePx, 600));
    greeting->setProperty("title", true);
    auto* now = new QLabel(nowLine());
    now->setObjectName(QStringLiteral("greetingTime"));
    now->setProperty("secondary", true);
    now->setFont(AppTheme::textFont(12));
    lines->addWidget(greeting);
    lines->addWidget(now);
    // Parented to `block`, so the clock is destroyed with the block and stops rewriting its
    // labels.
    new GreetingClock(block, greeting, now, session);
    row->addLayout(lines, 1);
    return block;
}

QFrame* figureTile(const Figure& figure, int valuePx)
{
    auto* tile = new QFrame;
    tile->setProperty("card", true);
    tile->setObjectName(QStringLiteral("figure:") + figure.label);
    auto* layout = new QVBoxLayout(tile);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(6);
    auto* label = new QLabel(figure.label.toUpper());
    label->setProperty("secondary", true);
    label->setFont(AppTheme::textFont(10, 600));
    auto* value = new QLabel(figure.value);
    value->setObjectName(QStringLiteral("value"));
    value->setFont(AppTheme::figureFont(valuePx, 700));
    value->setProperty("figureTone", toneName(figure.tone));
    // With zero minimum width and an Ignored horizontal policy, a long figure cannot widen the
    // tile or the grid; the text is clipped instead.
    value->setMinimumWidth(0);
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(label);
    layout->addStretch(1);
    layout->addWidget(value);
    return tile;
}

QCoro::Task<> confirmSignOut(QWidget* anchor)
{
    auto asking = shared::confirmSignOut(
        anchor, QStringLiteral("Are you sure you want to sign out?\nYou can still use the app offline next time."));
    co_await std::move(asking);
}

QCoro::Task<> syncNow()
{
    co_await syncProvider().syncNow();
}

} // namespace twl::dashboard
