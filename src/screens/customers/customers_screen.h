#pragma once

#include "core/database/row.h"

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <map>

class QPushButton;
class QVBoxLayout;

namespace twl {

class AsyncView;
class SearchField;
class TitleBar;

namespace customers {
class CustomerTile;
}

// The customers of the current business with what each owes or holds as
// credit: search, add and edit, the detail with its history and payments,
// one customer's statement and statements to everyone who owes ("/customers").
class CustomersScreen : public QWidget {
    Q_OBJECT
public:
    explicit CustomersScreen(QWidget* parent = nullptr);
    ~CustomersScreen() override;

    // The search text as stored (trimmed).
    QString searchText() const { return search_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void _showDetail(const Row& customer);
    QWidget* _empty();
    QCoro::Task<> _batchReminder();
    QCoro::Task<> sendStatement(Row customer);
    void placeAddButton();

    QString search_;
    TitleBar* bar_;
    SearchField* searchField_;
    AsyncView* view_;
    QVBoxLayout* list_;
    QPushButton* addButton_;
    std::map<QString, customers::CustomerTile*> tiles_;
};

} // namespace twl
