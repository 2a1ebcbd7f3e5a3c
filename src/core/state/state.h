#pragma once

// A small reactive layer on Qt signals: notifiers that announce a change,
// holders of a value, asynchronous values and providers that reload when what
// they watch changes (coalesced to one reload per event-loop turn), and
// families of providers keyed by an argument.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace twl {

class Notifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();

public:
    void notifyChanged() { Q_EMIT changed(); }
};

// Holds one value and publishes every change.
template <typename T>
class StateHolder : public Notifier {
public:
    explicit StateHolder(T initial = T{}, QObject* parent = nullptr) : Notifier(parent), value_(std::move(initial)) {}

    const T& value() const { return value_; }
    void set(T value)
    {
        value_ = std::move(value);
        notifyChanged();
    }

private:
    T value_;
};

// An integer counter that only grows; every increment publishes.
class Counter : public StateHolder<int> {
    Q_OBJECT
public:
    using StateHolder<int>::StateHolder;
    // Adds one and returns the new value.
    int notify()
    {
        set(value() + 1);
        return value();
    }
};

template <typename T>
class AsyncValue {
public:
    enum class Status { Loading, Data, Error };

    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value)
    {
        AsyncValue v;
        v.status_ = Status::Data;
        v.value_ = std::move(value);
        return v;
    }
    static AsyncValue error(QString message)
    {
        AsyncValue v;
        v.status_ = Status::Error;
        v.error_ = std::move(message);
        return v;
    }

    Status status() const { return status_; }
    bool isLoading() const { return status_ == Status::Loading; }
    bool hasData() const { return status_ == Status::Data; }
    bool hasError() const { return status_ == Status::Error; }
    // The value of a Data state.
    const T& value() const { return *value_; }
    const T* valueOrNull() const { return value_ ? &*value_ : nullptr; }
    const QString& errorText() const { return error_; }

private:
    Status status_ = Status::Loading;
    std::optional<T> value_;
    QString error_;
};

// Text of an exception caught while loading.
QString describeException(std::exception_ptr error);

namespace state_detail {

// The views (screens) a provider's value is shown in, followed through their
// show and hide events. A view counts as shown until it is hidden, so one
// made and never shown (a test's) is treated as on show.
class Views : public QObject {
public:
    // `shown` runs when a view is shown again after a hide.
    Views(std::function<void()> shown, QObject* parent);
    void add(QObject* view);
    // Whether one of the views is shown (none once they are all gone).
    bool anyShown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> shown_;
    std::map<QObject*, bool> views_;
};

// Loads begun and not yet ended, and reloads waiting for the event loop, over
// every provider (tests wait for it to reach 0).
int& busyProviders();

} // namespace state_detail

// The number of providers loading or about to reload.
inline int busyProviderCount()
{
    return state_detail::busyProviders();
}

// Loads a value through a loader coroutine. The first read of `state()` starts
// a load; `invalidate()` and changes of watched notifiers schedule one reload
// per event-loop turn; `refresh()` reloads at once. The last value stays
// while a reload runs. A change while a load runs asks for one more load once
// it ends (not one per change); a load that finishes after a newer `refresh()`
// is dropped, so a late result never replaces a newer one. A loader that does
// not suspend completes within the call.
//
// A provider given views (`showIn`) reloads on a change only while one of
// them is shown: a change while all are hidden (or gone) marks the value
// stale, and it reloads when a view is shown again or its state is read.
template <typename T>
class AsyncProvider : public Notifier {
public:
    using Loader = std::function<QCoro::Task<T>()>;
    using SyncLoader = std::function<T()>;

    explicit AsyncProvider(Loader loader, QObject* parent = nullptr) : Notifier(parent), loader_(std::move(loader))
    {
        reloadTimer_.setSingleShot(true);
        reloadTimer_.setInterval(0);
        QObject::connect(&reloadTimer_, &QTimer::timeout, this, [this] { reloadNow(); });
    }

    ~AsyncProvider() override { setBusy(false); }

