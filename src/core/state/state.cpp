#include "core/state/state.h"

#include <stdexcept>

namespace twl {

QString describeException(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {}
    return QStringLiteral("Unknown error");
}

} // namespace twl
