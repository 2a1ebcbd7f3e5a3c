#pragma once

// The application window with its route table, signed in to business "b1"
// ("Kamara Stores"), for the tests of the sales screens. Header-only: only
// tests that link the screens include it.

#include "app/routes.h"
#include "app/twl_app.h"
#include "widgets/router/router_provider.h"
#include "core/security/secure_storage.h"
#include "providers/auth_provider.h"
#include "providers/customers_provider.h"
#include "screens/sales/sales_logic.h"
#include "support/provider_wait.h"
#include "support/screenshots.h"
#include "support/session_fixture.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "widgets/overlay.h"
#include "widgets/role_gate.h"
#include "widgets/snack_bar.h"
#include "support/ui_helpers.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <memory>

namespace twl::testing {

class CounterWindow {
public:
    explicit CounterWindow(const QString& role = QStringLiteral("Admin"))
    {
        waitTask(SecureStorage::instance().markSetUp());
        installAppRoutes();
        window_ = std::make_unique<TwlApp>();
        window_->resize(1100, 900);
        window_->followRouter();
        signInForTest(QStringLiteral("b1"), QStringLiteral("Kamara Stores"), role);
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_.get()))
            qWarning("window not exposed");
        settle();
    }
    ~CounterWindow()
    {
        window_.reset();
        signOutForTest();
        QApplication::processEvents();
    }
    CounterWindow(const CounterWindow&) = delete;
    CounterWindow& operator=(const CounterWindow&) = delete;

    TwlApp& window() { return *window_; }
    AppRouter& router() { return routerProvider().router(); }

    // Pushes a page, as a button of another screen does, and lets it show.
    void push(const QString& path)
    {
        router().push(path);
        settle();
    }

    // The page on top, also when a role gate holds it; null when it is
    // another kind of page.
    template <typename Page>
    Page* page()
    {
        QWidget* current = router().currentPage();
        if (auto* gate = qobject_cast<RoleGate*>(current))
            current = gate->content();
        return qobject_cast<Page*>(current);
    }

    Overlay* top() const { return Overlay::topmost(window_.get()); }
    template <typename Content>
    Content* topContent() const
    {
        Overlay* layer = top();
        return layer ? layer->findChild<Content*>() : nullptr;
    }
    QString snackText() const { return testing::lastSnack(window_.get()); }

    // A PNG of the window in the build tree's test output.
    void screenshot(const QString& name)
    {
        settle();
        testing::saveScreenshot(window_.get(), name + QStringLiteral(".png"));
    }

    static void settle()
    {
        settleProviders();
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            QTest::qWait(1);
        }
    }

private:
    std::unique_ptr<TwlApp> window_;
};

} // namespace twl::testing
