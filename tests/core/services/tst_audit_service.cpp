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
        QVERIFY(last.isNull("detail"));
        QVERIFY(last.isNull("before_json"));
        QVERIFY(last.isNull("after_json"));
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
        QCOMPARE(AuditService::instance().getLogs("b1").size(), 0);

        fixture::makeDatabaseUnreadable(env.databasePath());
        AuditService::instance().log(AuditAction::saleVoided, "b1", "s1", "Walk-in", "sale", "u1", "ann");
        QVERIFY_THROWS_EXCEPTION(DbError, AuditService::instance().getLogs("b1"));
    }

    void getLogsGivesThe200NewestOfTheBusiness()
    {
        TestEnv env;
        for (int i = 0; i < 250; ++i) {
            env.clock().advanceSecs(60);
            AuditService::instance().log(AuditAction::productEdited, "b1", QString::number(i), "P", "product", "u1",
                                         "ann");
            if (i % 50 == 0)
                AuditService::instance().log(AuditAction::productEdited, "b2", "x", "P", "product", "u2", "bo");
        }
        const Rows rows = AuditService::instance().getLogs("b1");
        QCOMPARE(rows.size(), 200);
        QCOMPARE(rows.first().text("entity_id"), "249");
        QCOMPARE(rows.last().text("entity_id"), "50");
        for (int i = 1; i < rows.size(); ++i)
            QVERIFY(rows[i - 1].text("created_at") > rows[i].text("created_at"));
        for (const Row& row : rows)
            QCOMPARE(row.text("business_id"), "b1");
        QCOMPARE(AuditService::instance().getLogs("b2").size(), 5);
    }

    void profitMargins_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("Account") << "Account" << true;
        QTest::newRow("Admin") << "Admin" << true;
        QTest::newRow("Sales") << "Sales" << false;
        QTest::newRow("lower case") << "admin" << false;
        QTest::newRow("upper case") << "ACCOUNT" << false;
        QTest::newRow("padded") << " Admin" << false;
        QTest::newRow("unknown") << "Owner" << false;
        QTest::newRow("empty") << "" << false;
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
