// The users screen: the list read from both user tables, the user form with
// its checks and refusals; screenshots of the list and of the form.
#include "core/database/local_db.h"
#include "core/services/user_admin_service.h"
#include "widgets/theme/app_theme.h"
#include "screens/users/user_form.h"
#include "screens/users/users_logic.h"
#include "screens/users/users_screen.h"
#include "support/list_helpers.h"
#include "widgets/async_view.h"
#include "support/session_fixture.h"
#include "support/test_env.h"
#include "widgets/form.h"
#include "widgets/sheet.h"
#include "widgets/sync_look.h"
#include "support/ui_helpers.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace twl;
using namespace twl::users;

namespace {

// The account all helpers write to by default; rows under "account-2" stand for another account,
// which the list and form must leave out.
const QString kAccount = QStringLiteral("account-1");

// Writes straight into offline_users, the users made on this machine; deleted=1 marks a row gone
// so the list test can check it is dropped.
void offlineUser(const QString& id, const QString& name, const QString& role, const QString& account = kAccount,
                 int deleted = 0)
{
    LocalDb::instance().insert("offline_users",
                               Row{{"id", id},
                                   {"account_id", account},
                                   {"username", name},
                                   {"password_hash", "pbkdf2:x:y"},
                                   {"role", role},
                                   {"is_deleted", deleted}});
}

// Writes into the users table, the rows that came from the server; they always belong to kAccount.
void serverUser(const QString& id, const QString& name, const QString& role)
{
    LocalDb::instance().db().insert("users",
                                    Row{{"id", id},
                                        {"account_id", kAccount},
                                        {"username", name},
                                        {"password_hash", "server-secret"},
                                        {"role", role},
                                        {"created_at", "2024-01-01T00:00:00"},
                                        {"updated_at", "2024-01-01T00:00:00"}});
}

// Usernames in row order, so one QCOMPARE checks both which users are listed and how they are
// sorted.
QStringList names(const Rows& rows)
{
    QStringList out;
    for (const Row& row : rows)
        out << row.text("username");
    return out;
}

// biz-9 belongs to another account, so a form opened for kAccount must offer only biz-1 and biz-2.
void seedBusinesses()
{
    SqlDb& db = LocalDb::instance().db();
    db.insert("offline_businesses", Row{{"id", "biz-1"}, {"account_id", kAccount}, {"name", "Kamara Stores"}});
    db.insert("offline_businesses", Row{{"id", "biz-2"}, {"account_id", kAccount}, {"name", "<b>Bold</b> Traders"}});
    db.insert("offline_businesses", Row{{"id", "biz-9"}, {"account_id", "account-2"}, {"name", "Elsewhere"}});
}

} // namespace

class TestUsersScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Applies the app theme once before any test, so widgets and screenshots get the app's look.
    void initTestCase() { AppTheme::apply(*qApp); }

    void listReadsBothTables()
    {
        TestEnv env;
        QVERIFY(loadUsers(kAccount).isEmpty());

        // Only the server's rows: they are the list.
        serverUser("s-1", "Yaw", "Sales");
        serverUser("s-2", "Owner", "Account");
        // Owner comes before Yaw although Yaw was written first: the list is sorted by role, with
        // Account ahead of Sales.
        QCOMPARE(names(loadUsers(kAccount)), (QStringList{"Owner", "Yaw"}));

        // Local rows come with the server's rows of other ids, by role.
        offlineUser("o-1", "Kofi", "Sales");
        offlineUser("o-2", "Ama", "Admin");
        // Same id as the server row s-1 but role Admin; the list must show this local role, which
        // rows[2] checks below.
        offlineUser("s-1", "Yaw", "Admin"); // the local row of a server user wins
        offlineUser("o-3", "Gone", "Sales", kAccount, 1);
        offlineUser("o-4", "Other", "Admin", "account-2");
        const Rows rows = loadUsers(kAccount);
        // Traced: o-3 is deleted and o-4 is another account, so both drop out; Owner (Account)
        // comes first, then Ama and Yaw (Admin, by name), then Kofi (Sales).
        QCOMPARE(names(rows), (QStringList{"Owner", "Ama", "Yaw", "Kofi"}));
        QCOMPARE(rows[2].text("role"), "Admin");
        // No password record reaches the screen.
        for (const Row& row : rows)
            QCOMPARE(row.columns(), (QStringList{"id", "username", "role", "business_id"}));
    }

    void screenListsTheAccount()
    {
        TestEnv env;
        seedBusinesses();
        // Signs in with the Account role, the one the users page admits.
        signInForTest({}, {}, "Account");
        {
            // A screen with no users shows the Empty mode and still offers "Add User"; it is
            // destroyed before rows are added so the next screen loads afresh.
            UsersScreen empty;
            empty.show();
            QTRY_COMPARE(empty.asyncView()->mode(), AsyncView::Mode::Empty);
            QVERIFY(testing::findButton(&empty, "Add User"));
        }
        offlineUser("o-0", "owner", "Account");
        offlineUser("o-1", "kofi", "Sales");
        offlineUser("o-2", "Ama", "Admin");
        // A name with markup checks that the tile shows the name as written: its avatar is "<".
        offlineUser("o-3", "<img src=x>", "Sales");
        UsersScreen screen;
        screen.resize(480, 700);
        screen.show();
        QTRY_COMPARE(screen.list()->count(), 4);
        // Account first, then Admin, then the two Sales users.
        QCOMPARE(testing::tileTexts(screen.list(), "name"), (QStringList{"owner", "Ama", "kofi", "<img src=x>"}));
        // The avatar is the name's first character in upper case: "owner" gives "O".
        QCOMPARE(testing::tileTexts(screen.list(), "avatar"), (QStringList{"O", "A", "K", "<"}));
        QCOMPARE(testing::tileTexts(screen.list(), "edit"), (QStringList{"", "Edit", "Edit", "Edit"}));
        // The Account user's tile has no Edit text and its edit part has an empty rect, so a click
        // cannot open the form on the account holder.
        QVERIFY(screen.list()->partRect(screen.list()->visibleIndex(0), UserTileDelegate::kEditPart).isEmpty());
        QCOMPARE(roleColor("Account"), SyncColors::busy);
        QCOMPARE(roleColor("Admin"), SyncColors::pull);
        // roleColor matches role names by case: "admin" does not get the colour of "Admin".
        QCOMPARE(roleColor("admin"), SyncColors::done);
        // Lets the list finish its layout so the screenshot shows the final tiles.
        testing::settleList();
        screen.grab().save(TestEnv::outputDir() + "/users_list.png");

        // "Edit" opens the form on that user; a save shows in the list.
        const QModelIndex kofi = screen.list()->visibleIndex(2);
        const QRect edit = screen.list()->partRect(kofi, UserTileDelegate::kEditPart);
        QTest::mouseClick(screen.list()->viewport(), Qt::LeftButton, {}, edit.center());
        auto* form = screen.window()->findChild<UserForm*>();
        QVERIFY(form && !form->isNew());
        QCOMPARE(form->usernameField()->text(), "kofi");
        form->roleField()->setCurrentText("Admin");
        // Index 0 is biz-1; the form refuses a staff user with no business.
        form->businessField()->setCurrentIndex(0); // a staff user works in one
        form->saveButton()->click();
        // kofi is now Admin, so the roles read Account, Admin, Admin, Sales in list order.
        QTRY_COMPARE(testing::tileTexts(screen.list(), "role"), (QStringList{"Account", "Admin", "Admin", "Sales"}));

        // "Add User" opens an empty form.
        testing::findButton(&screen, "Add User")->click();
        QTRY_VERIFY(screen.window()->findChild<UserForm*>());
        QVERIFY(screen.window()->findChild<UserForm*>()->isNew());
    }

    void saveChecks()
    {
        // A name of only spaces is refused, and so is a five-character password when the third
        // argument is true.
        QVERIFY(!canSave("   ", "secret1", true));
        QVERIFY(!canSave("Kofi", "12345", true));
        // Six spaces pass as a six-character password; with false an empty password passes.
        QVERIFY(canSave("Kofi", "      ", true));
        QVERIFY(canSave("Kofi", "", false));
    }

    void formRefusalsShowAndEndTheBusyState()
    {
        TestEnv env;
        seedBusinesses();
        offlineUser("o-1", "Ama", "Admin");
        signInForTest({}, {}, "Account");
        QWidget window;
        window.resize(480, 900);
        window.show();
        int saved = 0;
        // std::nullopt opens the form for a new user; the callback counts completed saves.
        UserForm* form = openUserForm(&window, kAccount, std::nullopt, [&saved] { ++saved; });
        QCOMPARE(form->businessField()->count(), 2); // the account's businesses only
        // Index -1 means no business is chosen, so the placeholder shows.
        QCOMPARE(form->businessField()->currentIndex(), -1);
        QCOMPARE(form->businessField()->placeholderText(), "Assign to business");
        QCOMPARE(form->roleField()->currentText(), "Admin");
        QCOMPARE(form->passwordField()->echoMode(), QLineEdit::Password);

        // A short password: refused, saying why, in the form.
        QTest::keyClicks(form->usernameField(), "AMA");
        QTest::keyClicks(form->passwordField(), "12345");
        form->saveButton()->click();
        QVERIFY(!form->isSaving());
        // The short password is reported first, before the missing business or the taken name.
        QCOMPARE(form->errorBox()->error(), QString::fromUtf8(UserAdminService::kPasswordTooShort));

        // No business: refused under its field, and nothing is saved.
        QTest::keyClicks(form->passwordField(), "6");
        form->saveButton()->click();
        QVERIFY(!form->isSaving());
        QVERIFY(form->businessError()->isVisible());
        QCOMPARE(form->businessError()->text(), QString("Choose the business this user works in."));
        // The business refusal clears the form's error box and shows only under its field.
        QVERIFY(form->errorBox()->error().isEmpty());
        // Still only Ama's row.
        QCOMPARE(LocalDb::instance().db().scalar("SELECT COUNT(*) FROM offline_users").toInt(), 1);
        QCoreApplication::processEvents();
        window.grab().save(TestEnv::outputDir() + "/users_form_no_business.png");

        // A name taken in another case: refused with its reason.
        form->businessField()->setCurrentIndex(1);
        QVERIFY(!form->businessError()->isVisible());
        form->saveButton()->click();
        // QTRY waits for the refusal, which may not arrive at once.
        QTRY_COMPARE(form->errorBox()->error(), QString::fromUtf8(UserAdminService::kUsernameTaken));
        QVERIFY(!form->isSaving());
        QVERIFY(!form->saveButton()->isBusy());
        QCOMPARE(saved, 0);
        QCoreApplication::processEvents();
        window.grab().save(TestEnv::outputDir() + "/users_form_error.png");

        // Another name goes through and closes the sheet.
        QPointer<UserForm> alive(form);
        // The surrounding spaces are trimmed: the row is found as 'Kwame'.
        form->usernameField()->setText(" Kwame ");
        form->saveButton()->click();
        QTRY_COMPARE(saved, 1);
        QTRY_VERIFY(!alive);
        QCOMPARE(LocalDb::instance()
                     .db()
                     .queryOne("SELECT business_id FROM offline_users WHERE username='Kwame'")
                     .text("business_id"),
                 "biz-2");
    }

    // An existing user: the form fills from the row, keeps the username fixed, and a save updates
    // that user's role.
    void editForm()
    {
        TestEnv env;
        seedBusinesses();
        offlineUser("o-1", "Ama", "Sales");
        signInForTest({}, {}, "Account");
        QWidget window;
        window.resize(480, 900);
        window.show();
        const Row row{{"id", "o-1"}, {"username", "Ama"}, {"role", "Sales"}, {"business_id", "biz-1"}};
        UserForm* form = openUserForm(&window, kAccount, row, [] {});
        QVERIFY(!form->usernameField()->isEnabled());
        QCOMPARE(form->usernameField()->text(), "Ama");
        QCOMPARE(form->roleField()->currentText(), "Sales");
        // The business combo holds business ids as item data.
        QCOMPARE(form->businessField()->currentData().toString(), "biz-1");
        QCOMPARE(form->saveButton()->text(), "Save Changes");
        form->roleField()->setCurrentText("Admin");
        form->saveButton()->click();
        QTRY_COMPARE(LocalDb::instance().db().queryOne("SELECT role FROM offline_users WHERE id='o-1'").text("role"),
                     "Admin");
    }
};

// QTEST_MAIN builds a QApplication, which the widgets and qApp in initTestCase need.
QTEST_MAIN(TestUsersScreen)
#include "tst_users_screen.moc"