    // For values that touch no database: every read of the database goes
    // through a reader (see `readerRows` and LocalDb::readInBackground).
    static std::unique_ptr<AsyncProvider> fromSync(SyncLoader loader, QObject* parent = nullptr)
    {
        return std::make_unique<AsyncProvider>([loader = std::move(loader)]() -> QCoro::Task<T> { co_return loader(); },
                                               parent);
    }

    const AsyncValue<T>& state()
    {
        if (!started_)
            refresh();
        else if (stale_)
            schedule();
        return state_;
    }

    // Reloads whenever `notifier` changes.
    void watch(Notifier* notifier) { QObject::connect(notifier, &Notifier::changed, this, &AsyncProvider::invalidate); }

    // Reloads on changes only while `view` (or another view given) is shown.
    void showIn(QObject* view)
    {
        if (!views_)
            views_ = new state_detail::Views([this] { shown(); }, this);
        views_->add(view);
    }

    void invalidate()
    {
        if (!started_)
            return; // nobody has read it yet; the first read loads
        if (views_ && !views_->anyShown()) {
            stale_ = true; // read again when next shown
            return;
        }
        schedule();
    }

    void refresh()
    {
        started_ = true;
        stale_ = false;
        again_ = false;
        reloadTimer_.stop();
        const quint64 generation = ++generation_;
        run(generation);
    }

    bool hasPendingReload() const { return reloadTimer_.isActive(); }
    // A load is running or a reload is waiting (the shown value may be old).
    bool isReloading() const { return loading_ > 0 || reloadTimer_.isActive() || again_; }
    bool isStale() const { return stale_; }

private:
    void schedule()
    {
        stale_ = false;
        reloadTimer_.start();
        setBusy(true);
    }

    void shown()
    {
        if (stale_)
            schedule();
    }

    // A reload asked while a load runs waits for it, and then runs once.
    void reloadNow()
    {
        if (loading_ > 0) {
            again_ = true;
            return;
        }
        refresh();
    }

    void setBusy(bool busy)
    {
        if (busy == busy_)
            return;
        busy_ = busy;
        state_detail::busyProviders() += busy ? 1 : -1;
    }

    QCoro::Task<> run(quint64 generation)
    {
        QPointer<AsyncProvider> self(this);
        ++loading_;
        setBusy(true);
        std::optional<T> result;
        QString error;
        try {
            result.emplace(co_await loader_());
        } catch (...) {
            error = describeException(std::current_exception());
        }
        if (!self)
            co_return;
        --loading_;
        if (generation == generation_) {
            state_ = result ? AsyncValue<T>::data(std::move(*result)) : AsyncValue<T>::error(error);
            if (again_) {
                again_ = false;
                refresh();
            }
            notifyChanged();
        }
        if (!self)
            co_return;
        setBusy(isReloading());
    }

    Loader loader_;
    AsyncValue<T> state_;
    QTimer reloadTimer_;
    state_detail::Views* views_ = nullptr;
    quint64 generation_ = 0;
    int loading_ = 0;
    bool started_ = false;
    bool stale_ = false;
    bool again_ = false;
    bool busy_ = false;
};

// One provider per argument, created on first use and kept for the life of
// the family.
template <typename Key, typename Provider>
class Family {
public:
    using Factory = std::function<std::unique_ptr<Provider>(const Key&)>;

    explicit Family(Factory factory) : factory_(std::move(factory)) {}

    Provider& operator()(const Key& key)
    {
        auto it = items_.find(key);
        if (it == items_.end())
            it = items_.emplace(key, factory_(key)).first;
        return *it->second;
    }

    bool contains(const Key& key) const { return items_.count(key) > 0; }
    std::size_t size() const { return items_.size(); }

    template <typename F>
    void forEach(F&& f)
    {
        for (auto& [key, provider] : items_)
            f(key, *provider);
    }

private:
    Factory factory_;
    std::map<Key, std::unique_ptr<Provider>> items_;
};

} // namespace twl
