#pragma once

// Screenshots of screens, saved into the test output folder for a look.
//
// A screenshot whose name has a reference image in tests/data/looks/ (the
// same screen drawn by an earlier build) is also saved beside it, the
// reference on the left and today's on the right, into the folder
// "before-after" of the output folder, so a change of look shows at a glance.

#include <QString>

class QWidget;

namespace twl::testing {

// Grabs `widget` and saves it as `fileName` ("customers_list.png") in the
// test output folder; false when it could not be written.
bool saveScreenshot(QWidget* widget, const QString& fileName);

} // namespace twl::testing
