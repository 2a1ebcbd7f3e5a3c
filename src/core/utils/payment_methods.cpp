/*
 * Both lists are built once as function-local statics; the cheque list is copied from the plain
 * one, so the two keep one order.
 */
#include "core/utils/payment_methods.h"

namespace twl {

const QStringList& paymentMethods()
{
    static const QStringList methods = {QStringLiteral("Cash"), QStringLiteral("Mobile Money"),
                                        QStringLiteral("Bank Transfer"), QStringLiteral("Other")};
    return methods;
}

const QStringList& paymentMethodsWithCheque()
{
    static const QStringList methods = [] {
        QStringList out = paymentMethods();
        // indexOf gives 3 here, so Cheque takes index 3 and Other moves to index 4.
        out.insert(out.indexOf(QStringLiteral("Other")), QStringLiteral("Cheque"));
        return out;
    }();
    return methods;
}

} // namespace twl
