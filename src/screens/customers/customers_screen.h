#pragma once

#include "core/database/row.h"
#include "widgets/list_page.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace twl {

// The customers of the current business with what each owes or holds as
// credit: search, add and edit, the detail with its history and payments,
// one customer's statement and statements to everyone who owes ("/customers").
// Tiles are painted by `customers::CustomerTileDelegate`; its parts are
// "statement" and "edit".
class CustomersScreen : public ListPage {
    Q_OBJECT
public:
    explicit CustomersScreen(QWidget* parent = nullptr);
    ~CustomersScreen() override;

private:
    void render();
    void _showDetail(const Row& customer);
    QCoro::Task<> _batchReminder();
    QCoro::Task<> sendStatement(Row customer);
};

namespace customers {

// The customer tile: initial badge, name, phone and e-mail; on the right what
// the customer owes (gold pill), their credit (blue pill) or "Settled", and
// under it the statement chip ("Email" or "Share", part "statement") and
// "Edit" (part "edit"). Texts: "name", "phone", "email", "figure", "chip".
class CustomerTileDelegate : public RecordTileDelegate {
    Q_OBJECT
public:
    using RecordTileDelegate::RecordTileDelegate;
    int tileHeight(const Row& row, int width) const override;
    void paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const override;
    QList<TilePart> parts(const QRect& tile, const Row& row) const override;
    QMap<QString, QString> texts(const Row& row) const override;
};

} // namespace customers

} // namespace twl
