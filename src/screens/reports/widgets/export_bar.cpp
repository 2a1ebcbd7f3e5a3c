/*
 * Builds the report's export band and runs each export as a coroutine. A press goes through
 * runExport, which does nothing while an export runs or before a source is set. Otherwise it takes
 * the report from the source, swaps the buttons for the progress band through setExporting, and
 * awaits the PDF, Excel or print task with a shared ExportProgress that the band follows. Print
 * goes through print, which lays the report out, asks for a page range with askPrintRange and
 * hands the job to the platform print service. When the task ends, the band is unhooked and any
 * failure or saved path shows in a snack bar.
 */
#include "screens/reports/widgets/export_bar.h"

#include "core/platform/app_services.h"
#include "core/platform/print_service.h"
#include "core/platform/share_service.h"
#include "core/services/export_progress.h"
#include "widgets/theme/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/progress_band.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>

namespace twl::reports {

namespace {

// Makes one outlined button, tagged with "kind" and "tone" properties and an 18 px icon drawn from
// `glyph` in `color`.
QPushButton* exportButton(const QString& label, char16_t glyph, const QColor& color, const QString& tone,
                          QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setProperty("kind", QStringLiteral("outlined"));
    button->setProperty("tone", tone);
    button->setIcon(icons::icon(glyph, color, 18));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

ExportBar::ExportBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ExportBar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);

    buttons_ = new QWidget(this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    pdf_ =
        exportButton(QStringLiteral("PDF"), icons::pictureAsPdf, AppTheme::negative, QStringLiteral("owed"), buttons_);
    excel_ =
        exportButton(QStringLiteral("Excel"), icons::tableChart, AppTheme::positive, QStringLiteral("paid"), buttons_);
    print_ = exportButton(QStringLiteral("Print"), icons::print, AppTheme::primary, QStringLiteral("accent"), buttons_);
    // Each button gets a stretch of 1, so the three share the row's width equally.
    for (QPushButton* b : {pdf_, excel_, print_})
        row->addWidget(b, 1);
    layout->addWidget(buttons_);

    // The band starts hidden and takes the buttons' place only while setExporting(true) holds.
    busy_ = new ProgressBand(this);
    busy_->hide();
    layout->addWidget(busy_);

    // Each press runs on its own; the coroutine catches everything itself.
    connect(pdf_, &QPushButton::clicked, this, [this] { runExport(ExportKind::Pdf); });
    connect(excel_, &QPushButton::clicked, this, [this] { runExport(ExportKind::Excel); });
    connect(print_, &QPushButton::clicked, this, [this] { runExport(ExportKind::Print); });
}

void ExportBar::setSource(std::function<ReportExport()> source)
{
    source_ = std::move(source);
}

QPushButton* ExportBar::button(ExportKind kind) const
{
    switch (kind) {
    case ExportKind::Pdf: return pdf_;
    case ExportKind::Excel: return excel_;
    case ExportKind::Print: return print_;
    }
    // Every enumerator returns above, so nullptr is reached only for a value outside the enum.
    return nullptr;
}

void ExportBar::setExporting(bool exporting)
{
    // Setting the same state again does nothing and emits nothing, so exportingChanged fires once
    // per real change.
    if (exporting_ == exporting)
        return;
    exporting_ = exporting;
    // The keyboard's place goes with the band, from the button pressed to
    // "Cancel" and back again, not on past the buttons as they hide.
    const QWidget* focused = QApplication::focusWidget();
    // Focus is moved only when it was inside this bar, so a field elsewhere keeps it.
    const bool hadFocus = focused && isAncestorOf(focused);
    if (exporting) {
        // The band is shown and given focus before the buttons hide, so focus never sits on a
        // hidden widget.
        busy_->setVisible(true);
        if (hadFocus)
            busy_->cancelButton()->setFocus(Qt::OtherFocusReason);
        buttons_->setVisible(false);
    } else {
        // The buttons reappear before the pressed one takes focus back, and only then does the
        // band hide.
        buttons_->setVisible(true);
        if (hadFocus && pressed_)
            pressed_->setFocus(Qt::OtherFocusReason);
        busy_->setVisible(false);
    }
    emit exportingChanged(exporting);
}

QCoro::Task<> ExportBar::runExport(ExportKind kind)
{
    // A press while an export runs, or before setSource, ends at once with no change of state.
    if (exporting_ || !source_)
        co_return;
    // The bar can be deleted while the task is suspended; this guard lets the code after the await
    // tell.
    QPointer<ExportBar> self(this);
    const auto progress = std::make_shared<ExportProgress>();
    busy_->follow(progress);
    // pressed_ is set before setExporting(false) can need it to hand focus back.
    pressed_ = button(kind);
    setExporting(true);
    QString failure;
    QString saved;
    try {
        // The source is called inside the try, so an exception it throws ends in the snack bar
        // like a failed export.
        ReportExport report = source_();
        ExportService& service = ExportService::instance();
        // The task is named first: this compiler must not see a temporary
        // inside the co_await.
        QCoro::Task<> task = kind == ExportKind::Pdf ? service.exportPdf(std::move(report), progress)
            : kind == ExportKind::Excel              ? service.exportExcel(std::move(report), progress)
                                                     : print(std::move(report), progress);
        co_await std::move(task);
    } catch (const ExportCancelled&) {
        // Stopped on request: nothing was written, nothing to tell.
    } catch (const SavedNotShownError& e) {
        // Written; only the folder that holds it could not be opened.
        saved = QStringLiteral("Saved to ") + e.path();
    } catch (const std::exception& e) {
        // The exception's own text is the message the user sees.
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("The export failed.");
    }
    // If the bar was destroyed meanwhile, nothing of it is touched: not the band, not the snack
    // bar's parent.
    if (!self)
        co_return;
    setExporting(false);
    busy_->follow(nullptr);
    // Only one handler runs, so at most one of failure and saved is set; a cancel leaves both
    // empty and shows nothing.
    if (!failure.isEmpty())
        SnackBar::show(this, failure, SnackBar::Kind::Error);
    else if (!saved.isEmpty())
        SnackBar::show(this, saved, SnackBar::Kind::Success);
}

QCoro::Task<> ExportBar::print(ReportExport report, std::shared_ptr<ExportProgress> progress)
{
    // After each await, a bar that was deleted or hidden meanwhile stops before the next step, so
    // no dialog or job follows a closed bar.
    QPointer<ExportBar> self(this);
    ExportService& service = ExportService::instance();
    auto laying = service.layOutPrint(std::move(report), std::move(progress));
    PrintLayout layout = co_await std::move(laying);
    if (!self || !self->isVisible())
        co_return;
    auto asking = askPrintRange(self, layout.pageCount);
    const std::optional<PageRange> range = co_await std::move(asking);
    // An empty optional means the dialog was cancelled or closed, and nothing is printed.
    if (!range || !self || !self->isVisible())
        co_return;
    auto making = service.printJob(std::move(layout), *range);
    PrintJob job = co_await std::move(making);
    if (!self || !self->isVisible())
        co_return;
    // An exception from any step here reaches runExport's handlers through the awaited task.
    auto printing = AppServices::printService().print(std::move(job));
    co_await std::move(printing);
}

PageRange pageRangeOf(const QString& fromText, const QString& toText, int pages)
{
    // A page count below 1 counts as 1, so the clamps below always have a valid range.
    const int n = std::max(pages, 1);
    bool ok = false;
    // Text is trimmed first: " 3 " gives 3, while "abc" or an empty field fails and takes the
    // fallback.
    int from = fromText.trimmed().toInt(&ok);
    if (!ok)
        from = 1;
    int to = toText.trimmed().toInt(&ok);
    if (!ok)
        to = n;
    // With 10 pages, From "0" becomes 1, To "25" becomes 10, and From "x" becomes 1; From "7" with
    // To "3" gives {7, 3}, which is left inverted for the caller to refuse.
    return {std::clamp(from, 1, n), std::clamp(to, 1, n)};
}

QCoro::Task<std::optional<PageRange>> askPrintRange(QWidget* anchor, int pages)
{
    const int n = std::max(pages, 1);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    // Reads "1 page total" for one page and "5 pages total" for five.
    auto* total = new QLabel(QStringLiteral("%1 page%2 total").arg(n).arg(n == 1 ? QString() : QStringLiteral("s")));
    total->setProperty("tone", QStringLiteral("secondary"));
    layout->addWidget(total);
    auto* fields = new QGridLayout;
    auto* from = new QLineEdit(QStringLiteral("1"));
    from->setObjectName(QStringLiteral("PrintFrom"));
    auto* to = new QLineEdit(QString::number(n));
    to->setObjectName(QStringLiteral("PrintTo"));
    // Digits-only is only a hint to input methods; other text can still be typed, and pageRangeOf
    // turns it into a fallback.
    for (QLineEdit* field : {from, to})
        field->setInputMethodHints(Qt::ImhDigitsOnly);
    fields->addWidget(new QLabel(QStringLiteral("From:")), 0, 0);
    fields->addWidget(from, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("To:")), 0, 2);
    fields->addWidget(to, 0, 3);
    layout->addLayout(fields);

