#pragma once

// The pieces of the sign-in pages (the login and the first-run setup) and
// the sign-out that the homes and the settings share.

#include <QFrame>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QAction;
class QLabel;
class QLineEdit;

namespace twl::shared {

// The sign-in pages' failure box: red-tinted with a red border, an error
// icon and the message in red, shown as plain text (server texts are never
// read as rich text). Hidden while it has no message.
class SignInErrorBox : public QFrame {
    Q_OBJECT
public:
    explicit SignInErrorBox(QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QString message() const;

private:
    QLabel* text_;
};

// A labelled text field with a leading icon and a validation message under
// it; a password field has an eye button at its end that shows or hides its
// text (the crossed eye while hidden, the open eye while shown).
class FormField : public QWidget {
    Q_OBJECT
public:
    FormField(const QString& label, char16_t icon, bool password, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    QString text() const;
    // Shows the message under the field (empty hides it).
    void setError(const QString& message);
    QString error() const;
    bool isTextHidden() const;
    QAction* eyeAction() const { return eye_; }

private:
    void updateEye();

    QLineEdit* edit_;
    QLabel* error_;
    QAction* eye_ = nullptr;
};

// Signs the user out; the signed-out state leads to "/". When the saved
// sign-in could not be removed from the keyring, the user is signed out all
// the same and told so over `anchor`'s window.
QCoro::Task<> signOut(QWidget* anchor);

// What that message says.
QString signOutKeyringText();

// What signing out says of the changes not sent yet ("3 changes made on this
// device have not reached the server yet. …"); empty when there are none.
QString unsentAtSignOutText(int unsent);

// Asks "Sign Out" with `message`, and with how many changes are not sent yet
// when there are any; signs out on yes.
QCoro::Task<> confirmSignOut(QWidget* anchor, QString message);

} // namespace twl::shared
