/*
 * Provides the out-of-line parts of the reactive layer: the text for a failed load's exception,
 * the view tracker that tells a provider when one of its screens is shown again, and the shared
 * count of busy providers.
 */
#include "core/state/state.h"

#include <QEvent>

#include <stdexcept>

namespace twl {

QString describeException(std::exception_ptr error)
{
    try {
        // A null pointer and a non-std exception both fall through to "Unknown error".
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {}
    return QStringLiteral("Unknown error");
}

namespace state_detail {

Views::Views(std::function<void()> shown, QObject* parent) : QObject(parent), shown_(std::move(shown)) {}

void Views::add(QObject* view)
{
    if (!view || views_.count(view))
        return;
    // A new view starts as shown.
    views_[view] = true;
    view->installEventFilter(this);
    // A destroyed view is removed, so `anyShown` stops counting it.
    QObject::connect(view, &QObject::destroyed, this, [this](QObject* gone) { views_.erase(gone); });
}

bool Views::anyShown() const
{
    for (const auto& [view, shown] : views_) {
        if (shown)
            return true;
    }
    return false;
}

bool Views::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        const auto it = views_.find(watched);
        if (it != views_.end()) {
            // Read before the update, so `shown_` fires only when the views go from none shown to
            // one shown.
            const bool wasShown = anyShown();
            it->second = event->type() == QEvent::Show;
            if (!wasShown && it->second)
                shown_();
        }
    }
    // The event is always passed on; the views still receive their own show and hide events.
    return QObject::eventFilter(watched, event);
}

int& busyProviders()
{
    static int count = 0;
    return count;
}

} // namespace state_detail

} // namespace twl
