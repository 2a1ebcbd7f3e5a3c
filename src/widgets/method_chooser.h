#pragma once

#include "core/utils/payment_methods.h"

#include <QComboBox>

namespace twl {

// A drop-down of payment methods. A payment without a method shows "Cash";
// a stored method that is not in the list is kept as an extra entry so that
// editing never changes it silently.
//
//   auto* method = new MethodChooser;                        // paymentMethods()
//   auto* method = new MethodChooser(paymentMethodsWithCheque());
class MethodChooser : public QComboBox {
    Q_OBJECT
public:
    explicit MethodChooser(const QStringList& methods = paymentMethods(), QWidget* parent = nullptr);

    QString method() const { return currentText(); }
    void setMethod(const QString& method);

Q_SIGNALS:
    // The user chose a method.
    void methodChosen(const QString& method);
};

} // namespace twl
