/*
 * Drives an AsyncView through its modes using a provider that computes synchronously. The view
 * starts in Loading with a spinner. A render lambda, connected to the provider's changed signal,
 * passes each state to follow, which chooses Empty, Content or Error. A retry callback set on the
 * view runs when its Retry button is clicked. A second test checks that a custom empty widget
 * takes the place of the view's own empty page.
 */
#include "widgets/theme/app_theme.h"
#include "support/ui_helpers.h"
#include "widgets/async_view.h"
#include "widgets/spinner.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

using namespace twl;

class TestAsyncView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void followsAProvider()
    {
        auto* list = new QLabel("rows");
        AsyncView view(list);
        view.setEmptyText("No customers yet");
        view.resize(400, 300);
        view.show();
        QCOMPARE(view.mode(), AsyncView::Mode::Loading);
        QVERIFY(view.currentWidget()->findChild<Spinner*>());

        int rows = 0;
        bool fail = false;
        // The lambda captures rows and fail by reference, so each refresh sees the values set just
        // before it. The thrown message is what errorText reports further down.
        auto provider = AsyncProvider<int>::fromSync([&] {
            if (fail)
                throw std::runtime_error("disk I/O error");
            return rows;
        });
        // The predicate decides Empty. With rows at 0 the view shows Empty, and with rows at 3 it
        // shows the list widget as Content.
        auto render = [&] { view.follow(provider->state(), [](int n) { return n == 0; }); };
        QObject::connect(provider.get(), &Notifier::changed, &view, render);
        // Called once by hand so the view takes the provider's current state without waiting for a
        // changed signal.
        render();
        QCOMPARE(view.mode(), AsyncView::Mode::Empty);

        rows = 3;
        provider->refresh();
        QCOMPARE(view.mode(), AsyncView::Mode::Content);
        QCOMPARE(view.currentWidget(), list);

        fail = true;
        int retries = 0;
        // The retry clears fail before refreshing, so the refresh succeeds and the connected
        // render puts the view back into Content.
        view.setRetry([&] {
            ++retries;
            fail = false;
            provider->refresh();
        });
        provider->refresh();
        QCOMPARE(view.mode(), AsyncView::Mode::Error);
        QCOMPARE(view.errorText(), QString("disk I/O error"));
        auto* error = view.findChild<QLabel*>("AsyncError");
        QCOMPARE(error->alignment(), Qt::AlignCenter);
        QCOMPARE(error->property("error").toBool(), true);

        // One click must run the retry exactly once and leave the view on the list again.
        twl::testing::findButton(&view, "Retry")->click();
        QCOMPARE(retries, 1);
        QCOMPARE(view.mode(), AsyncView::Mode::Content);
    }

    void customEmptyView()
    {
        AsyncView view(new QLabel("rows"));
        auto* empty = new QLabel("No sales yet");
        view.setEmptyWidget(empty);
        view.setEmptyText("ignored"); // the own empty text is gone
        view.showEmpty();
        QCOMPARE(view.currentWidget(), empty);
    }
};

QTEST_MAIN(TestAsyncView)
#include "tst_async_view.moc"
