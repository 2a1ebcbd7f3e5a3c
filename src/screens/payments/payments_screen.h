#pragma once

#include "core/database/row.h"
#include "screens/payments/payments_logic.h"

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>

class QTabBar;

namespace twl {

class AsyncView;
class RecordListView;
class SearchField;

namespace payments {

// One tab of the payments screen: the business's parties of one kind with
// what each owes, those with something outstanding first, searched by name.
// A party opens its payment detail; a change there reloads the list.
class PartyList : public QWidget {
    Q_OBJECT
public:
    PartyList(PartyKind kind, QWidget* parent = nullptr);
    ~PartyList() override;

    PartyKind kind() const { return kind_; }
    // The list reads its parties only while it is active (its tab shown):
    // a business set while it is not is read when it becomes active.
    void setBusinessId(const QString& businessId);
    const QString& businessId() const { return businessId_; }
    void setActive(bool active);

    // Reads the parties again off the UI thread (a newer read supersedes an
    // older one); a failure before the first rows shows its text in red, a
    // later one keeps the rows shown.
    QCoro::Task<> load();

    RecordListView* list() const;
    SearchField* searchField() const;
    AsyncView* view() const;
    // The loaded rows with their balances, in name order.
    const Rows& rows() const { return rows_; }

Q_SIGNALS:
    void loaded();

private:
    void reload();
    void render();
    void openDetail(const Row& party);

    PartyKind kind_;
    QString businessId_;
    QString searchText_;
    Rows rows_;
    bool hasRows_ = false;
    bool active_ = false;
    bool stale_ = true; // the rows shown are not of `businessId_`
    int generation_ = 0;
    struct Widgets;
    std::unique_ptr<Widgets> w_;
};

} // namespace payments

// Money between the current business and its parties: the "Customers" and
// "Suppliers" tabs ("/payments/customer", "/payments/supplier"), each party's
// payments recorded, edited and deleted in its detail sheet.
class PaymentsScreen : public QWidget {
    Q_OBJECT
public:
    // "supplier" opens on the Suppliers tab, anything else on Customers.
    explicit PaymentsScreen(const QString& partyType = QStringLiteral("customer"), QWidget* parent = nullptr);
    ~PaymentsScreen() override;

    QTabBar* tabBar() const;
    payments::PartyList* partyList(payments::PartyKind kind) const;
    payments::PartyList* currentList() const;

private:
    void followSession();

    struct Widgets;
    std::unique_ptr<Widgets> w_;
};

} // namespace twl
