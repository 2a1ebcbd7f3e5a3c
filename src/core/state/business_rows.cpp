#include "core/state/business_rows.h"

#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/session/user_session.h"

#include <map>
#include <string>
#include <vector>

namespace twl {

namespace {

std::map<std::string, std::unique_ptr<Notifier>>& holders()
{
    static std::map<std::string, std::unique_ptr<Notifier>> map;
    return map;
}

struct Hook {
    std::string name;
    std::function<void()> run;
};

// In the order they were added; run newest first, since a later holder may
// lean on an earlier one.
std::vector<Hook>& hooks()
{
    static std::vector<Hook> list;
    return list;
}

} // namespace

namespace state_detail {

Notifier* findHolder(const char* name)
{
    auto& map = holders();
    const auto it = map.find(name);
    return it == map.end() ? nullptr : it->second.get();
}

Notifier& storeHolder(const char* name, std::unique_ptr<Notifier> holder)
{
    auto& slot = holders()[name];
    slot = std::move(holder);
    return *slot;
}

} // namespace state_detail

QString currentSessionBusinessId()
{
    const std::optional<UserSession>& session = sessionProvider().value();
    return session ? session->businessId.value_or(QString()) : QString();
}

namespace {

std::unique_ptr<AsyncProvider<Rows>> watchingBusiness(std::unique_ptr<AsyncProvider<Rows>> provider)
{
    provider->watch(&dbChangeProvider());
    provider->watch(&sessionProvider());
    return provider;
}

} // namespace

AsyncProvider<Rows>& businessRows(const char* name, Rows (*load)(SqlDb& db, const QString& businessId))
{
    return sharedHolder<AsyncProvider<Rows>>(name, [load] {
        return watchingBusiness(std::make_unique<AsyncProvider<Rows>>([load]() -> QCoro::Task<Rows> {
            const QString businessId = currentSessionBusinessId();
            if (businessId.isEmpty()) {
                const Rows none;
                co_return none;
            }
            auto read =
                LocalDb::instance().readInBackground([load, businessId](SqlDb& db) { return load(db, businessId); });
            co_return co_await std::move(read);
        }));
    });
}

AsyncProvider<Rows>& businessRows(const char* name, Rows (*load)(const QString& businessId))
{
    return sharedHolder<AsyncProvider<Rows>>(name, [load] {
        return watchingBusiness(AsyncProvider<Rows>::fromSync([load] {
            const QString businessId = currentSessionBusinessId();
            return businessId.isEmpty() ? Rows{} : load(businessId);
        }));
    });
}

void resetAll()
{
    // Holders are dropped outside the map, so a holder's destructor that
    // reads another holder finds a consistent map.
    auto dropped = std::move(holders());
    holders().clear();
    dropped.clear();
    // A hook is dropped once run: the holder adds it again when it is next made.
    std::vector<Hook> pending = std::move(hooks());
    hooks().clear();
    for (auto it = pending.rbegin(); it != pending.rend(); ++it)
        it->run();
}

void onResetAll(const char* name, std::function<void()> hook)
{
    for (const Hook& existing : hooks()) {
        if (existing.name == name)
            return;
    }
    hooks().push_back({name, std::move(hook)});
}

} // namespace twl
