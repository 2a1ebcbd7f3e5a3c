#pragma once

#include <QString>

namespace twl {

// Publishes a signed-in session in the auth holder (tests only). An empty
// business id means that no business is chosen.
void signInForTest(const QString& businessId, const QString& businessName = QStringLiteral("Kamara Stores"),
                   const QString& role = QStringLiteral("Admin"));
void signOutForTest();

} // namespace twl
