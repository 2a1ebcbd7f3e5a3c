/*
 * Shows a spinner, a status line and a Cancel button for a shared ExportProgress. follow swaps the
 * followed progress and starts or stops a 200 ms timer. Each tick, and each call to follow or
 * cancel, runs update, which rewrites the text and enables Cancel only for progress that is not
 * yet cancelled.
 */
#include "widgets/progress_band.h"

#include "core/services/export_progress.h"
#include "widgets/theme/app_theme.h"
#include "widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace twl {

ProgressBand::ProgressBand(QWidget* parent)
    : QWidget(parent), label_(new QLabel(this)), cancel_(new QPushButton(QStringLiteral("Cancel"), this)),
      ticker_(new QTimer(this))
{
    setObjectName(QStringLiteral("ProgressBand"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(new Spinner(18, this));
    label_->setObjectName(QStringLiteral("ExportProgress"));
    label_->setProperty("tone", QStringLiteral("secondary"));
    row->addWidget(label_);
    row->addStretch(1);
    cancel_->setObjectName(QStringLiteral("ExportCancel"));
    cancel_->setProperty("kind", QStringLiteral("text"));
    cancel_->setCursor(Qt::PointingHandCursor);
    row->addWidget(cancel_);
    setMinimumHeight(AppTheme::buttonMinHeight);
    connect(cancel_, &QPushButton::clicked, this, &ProgressBand::cancel);
    // Only what is shown follows this timer; nothing waits on it.
    ticker_->setInterval(200);
    connect(ticker_, &QTimer::timeout, this, &ProgressBand::update);
    // The starting state without progress: "Generating…" and a disabled Cancel.
    update();
}

void ProgressBand::follow(std::shared_ptr<ExportProgress> progress)
{
    progress_ = std::move(progress);
    // The band polls progress_ on each tick and does not rely on signals.
    if (progress_)
        ticker_->start();
    else
        ticker_->stop();
    update();
}

void ProgressBand::cancel()
{
    if (!progress_ || progress_->isCancelled())
        return;
    // This only flags the export; "Cancelling…" stays until follow gets something else.
    progress_->cancel();
    update();
}

QString ProgressBand::text() const
{
    // Cancellation is checked first, so it wins over any counts.
    if (progress_ && progress_->isCancelled())
        return QStringLiteral("Cancelling\u2026");
    if (!progress_ || progress_->total() <= 0)
        return QStringLiteral("Generating\u2026");
    // A fixed locale gives the same separators everywhere: 12345 shows as 12,345.
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QString unit =
        progress_->unit() == ExportProgress::Unit::Pages ? QStringLiteral("pages") : QStringLiteral("rows");
    return QStringLiteral("Generating\u2026 %1 of %2 %3")
        .arg(locale.toString(std::min(progress_->done(), progress_->total())), locale.toString(progress_->total()),
             unit);
}

void ProgressBand::update()
{
    label_->setText(text());
    cancel_->setEnabled(progress_ && !progress_->isCancelled());
}

} // namespace twl
