#pragma once

#include <QString>

namespace twl::setup {

// "Email is required" when the e-mail is empty after trimming, the e-mail
// format message when it is not an address; empty when valid.
QString validateEmail(const QString& text);
// "Password is required" when the password is empty.
QString validatePassword(const QString& text);

} // namespace twl::setup
