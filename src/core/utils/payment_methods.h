#pragma once

#include <QStringList>

namespace twl {

// The methods a payment is made by, as stored in its `payment_method`, in the
// order the forms offer them: "Cash", "Mobile Money", "Bank Transfer",
// "Other". The counter and the parties' own payment forms offer these.
const QStringList& paymentMethods();

// The same with "Cheque" before "Other": the payments page's form, which
// records what a party paid or was paid by cheque too.
const QStringList& paymentMethodsWithCheque();

} // namespace twl
