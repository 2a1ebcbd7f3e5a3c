/*
 * Grabs a widget into an image in the test output folder. When the build defines a test data
 * folder that holds a reference image with the same file name, it also saves the reference and the
 * new image side by side.
 */
#include "support/screenshots.h"

#include "support/test_env.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace twl::testing {

namespace {

QImage sideBySide(const QImage& before, const QImage& after)
{
    constexpr int gap = 24;
    // Widths add up with the gap, and the height is the taller of the two: 800 and 810 wide give
    // 1634.
    QImage both(before.width() + gap + after.width(), std::max(before.height(), after.height()), QImage::Format_RGB32);
    // Filling white keeps the gap, and the area below the shorter image, white.
    both.fill(Qt::white);
    QPainter painter(&both);
    painter.drawImage(0, 0, before);
    painter.drawImage(before.width() + gap, 0, after);
    return both;
}

} // namespace

bool saveScreenshot(QWidget* widget, const QString& fileName)
{
    const QDir out(TestEnv::outputDir());
    const QImage after = widget->grab().toImage();
    // If the new shot cannot be written, false comes back and no comparison is made.
    if (!after.save(out.filePath(fileName)))
        return false;
#ifdef TWL_TEST_DATA_DIR
    const QImage before(QDir(QStringLiteral(TWL_TEST_DATA_DIR "/looks")).filePath(fileName));
    // A missing reference loads as a null image, and only the plain screenshot is kept.
    if (!before.isNull()) {
        QDir().mkpath(out.filePath(QStringLiteral("before-after")));
        return sideBySide(before, after).save(out.filePath(QStringLiteral("before-after/") + fileName));
    }
#endif
    return true;
}

} // namespace twl::testing
