/*
 * Checks AuditService. It covers the label text for actions, that each log call writes one row and
 * advances DbNotifier by one, and that logging never fails its caller. It also covers reading a
 * business's log newest first in pages of 200. Rows are ordered by created_at and then id, both
 * descending. Older pages are fetched by passing the last row's created_at and id to getLogsBefore
 * and hasLogsBefore. The TestEnv clock lets several entries share one moment. RoleGuard's
 * profit-margin check is tested here too, with exact role matching.
 */
#include "core/database/local_db.h"
#include "core/platform/clock.h"
#include "core/services/audit_service.h"
#include "core/services/role_guard.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

#include <QTest>

using namespace twl;

class TestAuditService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void labels_data()
    {
        // The action is stored as an int, so the column need not carry the enum type, and labels()
        // casts it back.
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("label");
        QTest::newRow("first") << int(AuditAction::saleCreated) << "Sale created";
        QTest::newRow("void") << int(AuditAction::saleVoided) << "Sale voided";
        QTest::newRow("supplier deleted") << int(AuditAction::supplierDeleted) << "Supplier deleted";
        QTest::newRow("product edited") << int(AuditAction::productEdited) << "Product edited";
        QTest::newRow("last") << int(AuditAction::businessReset) << "Business reset";
    }
    void labels()
    {
        QFETCH(int, action);
        QFETCH(QString, label);
        QCOMPARE(auditLabel(AuditAction(action)), label);
    }

    void logWritesOneEntry()
    {
        TestEnv env;
        // The notifier value is read first so the check below shows exactly one increase per
        // logged entry.
        const int counter = DbNotifier::instance().value();
        AuditService::instance().log(AuditAction::productEdited, "b1", "batch-1", "Rice / B-7", "batch", "u1", "ann",
                                     QString("+3 (Count correction)"));
        AuditService::instance().log(AuditAction::supplierDeleted, "b1", "s1", "Kamara Traders", "supplier", "u1",
                                     "ann");
        QCOMPARE(DbNotifier::instance().value(), counter + 2);

        const Rows rows = AuditService::instance().getLogs("b1");
        QCOMPARE(rows.size(), 2);
        const Row& last = rows.first(); // same moment: the later entry first
        QCOMPARE(last.text("action"), "Supplier deleted");
        QCOMPARE(last.text("entity_type"), "supplier");
        QCOMPARE(last.text("entity_id"), "s1");
        QCOMPARE(last.text("entity_name"), "Kamara Traders");
        QCOMPARE(last.text("user_id"), "u1");
        QCOMPARE(last.text("username"), "ann");
        // Optional arguments that were left out are stored as SQL NULL, not as empty text.
        QVERIFY(last.isNull("detail"));
        QVERIFY(last.isNull("before_json"));
        QVERIFY(last.isNull("after_json"));
        // Both entries carry the TestEnv clock's moment, because the clock is not advanced between
        // them.
        QCOMPARE(last.text("created_at"), "2024-03-05T14:07:00.000");
        QCOMPARE(rows.last().text("detail"), "+3 (Count correction)");
        QCOMPARE(rows.last().text("action"), "Product edited");
    }

    void logNeverFailsItsCaller()
    {
        TestEnv env;
        // Inside a transaction the write is refused; the caller goes on.
        LocalDb::instance().transaction([](SqlDb&) {
            AuditService::instance().log(AuditAction::saleVoided, "b1", "s1", "Walk-in", "sale", "u1", "ann");
        });
        // No row exists afterwards: the refused write left nothing behind and did not throw.
        QCOMPARE(AuditService::instance().getLogs("b1").size(), 0);

        // With the file unreadable, log still returns normally while getLogs throws DbError, so
        // only the logger hides database failures.
        fixture::makeDatabaseUnreadable(env.databasePath());
        AuditService::instance().log(AuditAction::saleVoided, "b1", "s1", "Walk-in", "sale", "u1", "ann");
        QVERIFY_THROWS_EXCEPTION(DbError, AuditService::instance().getLogs("b1"));
    }

    void getLogsGivesThe200NewestOfTheBusiness()
    {
        TestEnv env;
        // The 250 b1 entries are one minute apart. b2 gets an entry at i = 0, 50, 100, 150 and
        // 200, five in all.
        for (int i = 0; i < 250; ++i) {
            env.clock().advanceSecs(60);
            AuditService::instance().log(AuditAction::productEdited, "b1", QString::number(i), "P", "product", "u1",
                                         "ann");
            if (i % 50 == 0)
                AuditService::instance().log(AuditAction::productEdited, "b2", "x", "P", "product", "u2", "bo");
        }
        const Rows rows = AuditService::instance().getLogs("b1");
        QCOMPARE(rows.size(), 200);
        // Newest first, and capped at 200 of the 250 entries: entity ids 249 down to 50.
        QCOMPARE(rows.first().text("entity_id"), "249");
        QCOMPARE(rows.last().text("entity_id"), "50");
        for (int i = 1; i < rows.size(); ++i)
            QVERIFY(rows[i - 1].text("created_at") > rows[i].text("created_at"));
        for (const Row& row : rows)
            QCOMPARE(row.text("business_id"), "b1");
        QCOMPARE(AuditService::instance().getLogs("b2").size(), 5);
    }

    // Pages by the keyset (created_at, id): entries written in the same
    // moment keep their order of writing across the page boundary.
    void olderPagesFollowTheKeyset()
    {
        TestEnv env;
        for (int i = 0; i < 250; ++i) {
            // Entries 0 to 2 share a moment, 3 to 5 the next, and so on. The 250 entries fill 84
            // moments, and the last holds only entry 249.
            if (i % 3 == 0)
                env.clock().advanceSecs(60); // three entries per moment
            AuditService::instance().log(AuditAction::saleCreated, "b1", QString::number(i), "S", "sale", "u1", "ann");
        }
        // This b2 entry shares the newest moment, yet it must not appear in b1's pages.
        AuditService::instance().log(AuditAction::saleCreated, "b2", "other", "S", "sale", "u2", "bo");
        AuditService& audit = AuditService::instance();
        const Rows first = audit.getLogs("b1");
        QCOMPARE(first.size(), 200);
        const Row& last = first.last();
        // The last row on the first page, entity 50, shares its moment with 48 and 49. The
        // boundary falls inside that moment, so only the id, which grows with each write here,
        // keeps 49 and 48 for the next page.
        QVERIFY(audit.hasLogsBefore("b1", last.text("created_at"), last.integer("id")));
        const Rows older = audit.getLogsBefore("b1", last.text("created_at"), last.integer("id"));
        // 250 entries minus the 200 already shown leaves 50 older rows.
        QCOMPARE(older.size(), 50);
        QStringList order;
        for (const Rows* page : {&first, &older})
            for (const Row& row : *page)
                order << row.text("entity_id");
        QStringList expected;
        for (int i = 249; i >= 0; --i)
            expected << QString::number(i);
        QCOMPARE(order, expected);
        // Past the oldest entry, hasLogsBefore is false and getLogsBefore is empty.
        QVERIFY(!audit.hasLogsBefore("b1", older.last().text("created_at"), older.last().integer("id")));
        QVERIFY(audit.getLogsBefore("b1", older.last().text("created_at"), older.last().integer("id")).isEmpty());

        // Both reads are served by the business index.
        for (const QString& sql :
             {QStringLiteral("SELECT * FROM audit_log WHERE business_id = ? AND (created_at, id) < (?, ?) "
                             "ORDER BY created_at DESC, id DESC LIMIT 200"),
              QStringLiteral("SELECT * FROM audit_log WHERE business_id = ? "
                             "ORDER BY created_at DESC, id DESC LIMIT 200")}) {
            QString plan;
            // EXPLAIN QUERY PLAN gives one row per step, with its text in the detail column. The
            // row-value query binds three placeholders; the other query binds one.
            for (const Row& step :
                 LocalDb::instance().db().query("EXPLAIN QUERY PLAN " + sql,
                                                sql.count('?') == 3 ? QVariantList{"b1", "x", 1} : QVariantList{"b1"}))
                plan += step.text("detail") + "\n";
            // Naming idx_audit_business with no TEMP B-TREE means SQLite both filters and orders
            // through the index, with no separate sort.
            QVERIFY2(plan.contains("idx_audit_business") && !plan.contains("TEMP B-TREE"), qPrintable(plan));
        }
    }

    void profitMargins_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("allowed");
        // Only the exact strings Account and Admin are allowed. Other cases, padding, unknown
        // roles, empty and null roles are all refused.
        QTest::newRow("Account") << "Account" << true;
        QTest::newRow("Admin") << "Admin" << true;
        QTest::newRow("Sales") << "Sales" << false;
        QTest::newRow("lower case") << "admin" << false;
        QTest::newRow("upper case") << "ACCOUNT" << false;
        QTest::newRow("padded") << " Admin" << false;
        QTest::newRow("unknown") << "Owner" << false;
        QTest::newRow("empty") << "" << false;
        // A null QString is tested apart from the empty one, and both are refused.
        QTest::newRow("none") << QString() << false;
    }
    void profitMargins()
    {
        QFETCH(QString, role);
        QFETCH(bool, allowed);
        QCOMPARE(RoleGuard::instance().canSeeProfitMargins(role), allowed);
    }
};

QTEST_GUILESS_MAIN(TestAuditService)
#include "tst_audit_service.moc"
