/*
 * Tests the state primitives. StateHolder publishes every set and Counter counts its
 * notifications. AsyncProvider loads on first read, turns a thrown exception into an error state,
 * and folds several watched changes in one event-loop turn into one reload. It also drops a result
 * that arrives after a newer one, queues one more load when changes arrive mid-load, and only
 * marks itself stale while all its views are hidden. Family builds one instance per key and
 * returns it again on later lookups. The two coroutine helpers give a load an end the test
 * controls: a timer or a Notifier signal.
 */
#include "core/state/state.h"

#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <QEvent>

#include <stdexcept>

using namespace twl;

namespace {

// The QTimer lives in the coroutine frame, so it stays alive while the coroutine is suspended, and
// the task completes only once the event loop delivers the timeout.
QCoro::Task<int> delayed(int value, int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
    co_return value;
}

// `value` once `gate` changes.
QCoro::Task<int> gated(int value, Notifier* gate)
{
    // The coroutine suspends until the gate emits changed, so the test decides exactly when a
    // load's result becomes available.
    co_await qCoro(gate, &Notifier::changed);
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
        // Setting the same value twice still emits each time: two sets of "b" give two signals.
        holder.set("b");
        holder.set("b");
        QCOMPARE(holder.value(), QString("b"));
        QCOMPARE(spy.count(), 2);

        Counter counter;
        QCOMPARE(counter.value(), 0);
        // notify returns the new count, starting from 0: the first call gives 1, the second 2.
        QCOMPARE(counter.notify(), 1);
        QCOMPARE(counter.notify(), 2);
    }

    void firstReadLoadsAndErrorsAreCaptured()
    {
        int calls = 0;
        bool fail = false;
        // fromSync wraps a plain function; an exception it throws becomes the error state,
        // carrying the exception's message.
        auto provider = AsyncProvider<int>::fromSync([&] {
            ++calls;
            if (fail)
                throw std::runtime_error("disk is gone");
            return calls * 10;
        });
        QCOMPARE(calls, 0); // nothing before the first read
        // The first read of state() runs the load at once: data is already there and the function
        // has run exactly once, producing 10.
        QVERIFY(provider->state().hasData());
        QCOMPARE(provider->state().value(), 10);
        QCOMPARE(calls, 1);

        fail = true;
        // refresh runs the function again; the throw replaces the earlier data with an error.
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
        // Two source changes and an invalidate within one turn must add up to a single reload and
        // a single changed signal.
        source.notify();
        source.notify();
        provider->invalidate();
        QCOMPARE(calls, 1); // nothing until the event loop turns
        QVERIFY(provider->hasPendingReload());
        QTRY_COMPARE(calls, 2);
        // After the reload, one more turn of the event loop checks that no second reload was left
        // queued.
        QCoreApplication::processEvents();
        QCOMPARE(calls, 2);
        QCOMPARE(provider->state().value(), 2);
        QCOMPARE(spy.count(), 1);
    }

    void lateResultNeverReplacesNewer()
    {
        int call = 0;
        // The first load finishes with 1 after 80 ms and the second with 2 after 5 ms, so the
        // newer result lands first.
        AsyncProvider<int> provider([&]() -> QCoro::Task<int> {
            ++call;
            // The first load is slow, the second fast.
            return call == 1 ? delayed(1, 80) : delayed(2, 5);
        });
        QVERIFY(provider.state().isLoading());
        provider.refresh();
        QTRY_VERIFY(provider.state().hasData());
        QCOMPARE(provider.state().value(), 2);
        // 120 ms lets the slow first load finish; its late value 1 must not overwrite 2.
        QTest::qWait(120);
        QCOMPARE(provider.state().value(), 2);
    }

