/*
 * Tests the Sheet overlay that rises from the bottom of a window. It covers its height fraction
 * (initial and largest) with clamping, handle drags, resizing with the window, fitting its content
 * with a pinned save button, scrolling a form error into view, closing rules (including while
 * busy), the results of waitClosed, stacked sheets, and the BusyButton and FormErrorBox widgets.
 * init gives every test a fresh, active 1000×800 main window, and cleanup deletes that window.
 * sampleForm and longForm build the forms the sheets hold.
 */
#include "widgets/theme/app_theme.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/form.h"
#include "widgets/sheet.h"
#include "widgets/spinner.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

using namespace twl;
using twl::testing::wholeInSheet;

namespace {

// A small form as screens put in sheets.
QWidget* sampleForm(QLineEdit** nameOut = nullptr)
{
    // The form is returned without a parent. The error box is filled before it is added, and
    // nameOut hands back the prefilled name field.
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    auto* title = new QLabel("Add Customer");
    title->setProperty("title", true);
    title->setFont(AppTheme::titleFont(20));
    layout->addWidget(title);
    auto* error = new FormErrorBox;
    error->setError("A customer with this name already exists.");
    layout->addWidget(error);
    auto* name = new QLineEdit;
    name->setText("Aminata Kamara");
    layout->addWidget(labeledField("Customer Name", name));
    layout->addWidget(labeledField("Phone (optional)", new QLineEdit));
    layout->addWidget(new BusyButton("Save Customer"));
    if (nameOut)
        *nameOut = name;
    return form;
}

// A form of `fields` fields, its failure box at the top and its save button
// pinned below, as the record forms are built.
QWidget* longForm(int fields, FormErrorBox** errorOut = nullptr, QPushButton** saveOut = nullptr)
{
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(24, 8, 24, 24);
    // Children are parented to the form at once. Sheet::pinAction marks the save button, and the
    // checks in fitsItsContent expect it to end up in the sheet's footer, outside the scroll area.
    auto* error = new FormErrorBox(form);
    layout->addWidget(error);
    for (int i = 0; i < fields; ++i)
        layout->addWidget(labeledField(QString("Field %1").arg(i + 1), new QLineEdit, form));
    auto* save = new BusyButton("Save", form);
    save->setObjectName("save");
    Sheet::pinAction(save);
    layout->addWidget(save);
    layout->addStretch(1);
    if (errorOut)
        *errorOut = error;
    if (saveOut)
        *saveOut = save;
    return form;
}

} // namespace

