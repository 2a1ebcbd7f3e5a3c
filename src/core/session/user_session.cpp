#include "core/session/user_session.h"

namespace twl {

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

} // namespace twl
