// The audit log: the kind of each entry, pages of 200 with "Show older",
// entries of one moment in their order of writing, names shown as they are.
#include "core/database/local_db.h"
#include "core/platform/clock.h"
#include "core/services/audit_service.h"
#include "widgets/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "screens/settings/audit_log_logic.h"
#include "screens/settings/audit_log_screen.h"
#include "support/list_helpers.h"
#include "support/session_fixture.h"
#include "support/test_env.h"
#include "widgets/async_view.h"
#include "widgets/title_bar.h"

#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <QTest>

using namespace twl;
using namespace twl::settings;

namespace {

// An entry of the signed-in user's business, or of `business`.
void entry(AuditAction action, const QString& entityId, const QString& name = "Rice",
           std::optional<QString> detail = std::nullopt, std::optional<QString> business = std::nullopt)
{
    // The session is dereferenced without a check, so every test signs in before writing. With
    // neither a `business` nor a business in the session, the entry is logged under an empty
    // business id.
    const std::optional<UserSession>& session = sessionProvider().value();
    AuditService::instance().log(action, business.value_or(session->businessId.value_or(QString())), entityId, name,
                                 "product", "u1", "ama", detail);
}

// Reads the "action" text of the tile at a visible row, counting from the top of the list.
QString action(const AuditLogScreen& screen, int row)
{
    return screen.list()->tileText(screen.list()->visibleIndex(row), "action");
}

} // namespace

