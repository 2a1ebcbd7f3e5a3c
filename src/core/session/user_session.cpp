#include "core/session/user_session.h"

#include "core/state/business_rows.h"

#include <memory>

namespace twl {

namespace {

std::unique_ptr<StateHolder<std::optional<UserSession>>>& sessionHolder()
{
    static std::unique_ptr<StateHolder<std::optional<UserSession>>> holder;
    return holder;
}

// Set before main() runs, from another library's static initialiser: a
// constant-initialised pointer is in place before any of them.
using SessionSource = void (*)();
constinit SessionSource sessionSource = nullptr;

} // namespace

AuthState AuthState::copyWith(Changes changes) const
{
    AuthState next = *this;
    if (changes.session)
        next.session = std::move(changes.session);
    if (changes.loading)
        next.loading = *changes.loading;
    if (changes.error)
        next.error = std::move(changes.error);
    if (changes.clearError)
        next.error.reset();
    return next;
}

StateHolder<std::optional<UserSession>>& sessionProvider()
{
    auto& holder = sessionHolder();
    if (!holder) {
        holder = std::make_unique<StateHolder<std::optional<UserSession>>>(std::nullopt);
        onResetAll("session", &resetSessionProvider);
        // The holder is in place first: the source reads it to fill it.
        if (sessionSource)
            sessionSource();
    }
    return *holder;
}

void setSessionSource(void (*fill)())
{
    sessionSource = fill;
}

void resetSessionProvider()
{
    sessionHolder().reset();
}

} // namespace twl