class TestSheet : public QObject {
    Q_OBJECT

private:
    // The window is created by init before each test and deleted by cleanup after it.
    QMainWindow* window_ = nullptr;

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void init()
    {
        window_ = new QMainWindow;
        // The central line edit is a focus target outside any sheet, used when checking that focus
        // is pulled back into a sheet.
        window_->setCentralWidget(new QLineEdit);
        window_->resize(1000, 800);
        window_->show();
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_));
    }

    void cleanup() { delete window_; }

    void opensAtItsFractionAndDragsUpToMax()
    {
        Sheet* sheet = Sheet::open(window_->centralWidget(), sampleForm(), {0.6, 0.9});
        // Opened on the central widget, the sheet still takes the whole window as its parent and
        // covers the window's full rect.
        QCOMPARE(sheet->parentWidget(), window_);
        QCOMPARE(sheet->geometry(), window_->rect());
        // A short form opens at its own height, below `initial`.
        QVERIFY2(sheet->panel()->height() > 150 && sheet->panel()->height() < 480,
                 qPrintable(QString::number(sheet->panel()->height())));
        QCOMPARE(sheet->panel()->geometry().bottom(), window_->rect().bottom());
        QCOMPARE(sheet->panel()->width(), Sheet::kMaxWidth);

        // The largest fraction is 0.9, so 2.0 is clamped to 0.9 × 800 = 720 px.
        sheet->setHeightFraction(2.0);
        QCOMPARE(sheet->panel()->height(), 720);
        // The fraction is never lower than 0.25, even when 0.0 is asked for.
        sheet->setHeightFraction(0.0);
        QCOMPARE(sheet->heightFraction(), 0.25);

        // Dragging the handle up by 100 px adds 100 px of height.
        sheet->setHeightFraction(0.6);
        auto* handle = sheet->findChild<QWidget*>("SheetHandle");
        QVERIFY(handle);
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(50, 10));
        // The move is built by hand with the left button held, going from y 10 to y -90, which is
        // 100 px up.
        QMouseEvent move(QEvent::MouseMove, QPointF(50, -90), handle->mapToGlobal(QPointF(50, -90)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QCOMPARE(sheet->panel()->height(), 580);

        // It follows the window's size.
        window_->resize(800, 600);
        QCOMPARE(sheet->geometry(), window_->rect());
        // With the window 800 px wide, the panel is 720 px wide.
        QCOMPARE(sheet->panel()->width(), 720);
        sheet->done();
    }

    void fitsItsContent_data()
    {
        QTest::addColumn<int>("fields");
        QTest::addColumn<bool>("scrolls");
        // Two fields fit without scrolling. With fourteen the body scrolls, and the sheet stays at
        // its largest height, 0.9 × 800 = 720.
        QTest::newRow("short: as tall as the form") << 2 << false;
        QTest::newRow("long: at the largest height, the save pinned") << 14 << true;
    }

    void fitsItsContent()
    {
        QFETCH(int, fields);
        QFETCH(bool, scrolls);
        QPushButton* save = nullptr;
        QWidget* form = longForm(fields, nullptr, &save);
        Sheet* sheet = Sheet::open(window_, form, {0.75, 0.9});
        // The short wait lets the sheet lay itself out before heights are read.
        QTest::qWait(20);

        const int height = sheet->panel()->height();
        QScrollBar* bar = sheet->scrollArea()->verticalScrollBar();
        QCOMPARE(bar->maximum() > 0, scrolls);
        if (scrolls)
            QCOMPARE(height, 720);
        else
            QVERIFY2(height < 600, qPrintable(QString::number(height)));
        // The action is in view without scrolling, and stays so scrolled to
        // the end; it is still the form's own child.
        QVERIFY(wholeInSheet(sheet, save));
        bar->setValue(bar->maximum());
        QVERIFY(wholeInSheet(sheet, save));
        QCOMPARE(form->findChild<QPushButton*>("save"), save);
        QVERIFY(sheet->footer()->isAncestorOf(save));
        QVERIFY(!sheet->scrollArea()->isAncestorOf(save));

        // Fields added while open grow a short sheet, up to its largest height.
        for (int i = 0; i < 20; ++i)
            form->findChild<QWidget*>("SheetBody")->layout()->addWidget(new QLineEdit);
        QTRY_COMPARE(sheet->panel()->height(), 720);
        QVERIFY(wholeInSheet(sheet, save));
        sheet->done();
    }

    void listContentOpensAtItsInitialHeight()
    {
        auto* picker = new QWidget;
        auto* layout = new QVBoxLayout(picker);
        layout->addWidget(new QLineEdit);
        layout->addWidget(new QListView);
        Sheet* sheet = Sheet::open(window_, picker, {0.6, 0.9});
        // Content holding a list opens at the initial 0.6 × 800 = 480 px rather than at its own
        // height. It has no footer because nothing in it is pinned.
        QCOMPARE(sheet->panel()->height(), 480);
        QVERIFY(!sheet->footer());
        sheet->done();
    }

    void failedSaveScrollsItsErrorIntoView()
    {
        FormErrorBox* error = nullptr;
        Sheet* sheet = Sheet::open(window_, longForm(14, &error), {0.75, 0.9});
        QScrollBar* bar = sheet->scrollArea()->verticalScrollBar();
        // The test waits until the body can scroll, then scrolls to the end so that the error box
        // at the top is out of view.
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        error->setError("A product with this name already exists.");
        QTRY_VERIFY(wholeInSheet(sheet, error));
        // Showing the error scrolled the body back, away from its maximum.
        QVERIFY(bar->value() < bar->maximum());
        sheet->done();
    }

    void closingRules_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Esc") << "esc" << false << true;
        QTest::newRow("click above") << "outside" << false << true;
        QTest::newRow("click inside") << "inside" << false << false;
        QTest::newRow("Esc while busy") << "esc" << true << false;
        QTest::newRow("click above while busy") << "outside" << true << false;
    }

    void closingRules()
    {
        QFETCH(QString, how);
        QFETCH(bool, busy);
        QFETCH(bool, closes);
        QLineEdit* name = nullptr;
        QPointer<Sheet> sheet = Sheet::open(window_, sampleForm(&name));
        // On opening, the first field gets the focus.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(name));
        sheet->setBusy(busy);
        if (how == "esc")
            QTest::keyClick(name, Qt::Key_Escape);
        else if (how == "outside")
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
        else
            QTest::mouseClick(sheet->panel(), Qt::LeftButton, {}, QPoint(10, 60));
        QCOMPARE(sheet->isClosed(), closes);
        QCOMPARE(sheet->isVisible(), !closes);
        if (closes)
            QTRY_VERIFY(sheet.isNull());
        else
            sheet->done();
    }

    void waitClosedGivesTheResult()
    {
        Sheet* sheet = Sheet::open(window_, sampleForm());
        // The task resolves with the value passed to done(). A dismissal, or the sheet's window
        // being destroyed, resolves it with an invalid QVariant.
        auto task = Overlay::waitClosed(sheet);
        // The close is queued so that the task is already waiting when done() runs. The sheet is
        // the timer's context, so the call is dropped if the sheet is gone.
        QTimer::singleShot(0, sheet, [sheet] { sheet->done(QStringLiteral("saved")); });
        QCOMPARE(QCoro::waitFor(task), QVariant(QStringLiteral("saved")));

        // A dismissed sheet and a sheet destroyed with its window give nothing.
        Sheet* dismissed = Sheet::open(window_, sampleForm());
        auto second = Overlay::waitClosed(dismissed);
        QTimer::singleShot(0, dismissed, [dismissed] { dismissed->dismiss(); });
        QVERIFY(!QCoro::waitFor(second).isValid());

        auto* other = new QMainWindow;
        other->show();
        Sheet* orphan = Sheet::open(other, sampleForm());
        auto third = Overlay::waitClosed(orphan);
        QTimer::singleShot(0, other, [other] { delete other; });
        QVERIFY(!QCoro::waitFor(third).isValid());
    }

    void formStacksOverDetail()
    {
        Sheet* detail = Sheet::open(window_, new QLabel("Customer detail"));
        QLineEdit* name = nullptr;
        // A sheet opened on the detail's content stacks above it in the same window. openLayers
        // lists the layers from bottom to top.
        Sheet* form = Sheet::open(detail->content(), sampleForm(&name), {0.75, 0.95});
        QCOMPARE(Overlay::openLayers(window_), (QList<Overlay*>{detail, form}));
        QCOMPARE(Overlay::topmost(window_), form);
        QCOMPARE(Sheet::of(name), form);

        // Focus moved to the detail below is pulled back into the form.
        window_->centralWidget()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(name));

        // Esc closes only the topmost sheet, and the detail beneath it stays open.
        QTest::keyClick(name, Qt::Key_Escape);
        QVERIFY(form->isClosed());
        QVERIFY(!detail->isClosed());
        QCOMPARE(Overlay::topmost(window_), detail);
        detail->done();
        QVERIFY(!Overlay::topmost(window_));
    }

    void busySaveButton()
    {
        BusyButton button("Save");
        button.resize(200, 46);
        button.show();
        // While busy, the button is disabled, its text is emptied and its spinner shows. When it
        // is no longer busy, the text "Save" comes back.
        button.setBusy(true);
        QVERIFY(!button.isEnabled());
        QVERIFY(button.text().isEmpty());
        auto* spinner = button.findChild<Spinner*>();
        QVERIFY(spinner && spinner->isVisible());
        button.setBusy(false);
        QCOMPARE(button.text(), QString("Save"));
        QVERIFY(button.isEnabled());
        QVERIFY(!spinner->isVisible());

        // The failure box shows only with a text, and never as a window of
        // its own while the form is still being put together.
        auto* box = new FormErrorBox;
        box->setError("Name is required");
        QVERIFY(!box->isWindow() || !box->isVisible());
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        layout->addWidget(box);
        QVERIFY(!box->isHidden());
        box->clear();
        QVERIFY(box->isHidden());
        box->setError("Name is required");
        QVERIFY(!box->isHidden());
    }

    void screenshotOfAFormSheet()
    {
        window_->resize(1280, 800);
        auto* form = sampleForm();
        Sheet* sheet = Sheet::open(window_, form, {0.6, 0.9});
        form->findChild<BusyButton*>()->setBusy(true);
        QTest::qWait(20);
        // The screenshot, taken with the save button busy, is written to the test output directory
        // as "sheet_form.png".
        QVERIFY(window_->grab().save(QDir(TestEnv::outputDir()).filePath("sheet_form.png")));
        sheet->done();
    }
};

QTEST_MAIN(TestSheet)
#include "tst_sheet.moc"
