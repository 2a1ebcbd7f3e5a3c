#pragma once

// The customer form, which adds or edits one customer. Its opener,
// `openCustomerForm`, is declared in screens/shared/forms.h, where the other
// areas that open the form (the counter) find it too.

#include "screens/shared/forms.h"
