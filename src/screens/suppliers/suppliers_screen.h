#pragma once

#include "core/database/row.h"

#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace twl {

class AsyncView;
class SearchField;
class TitleBar;

// The suppliers page ("/suppliers"): the live suppliers of the current
// business with what is owed to each, a search by name or phone, the
// supplier form, the detail with its history and payment form, the guarded
// delete and the payment requests (one supplier's, or every supplier owed
// money). Its rows come from suppliersProvider. The route table offers it
// only to allowedRoles().
class SuppliersScreen : public QWidget {
    Q_OBJECT
public:
    explicit SuppliersScreen(QWidget* parent = nullptr);

    // The roles offered the page ("Sales" is not).
    static QStringList allowedRoles() { return {QStringLiteral("Account"), QStringLiteral("Admin")}; }

    QString searchText() const { return search_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void _showForm(const std::optional<Row>& existing);
    void _showDetail(const Row& supplier);
    QCoro::Task<> _deleteSupplier(Row supplier);
    QCoro::Task<> _batchReminder();
    QCoro::Task<> sendOne(Row supplier);
    QWidget* _empty();
    void placeAddButton();

    QString search_;
    TitleBar* bar_;
    SearchField* searchField_;
    AsyncView* view_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    QPushButton* addButton_;
};

} // namespace twl
