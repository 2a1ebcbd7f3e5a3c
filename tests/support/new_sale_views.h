/*
 * Finds the sale screen's widgets by object name and reads their state the way a user sees it.
 * Most accessors just return the named widget, which is null when no child has that name. Text
 * readers give the label text, or an empty string while it is hidden, through either textIfShown
 * or an isHidden check. None of them wait or process events, so they read the screen exactly as it
 * stands.
 */
#pragma once

// The counter screen as a test drives it: its widgets found by the object
// names the screen gives them.

#include "screens/sales/cart_card.h"
#include "screens/sales/customer_picker.h"
#include "screens/shared/page_frame.h"
#include "widgets/amount_field.h"
#include "widgets/form.h"
#include "widgets/method_chooser.h"
#include "widgets/record_list_model.h"
#include "widgets/record_list_view.h"
#include "widgets/title_bar.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

namespace twl::testing::new_sale {

// findChild searches every descendant by default, so this returns the first match by name anywhere
// under the widget, or null when there is none.
template <typename T = QWidget>
T* named(const QWidget* screen, const char* name)
{
    return screen->findChild<T*>(QLatin1String(name));
}

// The text of a label while it shows on the screen, else empty.
inline QString textIfShown(const QWidget* screen, const char* name)
{
    // isVisibleTo(screen) judges visibility relative to the screen. A label counts as shown even
    // while the screen itself is hidden, but not when a widget between them is hidden.
    const auto* label = named<QLabel>(screen, name);
    return label && label->isVisibleTo(screen) ? label->text() : QString();
}

inline TitleBar* titleBar(const QWidget* screen)
{
    return named<TitleBar>(screen, "TitleBar");
}
inline QToolButton* profitToggle(const QWidget* screen)
{
    return named<QToolButton>(screen, "profitToggle");
}
inline CustomerBar* customerBar(const QWidget* screen)
{
    return named<CustomerBar>(screen, "CustomerBar");
}
inline QLineEdit* referenceField(const QWidget* screen)
{
    return named<QLineEdit>(screen, "referenceField");
}
inline QString bannerText(const QWidget* screen)
{
    return textIfShown(screen, "errorBannerText");
}

// The cart's cards, top to bottom.
inline QList<CartCard*> cartCards(const QWidget* screen)
{
    QList<CartCard*> out;
    QLayout* cards = named(screen, "cartList")->layout();
    // Layout items that are not widgets, such as spacers or stretches, give a null widget, and the
    // cast skips them.
    for (int i = 0; i < cards->count(); ++i) {
        if (auto* card = qobject_cast<CartCard*>(cards->itemAt(i)->widget()))
            out.append(card);
    }
    return out;
}

inline QString lowStockNoteText(const QWidget* screen)
{
    return textIfShown(screen, "lowStockNoteText");
}
inline bool showsEmptyCart(const QWidget* screen)
{
    // The empty-cart widget counts as shown only while it is the current page of its parent stack;
    // if its parent is not a QStackedWidget the answer is false.
    QWidget* empty = named(screen, "emptyCart");
    auto* stack = qobject_cast<QStackedWidget*>(empty->parentWidget());
    return stack && stack->currentWidget() == empty;
}
inline bool showsBottomSection(const QWidget* screen)
{
    // Uses the first PageFrame found under the screen.
    return screen->findChild<shared::PageFrame*>()->showsBottom();
}
inline QString totalText(const QWidget* screen)
{
    // Unlike the other total texts, this is read whether the label shows or not.
    return named<QLabel>(screen, "saleTotal")->text();
}
inline QString grossProfitText(const QWidget* screen)
{
    return textIfShown(screen, "saleGrossProfit");
}
inline QPushButton* proceedButton(const QWidget* screen)
{
    return named<QPushButton>(screen, "proceedToPayment");
}
inline QPushButton* addItemButton(const QWidget* screen)
{
    return named<QPushButton>(screen, "addItem");
}
inline QString creditRowText(const QWidget* screen)
{
    return textIfShown(screen, "creditText");
}
inline QPushButton* applyButton(const QWidget* screen)
{
    return named<QPushButton>(screen, "applyCredit");
}
inline QPushButton* clearCreditButton(const QWidget* screen)
{
    return named<QPushButton>(screen, "clearCredit");
}
inline MethodChooser* methodChooser(const QWidget* screen)
{
    return named<MethodChooser>(screen, "paymentMethod");
}
inline AmountField* amountField(const QWidget* screen)
{
    return named<AmountField>(screen, "amountPaid");
}
inline QPushButton* fullButton(const QWidget* screen)
{
    return named<QPushButton>(screen, "payInFull");
}
inline QString overpaymentText(const QWidget* screen)
{
    return textIfShown(screen, "overpaymentBoxText");
}
inline QString changeText(const QWidget* screen)
{
    return textIfShown(screen, "changeDue");
}
inline QString balanceDueText(const QWidget* screen)
{
    return textIfShown(screen, "balanceDue");
}
inline bool showsWalkInWarning(const QWidget* screen)
{
    // Reports only whether the warning is visible, not its text.
    return named(screen, "walkInWarning")->isVisibleTo(screen);
}
inline BusyButton* saveButton(const QWidget* screen)
{
    return named<BusyButton>(screen, "saveSale");
}
inline QPushButton* backToCartButton(const QWidget* screen)
{
    return named<QPushButton>(screen, "backToCart");
}

// A cart card's parts.
inline QString cardProduct(const CartCard* card)
{
    // Card accessors search only inside the given card, so each reads its own line even though
    // every card uses the same object names.
    return named<QLabel>(card, "cartCardProduct")->text();
}
inline AmountField* cardQty(const CartCard* card)
{
    return named<AmountField>(card, "cartQty");
}
inline AmountField* cardPrice(const CartCard* card)
{
    return named<AmountField>(card, "cartPrice");
}
inline QToolButton* cardRemove(const CartCard* card)
{
    return named<QToolButton>(card, "removeLine");
}
inline QString cardLineTotal(const CartCard* card)
{
    return named<QLabel>(card, "cartLineTotal")->text();
}
// Why the quantity typed is not taken; empty while it is.
inline QString cardQtyMessage(const CartCard* card)
{
    // isHidden checks only the label's own hidden flag, not its ancestors', so the message still
    // reads as shown while the card itself is hidden.
    const auto* message = named<QLabel>(card, "cartQtyMessage");
    return message->isHidden() ? QString() : message->text();
}
inline bool cardShowsLowTag(const CartCard* card)
{
    // Scans every descendant for the lowTag property. The first tagged widget decides by its own
    // hidden flag, and when no widget is tagged the answer is false.
    for (const QWidget* tag : card->findChildren<QWidget*>()) {
        if (tag->property("lowTag").toBool())
            return !tag->isHidden();
    }
    return false;
}

// The customer bar's texts: the sale's customer and what they owe or hold.
inline QString customerName(const QWidget* screen)
{
    return named<QLabel>(screen, "customerBarName")->text();
}
inline QString customerDetail(const QWidget* screen)
{
    const auto* detail = named<QLabel>(screen, "customerBarDetail");
    // Empty only while the detail label's own hidden flag is set.
    return detail->isHidden() ? QString() : detail->text();
}

// The customer picker's rows (a click on one picks it) and their names, in
// list order.
inline RecordListView* pickerList(const QWidget* picker)
{
    return named<RecordListView>(picker, "CustomerPickerList");
}
inline QStringList pickerNames(const QWidget* picker)
{
    QStringList out;
    // Reads the model's rows rather than the painted tiles, so the result does not depend on what
    // is scrolled into view.
    for (const Row& customer : pickerList(picker)->rowModel()->rows())
        out.append(customer.text("name"));
    return out;
}

} // namespace twl::testing::new_sale
