#include "widgets/sheet.h"

#include "core/theme/app_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace twl {

// The grab handle at the top of a sheet; dragging it changes the height.
class SheetHandle : public QWidget {
public:
    explicit SheetHandle(Sheet* sheet, QWidget* parent) : QWidget(parent), sheet_(sheet)
    {
        setFixedHeight(24);
        setCursor(Qt::SizeVerCursor);
        setObjectName(QStringLiteral("SheetHandle"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::border);
        painter.drawRoundedRect(QRectF(width() / 2.0 - 20, 10, 40, 4), 2, 2);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        startY_ = event->globalPosition().y();
        startFraction_ = sheet_->heightFraction();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        const double dy = startY_ - event->globalPosition().y();
        const int available = sheet_->height();
        if (available > 0)
            sheet_->setHeightFraction(startFraction_ + dy / available);
        event->accept();
    }

private:
    Sheet* sheet_;
    double startY_ = 0;
    double startFraction_ = 0;
};

Sheet::Sheet(QWidget* anchor, QWidget* content, Height height)
    : Overlay(anchor), content_(content), height_(height), fraction_(height.initial)
{
    setObjectName(QStringLiteral("Sheet"));
    height_.max = std::clamp(height_.max, 0.1, 1.0);
    height_.initial = std::clamp(height_.initial, 0.1, height_.max);
    fraction_ = height_.initial;

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("SheetPanel"));
    panel->setStyleSheet(
        QStringLiteral("#SheetPanel { background: %1; border: 1px solid %2; border-bottom: none;"
                       " border-top-left-radius: 16px; border-top-right-radius: 16px; }"
                       "#SheetScroll, #SheetScroll > QWidget > QWidget { background: transparent; }")
            .arg(AppTheme::surface.name(), AppTheme::border.name()));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new SheetHandle(this, panel));

    scroll_ = new QScrollArea(panel);
    scroll_->setObjectName(QStringLiteral("SheetScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(20, 0, 20, 20);
    holderLayout->addWidget(content_);
    holderLayout->addStretch(1);
    scroll_->setWidget(holder);
    layout->addWidget(scroll_, 1);
    setPanel(panel);
}

Sheet* Sheet::open(QWidget* anchor, QWidget* content, Height height)
{
    auto* sheet = new Sheet(anchor, content, height);
    sheet->openLayer();
    return sheet;
}

Sheet* Sheet::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* sheet = qobject_cast<Sheet*>(const_cast<QWidget*>(w)))
            return sheet;
    }
    return nullptr;
}

void Sheet::setHeightFraction(double fraction)
{
    fraction_ = std::clamp(fraction, std::min(0.25, height_.initial), height_.max);
    layoutPanel();
}

void Sheet::layoutPanel()
{
    const QRect area = rect();
    const int w = std::min(area.width(), kMaxWidth);
    const int h = static_cast<int>(area.height() * fraction_ + 0.5);
    panel()->setGeometry((area.width() - w) / 2, area.height() - h, w, h);
}

} // namespace twl
