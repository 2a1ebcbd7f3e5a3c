// The title bar, chips and pills, and the role gate.
#include "widgets/theme/app_theme.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/icons.h"
#include "widgets/pill.h"
#include "widgets/role_gate.h"
#include "widgets/title_bar.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace twl;

class TestChrome : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The theme must be applied to the application before any test, because the palette colours
    // and style sheets checked below come from it.
    void initTestCase() { AppTheme::apply(*qApp); }

    // The application style sheet parses (Qt drops all of it otherwise) and
    // the images it names are built in.
    void styleSheetParsesWithItsImages()
    {
        // The arrow image has to be a built-in resource, or the sheet that names it would point at
        // nothing.
        QVERIFY(QFile::exists(QStringLiteral(":/theme/combo_arrow.png")));
        // From here on, any warning matching this pattern fails the test, so a sheet Qt cannot
        // parse is caught.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Could not parse")));
        QComboBox box;
        box.addItem(QStringLiteral("Cash"));
        box.resize(200, 46);
        // Grabbing renders the box off screen, which forces the style sheet to be parsed and
        // applied to it.
        box.grab();
    }

    void titleBarWithActions()
    {
        TitleBar bar("Sales History");
        int back = 0;
        int refresh = 0;
        bar.setLeading(icons::arrowBack, "Back", [&] { ++back; });
        bar.addAction(icons::refresh, "Refresh", [&] { ++refresh; });
        // Sized to the bar's own height constant so the buttons and title are laid out as in use.
        bar.resize(800, TitleBar::kHeight);
        bar.show();
        QCOMPARE(bar.title(), QString("Sales History"));
        // The buttons are clicked in the reverse of the order they were added, to show that each
        // runs its own callback.
        bar.button("Refresh")->click();
        bar.button("Back")->click();
        QCOMPARE(refresh, 1);
        QCOMPARE(back, 1);
        // The leading button sits before the title, actions after it.
        QVERIFY(bar.button("Back")->x() < bar.titleLabel()->x());
        QVERIFY(bar.button("Refresh")->x() > bar.titleLabel()->x());
    }

    void chipSignalsAndHighlight()
    {
        Chip chip("All time", icons::dateRange);
        chip.show();
        QSignalSpy clicks(&chip, &Chip::clicked);
        QSignalSpy clears(&chip, &Chip::closeClicked);
        // A new chip is not closable until setClosable(true) is called.
        QVERIFY(!chip.isClosable());
        // A left click at (5, 5), inside the chip, must emit clicked once.
        QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicks.count(), 1);

        chip.setText("01 Jan 2024 – 31 Jan 2024");
        chip.setHighlighted(true);
        chip.setClosable(true);
        // The theme's sheet draws a highlighted chip's label in gold.
        const QLabel* label = nullptr;
        // The chip can hold more than one label, so the test picks the one whose text equals the
        // chip's text.
        for (const QLabel* child : chip.findChildren<QLabel*>()) {
            if (child->text() == chip.text())
                label = child;
        }
        QVERIFY(label);
        // The colour is read from the label's palette for its foreground role. This depends on the
        // theme applied in initTestCase.
        QCOMPARE(label->palette().color(label->foregroundRole()), AppTheme::primary);
        chip.setHighlighted(false);
        QCOMPARE(label->palette().color(label->foregroundRole()), AppTheme::textSecondary);
        chip.setHighlighted(true);
        // Clicking the close button emits closeClicked but not clicked, so the click count stays
        // at 1.
        chip.closeButton()->click();
        QCOMPARE(clears.count(), 1);
        QCOMPARE(clicks.count(), 1);

        Pill pill("Paid", AppTheme::success);
        // A pill carries its colour in its own style sheet, by the colour's name.
        QVERIFY(pill.styleSheet().contains(AppTheme::success.name()));
    }

    void roleGate_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("allowed");
        // Only Account and Admin are allowed. The match is case sensitive, so "admin" is refused,
        // and an empty role is refused too.
        QTest::newRow("Admin") << "Admin" << true;
        QTest::newRow("Account") << "Account" << true;
        QTest::newRow("Sales") << "Sales" << false;
        QTest::newRow("case matters") << "admin" << false;
        QTest::newRow("no role") << "" << false;
    }

    void roleGate()
    {
        QFETCH(QString, role);
        QFETCH(bool, allowed);
        int built = 0;
        // The factory counts its calls, which shows whether the gated widget was built at all.
        RoleGate gate(role, {"Account", "Admin"}, [&] {
            ++built;
            return new QLabel("cost prices");
        });
        QCOMPARE(gate.isAllowed(), allowed);
        QCOMPARE(built, allowed ? 1 : 0); // a refused screen is never built
        auto* refusal = gate.findChild<QLabel*>("RoleGateRefusal");
        // The refusal label exists only when the role is refused.
        QCOMPARE(refusal != nullptr, !allowed);
        if (!allowed) {
            QCOMPARE(refusal->text(), RoleGate::refusalText());
            int back = 0;
            // The back action is set after construction and runs from the gate's Back button.
            gate.setBackAction([&] { ++back; });
            gate.show();
            twl::testing::findButton(&gate, "Back")->click();
            QCOMPARE(back, 1);
        }
    }

    // Every state of a filled (gold) and an outlined button paints one flat
    // fill inside its outline: no bevel of the native style, no lighter box.
    void buttonStatesPaintOneFill_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("state");
        // An empty kind is the filled button; its rows are named "gold".
        for (const char* kind : {"", "outlined"}) {
            for (const char* state : {"normal", "hover", "pressed", "focus", "default", "disabled"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(*kind ? kind : "gold", state))) << kind << state;
        }
    }

    void buttonStatesPaintOneFill()
    {
        QFETCH(QString, kind);
        QFETCH(QString, state);
        QWidget page;
        // Needed so the page paints the #page background from its sheet. An outlined button shows
        // that colour through its see-through fill.
        page.setAttribute(Qt::WA_StyledBackground);
        page.setObjectName("page");
        page.setStyleSheet(QString("#page { background: %1; }").arg(AppTheme::background.name()));
        // The button is a child of the page, so grabbing the page over the button's geometry also
        // captures what lies behind the button.
        auto* button = new QPushButton(icons::icon(icons::edit, AppTheme::primary, 18), "Edit Sale", &page);
        if (!kind.isEmpty())
            button->setProperty("kind", kind);
        button->setGeometry(10, 10, 220, 46);
        page.resize(240, 66);
        page.show();
        // Waits until the page is on screen so the grab paints the real styled widget.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Only the focus row has the keyboard focus (a shown page gives it to
        // its one button): a focused button wears a ring. Before the states,
        // as losing the focus lets a pressed button up.
        button->clearFocus();
        if (state == "hover")
            QTest::mouseMove(button, button->rect().center());
        else if (state == "pressed")
            button->setDown(true);
        else if (state == "focus") {
            // The window has to be active before setFocus gives the button visible focus, so the
            // test waits for activation first.
            page.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&page));
            button->setFocus(Qt::TabFocusReason);
            QVERIFY(button->hasFocus());
        } else if (state == "default")
            button->setDefault(true);
        else if (state == "disabled")
            button->setEnabled(false);
        // Schedules a repaint so the state just set is in the grab.
        button->update();
        const QImage image = page.grab(button->geometry()).toImage();
        // Saves each state as an image in the test output directory for inspection, for example
        // button_gold_hover.png or button_outlined_pressed.png.
        image.save(QDir(TestEnv::outputDir())
                       .filePath(QString("button_%1_%2.png").arg(kind.isEmpty() ? "gold" : kind, state)));

        // Left of the text, from just inside the outline (and the focus ring)
        // to the text: one colour.
        const int inside = state == "focus" ? 5 : 3;
        // The reference colour is taken one pixel further in than the first column checked, at mid
        // height.
        const QColor fill = image.pixelColor(inside + 1, image.height() / 2);
        if (state == "focus")
            QVERIFY2(image.pixelColor(1, image.height() / 2) != fill, "no focus ring");
        for (int x = inside; x < 30; ++x) {
            for (int y : {inside + 1, image.height() / 2, image.height() - inside - 2}) {
                const QColor at = image.pixelColor(x, y);
                QVERIFY2(at == fill,
                         qPrintable(QString("%1,%2 is %3, not %4").arg(x).arg(y).arg(at.name(), fill.name())));
            }
        }
        // An outlined button is see-through and shows the page background, except when pressed,
        // when it shows the raised colour. A filled button uses secondary on hover and press,
        // border when disabled, and primary otherwise.
        if (kind == "outlined")
            QCOMPARE(fill, state == "pressed" ? AppTheme::raised : AppTheme::background); // see-through
        else if (state == "hover" || state == "pressed")
            QCOMPARE(fill, AppTheme::secondary);
        else if (state == "disabled")
            QCOMPARE(fill, AppTheme::border);
        else
            QCOMPARE(fill, AppTheme::primary);
    }

    // Icons are drawn from the icon font's file; each looks as the glyph
    // drawn by the font's family, centred in its square, at 1x and 2x.
    void iconsLookAsTheFamilyDrawsThem_data()
    {
        QTest::addColumn<int>("glyph");
        QTest::addColumn<int>("size");
        QTest::newRow("menu 20") << int(icons::menu) << 20;
        QTest::newRow("sync 22") << int(icons::sync) << 22;
        QTest::newRow("people 24") << int(icons::people) << 24;
        QTest::newRow("point of sale 28") << int(icons::pointOfSale) << 28;
        QTest::newRow("chevron 17") << int(icons::chevronRight) << 17;
        QTest::newRow("cart 64") << int(icons::shoppingCart) << 64;
    }
    void iconsLookAsTheFamilyDrawsThem()
    {
        QFETCH(int, glyph);
        QFETCH(int, size);
        // The reference text is drawn in the icon family. NoFontMerging keeps any glyph from
        // coming out of a fallback font.
        QFont font(icons::family());
        font.setPixelSize(size);
        font.setStyleStrategy(QFont::NoFontMerging);
        const QIcon drawn = icons::icon(char16_t(glyph), AppTheme::primary, size);
        // At scale 2 the image has twice the pixels at device pixel ratio 2. For example, size 28
        // gives 56 by 56 pixels drawn in 28 by 28 logical units.
        for (const qreal scale : {1.0, 2.0}) {
            QImage expected(QSize(size, size) * scale, QImage::Format_ARGB32_Premultiplied);
            expected.setDevicePixelRatio(scale);
            expected.fill(Qt::transparent);
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setFont(font);
            painter.setPen(AppTheme::primary);
            // The glyph is centred in the size-by-size square, as the icon is expected to place
            // it.
            painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString(QChar(char16_t(glyph))));
            painter.end();
            // The icon's pixmap is asked for at the same logical size and scale, then converted to
            // the reference's format so the images compare pixel for pixel.
            const QImage image = drawn.pixmap(QSize(size, size), scale).toImage().convertToFormat(expected.format());
            QCOMPARE(image, expected);
        }
    }
};

QTEST_MAIN(TestChrome)
#include "tst_chrome.moc"
