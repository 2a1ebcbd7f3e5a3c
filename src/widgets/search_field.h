#pragma once

#include <QLineEdit>

class QAction;

namespace twl {

// A one-line search box: a search icon, a grey hint while empty and, while it
// holds text, a small close button that clears it. `searchChanged` follows
// every keystroke and the clearing.
//
//   auto* search = new SearchField("Search customers…");
//   connect(search, &SearchField::searchChanged, this, &CustomersScreen::render);
class SearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchField(const QString& hint = QString(), QWidget* parent = nullptr);

    QAction* clearAction() const { return clear_; }

Q_SIGNALS:
    void searchChanged(const QString& text);

private:
    QAction* clear_;
};

} // namespace twl
