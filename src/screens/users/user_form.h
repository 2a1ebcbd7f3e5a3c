#pragma once

#include "core/database/row.h"

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace twl {

class BusyButton;
class FormErrorBox;

// The form that adds a staff user to the account or changes one's role,
// business and password; shown in a sheet by `openUserForm`. The service
// checks and writes; a refusal or a failed write ends the busy state and
// shows its text above the fields, a missing business under its field. After a save the form calls `onSaved`
// and closes its sheet.
class UserForm : public QWidget {
    Q_OBJECT
public:
    using OnSaved = std::function<void()>;

    UserForm(QString accountId, std::optional<Row> existing, OnSaved onSaved, QWidget* parent = nullptr);

    bool isNew() const { return !existing_.has_value(); }
    bool isSaving() const { return saving_; }
    QLineEdit* usernameField() const { return username_; }
    QLineEdit* passwordField() const { return password_; }
    QComboBox* roleField() const { return role_; }
    QComboBox* businessField() const { return business_; }
    // The refusal shown under the business field (hidden without one).
    QLabel* businessError() const { return businessError_; }
    BusyButton* saveButton() const { return save_; }
    FormErrorBox* errorBox() const { return error_; }

    // Starts a save (what the save button does).
    QCoro::Task<> save();

private:
    void loadBusinesses();
    void setSaving(bool saving);

    QString accountId_;
    std::optional<Row> existing_;
    OnSaved onSaved_;
    bool saving_ = false;

    FormErrorBox* error_;
    QLineEdit* username_;
    QComboBox* role_;
    QComboBox* business_;
    QLabel* businessError_;
    QLineEdit* password_;
    BusyButton* save_;
};

// Opens the form in a sheet over `anchor`: a new user without `existing`.
UserForm* openUserForm(QWidget* anchor, const QString& accountId, std::optional<Row> existing,
                       UserForm::OnSaved onSaved);

} // namespace twl
