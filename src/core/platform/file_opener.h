#pragma once

#include <QString>

#include <QCoro/QCoroTask>

namespace twl {

// Opens a file with the system's default application for its kind.
class FileOpener {
public:
    virtual ~FileOpener() = default;

    // Asks the system to open the file at `path`. Gives false when no
    // application took it; throws when the file does not exist.
    virtual QCoro::Task<bool> open(QString path) = 0;
};

// The desktop's default applications.
class DesktopFileOpener : public FileOpener {
public:
    QCoro::Task<bool> open(QString path) override;
};

} // namespace twl
