/*
 * Checks Result, which holds either a value or an Error. Two helpers return either the given
 * failure or a success, and each data row is read back through the bool conversion, value(),
 * error() and errorText(). Reading the absent side throws: std::bad_variant_access for
 * Result<QString> and std::bad_optional_access for Result<void>. errorText() on a success is
 * simply empty. A second test uses an error type derived from Error to show that its extra fields
 * survive inside a Result.
 */
#include "core/result.h"

#include <QTest>

#include <optional>
#include <variant>

using namespace twl;

namespace {

// A failure that carries what its caller may act on.
struct Excess : Error {
    // Left empty unless given, so an Excess built from its base alone has no payload.
    std::optional<double> extra = std::nullopt;
};

Result<QString> lookUp(const std::optional<Error>& failure)
{
    if (failure)
        return *failure;
    return QStringLiteral("sale-1");
}

Result<void> check(const std::optional<Error>& failure)
{
    if (failure)
        return *failure;
    // An empty brace list converts to the success state of Result<void>.
    return {};
}

} // namespace

class TestResult : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void valueOrError_data()
    {
        QTest::addColumn<std::optional<Error>>("failure");
        QTest::newRow("value") << std::optional<Error>();
        QTest::newRow("invalid") << std::optional<Error>(Error::invalid("Cart is empty."));
        QTest::newRow("not found") << std::optional<Error>(Error::notFound("Sale not found."));
        QTest::newRow("conflict") << std::optional<Error>(Error::conflict("Not enough stock."));
        QTest::newRow("forbidden") << std::optional<Error>(Error::forbidden("Only the account holder."));
        QTest::newRow("storage") << std::optional<Error>(Error::storage("Failed to save sale: disk I/O error"));
        // An empty text is still a failure.
        QTest::newRow("failure without text") << std::optional<Error>(Error::invalid({}));
    }
    void valueOrError()
    {
        QFETCH(std::optional<Error>, failure);
        const Result<QString> result = lookUp(failure);
        const Result<void> done = check(failure);
        // A result is true exactly when the row has no failure, for both result types.
        QCOMPARE(bool(result), !failure);
        QCOMPARE(bool(done), !failure);
        if (!failure) {
            QCOMPARE(result.value(), QStringLiteral("sale-1"));
            QCOMPARE(result.errorText(), QString());
            QCOMPARE(done.errorText(), QString());
            QVERIFY_THROWS_EXCEPTION(std::bad_variant_access, result.error());
            QVERIFY_THROWS_EXCEPTION(std::bad_optional_access, done.error());
            return;
        }
        // Kinds are compared as ints; the kind and text passed in must come back unchanged.
        QCOMPARE(int(result.error().kind), int(failure->kind));
        QCOMPARE(result.errorText(), failure->text);
        QCOMPARE(int(done.error().kind), int(failure->kind));
        QCOMPARE(done.errorText(), failure->text);
        // Reading a value that is not there never yields a default one.
        QVERIFY_THROWS_EXCEPTION(std::bad_variant_access, result.value());
    }

    void errorTypeCarriesItsPayload()
    {
        // Aggregate initialisation fills the Error base first, then extra.
        const Result<int, Excess> refused = Excess{Error::conflict("At most Le 20.00."), 5.0};
        QVERIFY(!refused);
        QCOMPARE(refused.errorText(), QStringLiteral("At most Le 20.00."));
        // value_or(0) turns a lost payload into 0, which can never equal 5.0.
        QCOMPARE(refused.error().extra.value_or(0), 5.0);
        const Result<int, Excess> plain = Excess{Error::forbidden("No.")};
        QVERIFY(!plain.error().extra);
        // A plain int converts to the success state.
        const Result<int, Excess> written = 7;
        QCOMPARE(written.value(), 7);
    }
};

QTEST_GUILESS_MAIN(TestResult)
#include "tst_result.moc"
