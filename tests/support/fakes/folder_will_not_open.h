#pragma once

#include "core/platform/share_service.h"

namespace twl {

// The desktop's answer when the folder of a written document cannot be
// opened: the file stays where it was written.
class FolderWillNotOpen : public ShareService {
protected:
    QCoro::Task<> offer(SharedFile file) override
    {
        const QString path = file.path;
        throw SavedNotShownError(path, QStringLiteral("Saved to %1, but its folder could not be opened.").arg(path));
        co_return;
    }
};

} // namespace twl