// Each private slot is one test. A slot ending in _data supplies the rows that QFETCH and QTEST
// read in the slot of the same name.
class TestAuditLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The theme is applied once, before any test, so the widgets and screenshots of every test
    // carry the application's look.
    void initTestCase() { AppTheme::apply(*qApp); }

    // Each row pairs an action text with the tone and glyph expected for it. The enums are stored
    // as ints, so QTEST compares plain numbers.
    void kinds_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("tone");
        QTest::addColumn<int>("glyph");
        const int red = int(AuditTone::red), green = int(AuditTone::green), gold = int(AuditTone::gold);
        QTest::newRow("Sale voided") << "Sale voided" << red << int(AuditGlyph::crossedCircle);
        QTest::newRow("Purchase voided") << "Purchase voided" << red << int(AuditGlyph::crossedCircle);
        QTest::newRow("Customer deleted") << "Customer deleted" << red << int(AuditGlyph::bin);
        QTest::newRow("Product deleted") << "Product deleted" << red << int(AuditGlyph::bin);
        QTest::newRow("Business reset") << "Business reset" << red << int(AuditGlyph::restore);
        QTest::newRow("Sale created") << "Sale created" << green << int(AuditGlyph::addCircle);
        // A capitalised "Created" counts as a create word on its own, without "Sale" or
        // "Purchase".
        QTest::newRow("Create capitalised") << "Created by import" << green << int(AuditGlyph::addCircle);
        QTest::newRow("Sale edited") << "Sale edited" << gold << int(AuditGlyph::pencil);
        QTest::newRow("Purchase created") << "Purchase created" << green << int(AuditGlyph::addCircle);
        QTest::newRow("Purchase edited") << "Purchase edited" << gold << int(AuditGlyph::pencil);
        QTest::newRow("Supplier deleted") << "Supplier deleted" << red << int(AuditGlyph::bin);
        QTest::newRow("Payment recorded") << "Payment recorded" << green << int(AuditGlyph::payment);
        QTest::newRow("Payment edited") << "Payment edited" << gold << int(AuditGlyph::pencil);
        QTest::newRow("Payment deleted") << "Payment deleted" << red << int(AuditGlyph::bin);
        // Only two spellings of each word count.
        QTest::newRow("VOID") << "SALE VOID" << gold << int(AuditGlyph::pencil);
        // An all-capitals word is neither of the two spellings, so it falls to the default of gold
        // and pencil.
        QTest::newRow("DELETE") << "DELETE" << gold << int(AuditGlyph::pencil);
        // A void word wins over a reset word, any word of the first rule over create.
        QTest::newRow("void and reset") << "Reset after void" << red << int(AuditGlyph::crossedCircle);
        // Reset outranks delete, giving red with the restore glyph rather than the bin.
        QTest::newRow("reset and delete") << "Deleted on reset" << red << int(AuditGlyph::restore);
        QTest::newRow("create and delete") << "Created then deleted" << red << int(AuditGlyph::bin);
        // No text at all gives the same default as an unknown word.
        QTest::newRow("empty") << "" << gold << int(AuditGlyph::pencil);
    }
    void kinds()
    {
        QFETCH(QString, action);
        const AuditKind kind = auditKind(action);
        QTEST(int(kind.tone), "tone");
        QTEST(int(kind.glyph), "glyph");
    }

    // Writes 250 entries in one business. The clock moves 30 seconds before each even index, so
    // entries 0 and 1 share a moment, 2 and 3 share the next, and so on.
    void pagesOf200ThenShowOlder()
    {
        TestEnv env;
        signInForTest("biz-1");
        for (int i = 0; i < 250; ++i) {
            if (i % 2 == 0)
                env.clock().advanceSecs(30); // two entries per moment
            entry(AuditAction::productEdited, QString::number(i), QStringLiteral("P%1").arg(i));
        }
        // This biz-2 entry is written last, in the same moment as P248 and P249. P249 still
        // heading the list below shows that entries of other businesses are left out.
        entry(AuditAction::productEdited, "other", "Elsewhere", std::nullopt, QStringLiteral("biz-2"));

        AuditLogScreen screen;
        screen.resize(480, 900);
        screen.show();
        // The first page is read asynchronously, so wait until the view leaves its loading state
        // and shows content.
        QTRY_COMPARE(screen.asyncView()->mode(), AsyncView::Mode::Content);
        // The count is 200 entries plus the one "Show older" row.
        QCOMPARE(screen.list()->count(), 201);
        QVERIFY(screen.hasShowOlderRow());
        // The list is newest first, and within one moment the later write comes first: P249 sits
        // above P248 although both share a timestamp.
        QCOMPARE(screen.list()->tileText(screen.list()->visibleIndex(0), "name"), "P249");
        // Row 199 is the 200th entry: 249 − 199 = 50, so P0 to P49 are left for the next page.
        QCOMPARE(screen.list()->tileText(screen.list()->visibleIndex(199), "name"), "P50");

        // A click on the row reads the other 50.
        const QModelIndex more = screen.list()->visibleIndex(200);
        // The row must be scrolled into view and laid out before its part rectangle is anything
        // but empty.
        screen.list()->scrollTo(more);
        testing::settleList();
        const QRect rect = screen.list()->partRect(more, AuditTileDelegate::kShowOlderPart);
        QVERIFY(!rect.isEmpty());
        QTest::mouseClick(screen.list()->viewport(), Qt::LeftButton, {}, rect.center());
        // All 250 entries show and the "Show older" row is gone, since nothing older remains.
        QTRY_COMPARE(screen.list()->count(), 250);
        QVERIFY(!screen.hasShowOlderRow());
        for (int i = 0; i < 250; ++i)
            QCOMPARE(screen.list()->tileText(screen.list()->visibleIndex(i), "name"),
                     QStringLiteral("P%1").arg(249 - i));

        // The refresh reads the first page again.
        entry(AuditAction::saleVoided, "new", "New one");
        // The screen does not follow new writes, so the count stays at 250 until the refresh.
        QCOMPARE(screen.list()->count(), 250); // only after the refresh
        screen.titleBar()->button("Refresh")->click();
        // With 251 entries now, the refresh drops the older page and reads back the first 200 plus
        // the "Show older" row.
        QTRY_COMPARE(screen.list()->count(), 201);
        // The new entry shares P249's moment and was written after it, so it heads the list.
        QCOMPARE(action(screen, 0), "Sale voided");
    }

    // Four entries are written a minute apart, so the list shows them in reverse order of writing.
    // Their texts hold markup that must show exactly as typed.
    void kindsAndTextsAsTheyAre()
    {
        TestEnv env;
        signInForTest("biz-7");
        env.clock().advanceSecs(60);
        entry(AuditAction::saleVoided, "s1", "<img src=x>", QStringLiteral("Total Le 120.00 — <b>not bold</b>"));
        env.clock().advanceSecs(60);
        entry(AuditAction::customerCreated, "c1", "Ama Owusu");
        env.clock().advanceSecs(60);
        entry(AuditAction::productEdited, "p1", "Rice 50kg", QStringLiteral("Price 450.00 → 475.00"));
        env.clock().advanceSecs(60);
        entry(AuditAction::customerDeleted, "c2", QString());
        // entry() cannot write NULL, so the name is cleared in the table directly to check that a
        // missing name shows as an empty text.
        LocalDb::instance().db().execute("UPDATE audit_log SET entity_name=NULL WHERE entity_id='c2'");

        AuditLogScreen screen;
        screen.resize(480, 640);
        screen.show();
        // With fewer than 200 entries there is no "Show older" row.
        QTRY_COMPARE(screen.list()->count(), 4);
        QVERIFY(!screen.hasShowOlderRow());
        QCOMPARE(action(screen, 0), "Customer deleted");
        QCOMPARE(screen.list()->tileText(screen.list()->visibleIndex(0), "name"), "");
        // Row 3 is the oldest entry, and its markup shows as literal characters.
        QCOMPARE(screen.list()->tileText(screen.list()->visibleIndex(3), "name"), "<img src=x>");
        QCOMPARE(screen.list()->tileText(screen.list()->visibleIndex(3), "detail"),
                 "Total Le 120.00 — <b>not bold</b>");
        // Lets pending layout and painting run, so the saved image shows the finished list.
        QCoreApplication::processEvents();
        screen.grab().save(TestEnv::outputDir() + "/audit_log_kinds.png");
    }

    // With no business in the session nothing is listed, even though another business has entries.
    void noBusinessShowsTheEmptyView()
    {
        TestEnv env;
        signInForTest({});
        entry(AuditAction::saleCreated, "s1", "Rice", std::nullopt, QStringLiteral("biz-1"));
        AuditLogScreen screen;
        screen.show();
        QTRY_COMPARE(screen.asyncView()->mode(), AsyncView::Mode::Empty);
        // The empty view's label is found by its object name.
        auto* text = screen.findChild<QLabel*>("EmptyText");
        QVERIFY(text && text->isVisible());
        QCOMPARE(text->text(), "No activity recorded yet.");
    }
};

// QTEST_MAIN with the widgets module builds a QApplication, which the screens need.
QTEST_MAIN(TestAuditLog)
#include "tst_audit_log.moc"
