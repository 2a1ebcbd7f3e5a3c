/*
 * Tests the setup screen in two layers. A data table drives the pure email and password validators
 * and checks the exact message each one returns, where an empty string means the input is
 * accepted. GUI tests then drive a shown SetupScreen with simulated clicks and keys against a
 * TestServer. An empty submit shows field errors, a wrong password shows the error box, and the
 * right password navigates to "/login" and leaves secure storage set up. Separate tests check that
 * the back button navigates to "/" and save screenshots to the test output directory.
 */
#include "core/security/secure_storage.h"
#include "widgets/theme/app_theme.h"
#include "providers/account_setup_provider.h"
#include "screens/setup/setup_logic.h"
#include "screens/setup/setup_screen.h"
#include "screens/shared/sign_in_ui.h"
#include "widgets/form.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace twl;

class TestSetupScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The theme is applied once before any test, so every widget and saved screenshot uses it.
    void initTestCase() { AppTheme::apply(*qApp); }

    void validation_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        QTest::newRow("both given") << "a@b.co"
                                    << "pw"
                                    << ""
                                    << "";
        // A whitespace-only email counts as missing, not as a malformed address.
        QTest::newRow("blank email") << "  "
                                     << "pw"
                                     << "Email is required"
                                     << "";
        // Not the form of an address: refused before anything is sent.
        for (const char* notAnAddress : {"owner", "notanemail", "name@example", "name@@example.com",
                                         "na me@example.com", "@example.com", "name@.com", "name@example.c"})
            QTest::newRow(notAnAddress) << notAnAddress << "pw"
                                        << "Enter an e-mail address such as name@example.com"
                                        << "";
        // Blanks around a valid address are trimmed before the format check, so this row is
        // accepted.
        QTest::newRow("address with blanks around") << " name@example.com "
                                                    << "pw"
                                                    << ""
                                                    << "";
        QTest::newRow("empty password") << "a@b.co"
                                        << ""
                                        << ""
                                        << "Password is required";
        // Passwords are not trimmed: a single space is accepted, unlike a blank email.
        QTest::newRow("blank password is text") << "a@b.co"
                                                << " "
                                                << ""
                                                << "";
    }
    // Both validators are checked on every row and independently, so one row can exercise one
    // field while the other stays valid.
    void validation()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, emailError);
        QFETCH(QString, passwordError);
        QCOMPARE(setup::validateEmail(email), emailError);
        QCOMPARE(setup::validatePassword(password), passwordError);
    }

    void refusedThenCompleted()
    {
        TestEnv env;
        TestServer server;
        SetupScreen screen;
        screen.resize(1280, 800);
        screen.show();
        // Waiting for exposure ensures the clicks and the later grab act on a window that is
        // really shown.
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // The spy is attached before any interaction so that every navigation request is counted.
        QSignalSpy navigation(&screen, &SetupScreen::navigationRequested);

        // An empty submit sets both field errors at once and synchronously, so plain QCOMPARE is
        // enough here.
        QTest::mouseClick(screen.submitButton(), Qt::LeftButton);
        QCOMPARE(screen.emailField()->error(), QString("Email is required"));
        QCOMPARE(screen.passwordField()->error(), QString("Password is required"));

        // The blanks around the address are typed on purpose; the server still matches the owner
        // account after trimming.
        QTest::keyClicks(screen.emailField()->edit(), " owner@example.com ");
        QTest::keyClicks(screen.passwordField()->edit(), "wrong");
        // Return in the password field submits the form just as the button does.
        QTest::keyClick(screen.passwordField()->edit(), Qt::Key_Return);
        // The refusal comes back asynchronously, hence QTRY. Afterwards the button is enabled
        // again and nothing has navigated.
        QTRY_COMPARE(screen.errorBox()->message(), QString("Invalid email or password"));
        QVERIFY(screen.submitButton()->isEnabled());
        QCOMPARE(navigation.count(), 0);
        QVERIFY(screen.grab().save(QDir(TestEnv::outputDir()).filePath("setup_screen_error.png")));

        // Clearing is needed because keyClicks appends, which would otherwise give
        // "wrongowner-pass".
        screen.passwordField()->edit()->clear();
        QTest::keyClicks(screen.passwordField()->edit(), "owner-pass");
        QTest::mouseClick(screen.submitButton(), Qt::LeftButton);
        // This is checked straight after the click, before the event loop can deliver the server's
        // answer.
        QVERIFY(!screen.submitButton()->isEnabled()); // busy until the answer
        QTRY_COMPARE(navigation.count(), 1);
        QCOMPARE(navigation[0][0].toString(), QString("/login"));
        // The error box from the earlier refusal must be hidden again after a successful sign-in.
        QVERIFY(!screen.errorBox()->isVisible());
        // The storage's setup flag, read through waitTask, must be true once setup has completed.
        QVERIFY(waitTask(SecureStorage::instance().isSetUp()));
    }

    void backArrowLeadsHome()
    {
        TestEnv env;
        SetupScreen screen;
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QSignalSpy navigation(&screen, &SetupScreen::navigationRequested);
        // The back navigation is emitted synchronously, so the count is checked without waiting.
        QTest::mouseClick(screen.backButton(), Qt::LeftButton);
        QCOMPARE(navigation.count(), 1);
        QCOMPARE(navigation[0][0].toString(), QString("/"));
    }

    void screenshot()
    {
        TestEnv env;
        SetupScreen screen;
        // The same 1280x800 size as the flow test gives a comparable image of the untouched
        // screen.
        screen.resize(1280, 800);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QVERIFY(screen.grab().save(QDir(TestEnv::outputDir()).filePath("setup_screen.png")));
    }
};

QTEST_MAIN(TestSetupScreen)
#include "tst_setup_screen.moc"
