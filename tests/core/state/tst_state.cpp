#include "core/state/state.h"

#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTimer>

#include <stdexcept>

using namespace twl;

namespace {

QCoro::Task<int> delayed(int value, int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
    co_return value;
}

} // namespace

class TestState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void holderPublishesEveryChange()
    {
        StateHolder<QString> holder("a");
        QSignalSpy spy(&holder, &Notifier::changed);
        holder.set("b");
        holder.set("b");
        QCOMPARE(holder.value(), QString("b"));
        QCOMPARE(spy.count(), 2);

        Counter counter;
        QCOMPARE(counter.value(), 0);
        QCOMPARE(counter.notify(), 1);
        QCOMPARE(counter.notify(), 2);
    }

    void firstReadLoadsAndErrorsAreCaptured()
    {
        int calls = 0;
        bool fail = false;
        auto provider = AsyncProvider<int>::fromSync([&] {
            ++calls;
            if (fail)
                throw std::runtime_error("disk is gone");
            return calls * 10;
        });
        QCOMPARE(calls, 0); // nothing before the first read
        QVERIFY(provider->state().hasData());
        QCOMPARE(provider->state().value(), 10);
        QCOMPARE(calls, 1);

        fail = true;
        provider->refresh();
        QVERIFY(provider->state().hasError());
        QCOMPARE(provider->state().errorText(), QString("disk is gone"));
    }

    void watchedChangesCoalesceToOneReload()
    {
        Counter source;
        int calls = 0;
        auto provider = AsyncProvider<int>::fromSync([&] { return ++calls; });
        provider->watch(&source);
        QCOMPARE(provider->state().value(), 1);
        QSignalSpy spy(provider.get(), &Notifier::changed);
        source.notify();
        source.notify();
        provider->invalidate();
        QCOMPARE(calls, 1); // nothing until the event loop turns
        QVERIFY(provider->hasPendingReload());
        QTRY_COMPARE(calls, 2);
        QCoreApplication::processEvents();
        QCOMPARE(calls, 2);
        QCOMPARE(provider->state().value(), 2);
        QCOMPARE(spy.count(), 1);
    }

    void lateResultNeverReplacesNewer()
    {
        int call = 0;
        AsyncProvider<int> provider([&]() -> QCoro::Task<int> {
            ++call;
            // The first load is slow, the second fast.
            return call == 1 ? delayed(1, 80) : delayed(2, 5);
        });
        QVERIFY(provider.state().isLoading());
        provider.refresh();
        QTRY_VERIFY(provider.state().hasData());
        QCOMPARE(provider.state().value(), 2);
        QTest::qWait(120);
        QCOMPARE(provider.state().value(), 2);
    }

    void familyKeepsOneProviderPerKey()
    {
        int created = 0;
        Family<QString, StateHolder<int>> family([&](const QString& key) {
            ++created;
            return std::make_unique<StateHolder<int>>(int(key.size()));
        });
        StateHolder<int>& a = family("abc");
        StateHolder<int>& again = family("abc");
        QCOMPARE(&a, &again);
        QCOMPARE(a.value(), 3);
        QCOMPARE(family("x").value(), 1);
        QCOMPARE(created, 2);
        QCOMPARE(family.size(), std::size_t(2));
    }
};

QTEST_GUILESS_MAIN(TestState)
#include "tst_state.moc"
