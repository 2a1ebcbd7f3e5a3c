#pragma once

#include "core/database/row.h"
#include "widgets/list_page.h"

#include <QColor>
#include <QPointer>

namespace twl {

namespace users {

// The colour of a role badge: "Account" gold, "Admin" blue, any other role
// green (compared exactly).
QColor roleColor(const QString& role);

// One user: a round letter, the username with its role badge below, and an
// "Edit" link unless the role is "Account".
class UserTileDelegate : public RecordTileDelegate {
    Q_OBJECT
public:
    using RecordTileDelegate::RecordTileDelegate;

    static constexpr auto kEditPart = "edit";

    int tileHeight(const Row& row, int width) const override;
    void paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const override;
    QList<TilePart> parts(const QRect& tile, const Row& row) const override;
    QMap<QString, QString> texts(const Row& row) const override;
};

} // namespace users

// The account's users ("/users", the account holder's only): the list, the
// "Add User" button and each staff user's "Edit" link, both opening the user
// form in a sheet.
class UsersScreen : public ListPage {
    Q_OBJECT
public:
    explicit UsersScreen(QWidget* parent = nullptr);

    // Opens the form: a new user without `existing`.
    void showForm(std::optional<Row> existing);

private:
    void follow();
    void render();

    QString accountId_;
    QPointer<AsyncProvider<Rows>> provider_;
};

} // namespace twl
