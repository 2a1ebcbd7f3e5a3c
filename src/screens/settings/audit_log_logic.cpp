/*
 * Classifies audit actions by the words in their text and reads audit entries a page at a time.
 * The first page comes through a provider cached per business. Each later page is read below the
 * last entry shown, using that entry's time and id.
 */
#include "screens/settings/audit_log_logic.h"

#include "core/database/local_db.h"
#include "core/services/audit_service.h"

#include <memory>

namespace twl::settings {

namespace {

// Matches as a substring, so "Voided sale" holds "Void" and "Created product" holds "Create".
bool hasWord(const QString& text, const QString& word)
{
    QString capitalised = word;
    capitalised[0] = capitalised[0].toUpper();
    return text.contains(word, Qt::CaseSensitive) || text.contains(capitalised, Qt::CaseSensitive);
}

} // namespace

AuditKind auditKind(const QString& action)
{
    // Red words are checked first, so "Delete and create" is red with a bin. Among red words, void
    // wins over reset, which wins over delete.
    const bool voided = hasWord(action, QStringLiteral("void"));
    const bool reset = hasWord(action, QStringLiteral("reset"));
    if (voided || reset || hasWord(action, QStringLiteral("delete"))) {
        return {AuditTone::red, voided ? AuditGlyph::crossedCircle : reset ? AuditGlyph::restore : AuditGlyph::bin};
    }
    if (hasWord(action, QStringLiteral("create")))
        return {AuditTone::green, AuditGlyph::addCircle};
    // An action holding "recorded" is green with the payment icon.
    if (hasWord(action, QStringLiteral("recorded")))
        return {AuditTone::green, AuditGlyph::payment};
    return {AuditTone::gold, AuditGlyph::pencil};
}

AsyncProvider<Rows>& auditLogProvider(const QString& businessId)
{
    // One entry per business for the life of the process; only the page's
    // refresh action reads it again.
    static Family<QString, AsyncProvider<Rows>> family([](const QString& id) {
        return std::make_unique<AsyncProvider<Rows>>([id]() -> QCoro::Task<Rows> {
            auto read = LocalDb::instance().readInBackground([id](SqlDb& db) { return AuditService::getLogs(db, id); });
            co_return co_await std::move(read);
        });
    });
    return family(businessId);
}

Rows olderAuditEntries(const QString& businessId, const Rows& shown)
{
    if (shown.isEmpty())
        return {};
    // The last shown row's created_at and id go together as the point to read below, so nothing is
    // read for an empty list.
    const Row& last = shown.last();
    return AuditService::instance().getLogsBefore(businessId, last.text(QStringLiteral("created_at")),
                                                  last.integer(QStringLiteral("id")));
}

bool hasOlderAuditEntries(const QString& businessId, const Rows& shown)
{
    if (shown.isEmpty())
        return false;
    const Row& last = shown.last();
    return AuditService::instance().hasLogsBefore(businessId, last.text(QStringLiteral("created_at")),
                                                  last.integer(QStringLiteral("id")));
}

} // namespace twl::settings
