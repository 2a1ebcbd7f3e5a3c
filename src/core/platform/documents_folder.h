#pragma once

#include <QString>

namespace twl {

// The user's documents folder, where the database and written files live.
class DocumentsFolder {
public:
    virtual ~DocumentsFolder() = default;
    // The folder path; created when missing.
    virtual QString path() const = 0;
    // `fileName` joined to the folder path.
    QString filePath(const QString& fileName) const;
};

class StandardDocumentsFolder : public DocumentsFolder {
public:
    QString path() const override;
};

// A fixed folder (tests point this at a temporary folder).
class FixedDocumentsFolder : public DocumentsFolder {
public:
    explicit FixedDocumentsFolder(QString path) : path_(std::move(path)) {}
    QString path() const override;

private:
    QString path_;
};

} // namespace twl
