/*
 * Fills a combo box with payment methods and selects one by text, appending any method missing
 * from the list rather than dropping it.
 */
#include "widgets/method_chooser.h"

namespace twl {

MethodChooser::MethodChooser(const QStringList& methods, QWidget* parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("MethodChooser"));
    addItems(methods);
    setMethod(QString());
    // activated fires only on a user's choice, so setMethod never emits methodChosen.
    connect(this, &QComboBox::activated, this, [this](int) { Q_EMIT methodChosen(currentText()); });
}

void MethodChooser::setMethod(const QString& method)
{
    const QString wanted = method.trimmed().isEmpty() ? QStringLiteral("Cash") : method;
    int index = findText(wanted);
    if (index < 0) {
        addItem(wanted);
        index = count() - 1;
    }
    setCurrentIndex(index);
}

} // namespace twl
