#pragma once

#include "core/database/row.h"
#include "widgets/list_page.h"

#include <QPointer>

namespace twl {

namespace settings {

// Paints one audit entry (a tinted badge with the kind's icon; the action in
// bold with its time; the entity name, the detail and the user), or the
// "Show older" row that ends a list with older entries below it.
class AuditTileDelegate : public RecordTileDelegate {
    Q_OBJECT
public:
    using RecordTileDelegate::RecordTileDelegate;

    static constexpr auto kShowOlderId = "show-older";
    static constexpr auto kShowOlderPart = "showOlder";

    int tileHeight(const Row& row, int width) const override;
    void paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const override;
    QList<TilePart> parts(const QRect& tile, const Row& row) const override;
    QMap<QString, QString> texts(const Row& row) const override;
};

} // namespace settings

// The current business's audit entries, newest first ("/settings/audit-log"):
// the first 200 from `auditLogProvider`, then 200 more for each tap on
// "Show older". The refresh action reads the first page again.
class AuditLogScreen : public ListPage {
    Q_OBJECT
public:
    explicit AuditLogScreen(QWidget* parent = nullptr);

    // Appends the next page of older entries (what "Show older" does).
    void showOlder();
    bool hasShowOlderRow() const;

private:
    void follow();
    void render();
    QString businessId() const;

    QString businessId_;
    QPointer<AsyncProvider<Rows>> provider_;
    Rows older_;
};

} // namespace twl
