/*
 * Tests the sign-in screen, first through table-driven checks of the username and password
 * validators, then through widget tests that type into the form with simulated key clicks and
 * submit by click or Return. After each submit the tests check the field errors, the error box,
 * the busy sign-in button and the shared auth provider's session. Each widget test makes its own
 * TestEnv, plus a TestServer where a request is expected; loginRequests counts what that server
 * received. initTestCase applies the app theme once before any screen is built, and two tests save
 * screen grabs to the test output directory.
 */
#include "widgets/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "screens/auth/login_logic.h"
#include "screens/auth/login_screen.h"
#include "screens/shared/sign_in_ui.h"
#include "widgets/form.h"
#include "widgets/spinner.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QLineEdit>
#include <QTest>

using namespace twl;

namespace {

// Counts only requests whose path equals the login endpoint exactly; each comparison adds 1 or 0,
// so other paths the server saw are ignored.
int loginRequests(TestServer& server)
{
    int count = 0;
    for (const QJsonValue& request : server.requests())
        count += request.toObject().value("path").toString() == "/api/auth/login.php";
    return count;
}

void fill(LoginScreen& screen, const QString& username, const QString& password)
{
    // Both fields are cleared first, so a later call replaces earlier text instead of appending to
    // it.
    screen.usernameField()->edit()->clear();
    screen.passwordField()->edit()->clear();
    // Typing goes through key events rather than setting text directly, so it takes the same input
    // path as a user.
    QTest::keyClicks(screen.usernameField()->edit(), username);
    QTest::keyClicks(screen.passwordField()->edit(), password);
}

} // namespace

class TestLoginScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The theme is applied to the application once, before any screen exists, so every test
    // renders with the same styling.
    void initTestCase() { AppTheme::apply(*qApp); }

    // The rows show that the username fails when it is empty after trimming, while the password
    // fails only when truly empty: three spaces fail as a username but pass as a password. An
    // empty expected error means the value is accepted.
    void validation_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("usernameError");
        QTest::addColumn<QString>("passwordError");
        QTest::newRow("both given") << "ama"
                                    << "pw"
                                    << ""
                                    << "";
        QTest::newRow("empty username") << ""
                                        << "pw"
                                        << "Required"
                                        << "";
        QTest::newRow("blank username") << "   "
                                        << "pw"
                                        << "Required"
                                        << "";
        QTest::newRow("empty password") << "ama"
                                        << ""
                                        << ""
                                        << "Required";
        QTest::newRow("blank password is text") << "ama"
                                                << "   "
                                                << ""
                                                << "";
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "Required"
                                    << "Required";
    }
    void validation()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, usernameError);
        QFETCH(QString, passwordError);
        QCOMPARE(auth::validateUsername(username), usernameError);
        QCOMPARE(auth::validatePassword(password), passwordError);
    }

    void invalidFormSendsNothing()
    {
        TestEnv env;
        TestServer server;
        LoginScreen screen;
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // A blank username and an empty password both fail validation, so the click must show both
        // errors and send nothing.
        fill(screen, "   ", "");
        QTest::mouseClick(screen.signInButton(), Qt::LeftButton);
        QCOMPARE(screen.usernameField()->error(), QString("Required"));
        QCOMPARE(screen.passwordField()->error(), QString("Required"));
        // The short wait gives any queued request time to reach the server, so a zero count means
        // nothing was sent.
        QTest::qWait(50);
        QCOMPARE(loginRequests(server), 0);
        QVERIFY(!authProvider().value().loading);
    }

    // A refused sign-in keeps both fields and shows the message; a blank
    // password is sent as typed; Return in the password field submits.
    void refusedThenAccepted()
    {
        TestEnv env;
        TestServer server;
        LoginScreen screen;
        screen.resize(800, 700);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // The username has surrounding spaces and the password is three spaces; the server refuses
        // this pair, and both fields must still hold the raw text afterwards.
        fill(screen, "  ama ", "   ");
        QTest::mouseClick(screen.signInButton(), Qt::LeftButton);
        QTRY_COMPARE(screen.errorBox()->message(), QString("Invalid username or password."));
        QVERIFY(screen.errorBox()->isVisible());
        QCOMPARE(screen.usernameField()->text(), QString("  ama "));
        QCOMPARE(screen.passwordField()->text(), QString("   "));
        // One login request shows that the blank password passed validation and was sent as typed.
        QCOMPARE(loginRequests(server), 1);
        QVERIFY(screen.signInButton()->isEnabled());
        screen.grab().save(QDir(TestEnv::outputDir()).filePath("login_screen_error.png"));

        screen.passwordField()->edit()->clear();
        QTest::keyClicks(screen.passwordField()->edit(), "ama-pass");
        // Return in the password field submits without clicking the button; the username field
        // still holds the padded text.
        QTest::keyClick(screen.passwordField()->edit(), Qt::Key_Return);
        QTRY_VERIFY(authProvider().value().session.has_value());
        // The session reports the username without the surrounding spaces.
        QCOMPARE(authProvider().value().session->username, QString("ama"));
        QVERIFY(!screen.errorBox()->isVisible());
    }

    void busyWhileSigningIn()
    {
        TestEnv env;
        TestServer server;
        // Delays the login reply by 600 ms, so the busy state can be seen between the click and
        // the reply.
        server.fault("/auth/login.php", {{"delay_ms", 600}});
        LoginScreen screen;
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        fill(screen, "ama", "ama-pass");
        QTest::mouseClick(screen.signInButton(), Qt::LeftButton);
        // These checks run straight after the click, while the reply is still pending: the button
        // is disabled and busy, shows its spinner and has no label text.
        QVERIFY(!screen.signInButton()->isEnabled());
        QVERIFY(screen.signInButton()->isBusy());
        QVERIFY(screen.signInButton()->findChild<Spinner*>()->isVisible());
        QVERIFY(screen.signInButton()->text().isEmpty());
        QTRY_VERIFY(authProvider().value().session.has_value());
        // Once the session arrives, the button is enabled again with its label restored.
        QVERIFY(screen.signInButton()->isEnabled());
        QCOMPARE(screen.signInButton()->text(), QString("Sign In"));
    }

    void eyeButtonShowsAndHidesThePassword()
    {
        TestEnv env;
        // No window or server is needed, because the eye action toggles the field's hidden state
        // directly.
        LoginScreen screen;
        shared::FormField* password = screen.passwordField();
        QVERIFY(password->isTextHidden());
        password->eyeAction()->trigger();
        QVERIFY(!password->isTextHidden());
        // Shown text uses Normal echo mode on the underlying line edit.
        QCOMPARE(password->edit()->echoMode(), QLineEdit::Normal);
        password->eyeAction()->trigger();
        QVERIFY(password->isTextHidden());
    }

    void screenshot()
    {
        TestEnv env;
        LoginScreen screen;
        screen.resize(1280, 800);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // Unlike the grab taken on the error screen, this save's result is checked, so a failed
        // write fails the test.
        QVERIFY(screen.grab().save(QDir(TestEnv::outputDir()).filePath("login_screen.png")));
    }
};

// QTEST_MAIN creates the QApplication that qApp refers to in initTestCase, then runs each private
// slot in declaration order.
QTEST_MAIN(TestLoginScreen)
#include "tst_login_screen.moc"