    void changesDuringALoadAskForOneMoreLoad()
    {
        Counter source;
        Notifier gate; // each change lets one waiting load end
        int calls = 0;
        // Each load yields its call number times 10, and only after the gate next changes.
        AsyncProvider<int> provider([&] { return gated(++calls * 10, &gate); });
        provider.watch(&source);
        QSignalSpy published(&provider, &Notifier::changed);
        // Lets the waiting load end and waits for what it publishes.
        const auto open = [&] {
            const int before = int(published.count());
            gate.notifyChanged();
            QTRY_VERIFY(published.count() > before);
        };
        QVERIFY(provider.state().isLoading());
        open();
        QCOMPARE(provider.state().value(), 10);
        // busyProviderCount counts providers with a load in flight; it is 0 once the first load
        // has published.
        QCOMPARE(busyProviderCount(), 0);

        // A burst of changes while the reload runs: the value shown stays,
        // and one more load follows the one running.
        source.notify();
        // One event-loop turn lets the change start reload 2 (calls becomes 2) while the shown
        // value stays 10.
        QCoreApplication::processEvents();
        QCOMPARE(calls, 2);
        QVERIFY(provider.isReloading());
        QCOMPARE(busyProviderCount(), 1);
        // Three more changes during reload 2 start nothing new: calls stays 2, and one follow-up
        // is owed.
        for (int i = 0; i < 3; ++i) {
            source.notify();
            QCoreApplication::processEvents();
        }
        QCOMPARE(calls, 2);
        QCOMPARE(provider.state().value(), 10);
        // Opening the gate ends reload 2 with 20 and starts the owed follow-up at once (calls 3);
        // the next opening ends it with 30, and nothing more runs.
        open();
        QCOMPARE(provider.state().value(), 20);
        QCOMPARE(calls, 3);
        open();
        QCOMPARE(provider.state().value(), 30);
        QVERIFY(!provider.isReloading());
        QCOMPARE(busyProviderCount(), 0);
    }

    void hiddenViewsLeaveTheValueStaleUntilShown()
    {
        Counter source;
        int calls = 0;
        auto provider = AsyncProvider<int>::fromSync([&] { return ++calls; });
        provider->watch(&source);
        auto first = std::make_unique<QObject>();
        auto second = std::make_unique<QObject>();
        // showIn registers both objects as views; the provider reacts to their Show and Hide
        // events.
        provider->showIn(first.get());
        provider->showIn(second.get());
        QCOMPARE(provider->state().value(), 1);
        const auto send = [](QObject* view, QEvent::Type type) {
            QEvent event(type);
            QCoreApplication::sendEvent(view, &event);
        };

        // One view still shows: changes reload.
        send(first.get(), QEvent::Hide);
        source.notify();
        QTRY_COMPARE(calls, 2);

        // Both hidden: changes only mark it stale, however many.
        send(second.get(), QEvent::Hide);
        source.notify();
        source.notify();
        QCoreApplication::processEvents();
        QCOMPARE(calls, 2);
        QVERIFY(provider->isStale());
        QCOMPARE(busyProviderCount(), 0);
        // Shown again: one reload.
        send(second.get(), QEvent::Show);
        QTRY_COMPARE(calls, 3);
        QVERIFY(!provider->isStale());

        // A read of the state while hidden reloads a stale value too.
        send(second.get(), QEvent::Hide);
        source.notify();
        QCoreApplication::processEvents();
        QCOMPARE(calls, 3);
        QCOMPARE(provider->state().value(), 3); // the last value, while it reloads
        QTRY_COMPARE(calls, 4);

        // Once its views are gone, a change waits for the next read.
        send(second.get(), QEvent::Show);
        // The second view is shown again before both objects are destroyed, so destruction and not
        // a Hide event removes them.
        first.reset();
        second.reset();
        source.notify();
        QCoreApplication::processEvents();
        QCOMPARE(calls, 4);
        QCOMPARE(provider->state().value(), 4);
        QTRY_COMPARE(calls, 5);
    }

    void familyKeepsOneProviderPerKey()
    {
        int created = 0;
        // The factory runs once per new key and stores the key's length: "abc" gives 3 and "x"
        // gives 1, so two keys mean two creations.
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
