#pragma once

#include <QWidget>

namespace twl::reports {

// The page at "/reports": the five reports as cards; a card pushes its
// report's page. It reads nothing and looks the same for every role that
// reaches it.
class ReportsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ReportsScreen(QWidget* parent = nullptr);

    // Title and pushed path of each card, in order.
    static QList<QPair<QString, QString>> reportRoutes();
};

} // namespace twl::reports