    auto* dialog = DialogPanel::open(anchor, QStringLiteral("Print"), body);
    dialog->setObjectName(QStringLiteral("PrintRangeDialog"));
    dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("text"), false);
    QPushButton* print = dialog->addButton(QStringLiteral("Print"), QString(), true);
    // The values in use, kept apart from the fields, which go with the dialog.
    auto chosen = std::make_shared<PageRange>(PageRange{1, n});
    // Each edit recomputes the range and disables Print while From is above To. The context object
    // is print, so the connections end with that button.
    auto update = [from, to, print, n, chosen] {
        *chosen = pageRangeOf(from->text(), to->text(), n);
        print->setEnabled(chosen->from <= chosen->to);
    };
    QObject::connect(from, &QLineEdit::textChanged, print, update);
    QObject::connect(to, &QLineEdit::textChanged, print, update);
    // From starts focused with its text selected, so typing replaces the 1.
    from->setFocus();
    from->selectAll();

    const QVariant answer = co_await Overlay::waitClosed(dialog);
    // An invalid or false answer, as from Cancel, gives no range. The From-above-To check repeats
    // the button's rule, so a close that bypasses the disabled button still cannot return an
    // inverted range.
    if (!answer.isValid() || !answer.toBool() || chosen->from > chosen->to)
        co_return std::nullopt;
    co_return *chosen;
}

} // namespace twl::reports
