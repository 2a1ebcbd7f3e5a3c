#include "screens/stock/adjust_sheet.h"

#include "widgets/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "screens/shared/shared_ui.h"
#include "screens/stock/stock_adjustment_logic.h"
#include "screens/stock/stock_ui.h"
#include "widgets/amount_field.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/sheet.h"
#include "widgets/snack_bar.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace twl {

using namespace stock;
using shared::colouredLabel;
using shared::plainLabel;

namespace {

// One of the two kinds of adjustment, side by side: the chosen one tinted and
// framed in its colour, the other framed in the border colour and grey.
class TypeButton : public QAbstractButton {
public:
    TypeButton(const QString& label, char16_t glyph, QColor color, QWidget* parent)
        : QAbstractButton(parent), glyph_(glyph), color_(std::move(color))
    {
        setText(label);
        setCheckable(true);
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumHeight(48);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return {160, 48}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = isChecked();
        const qreal frame = on ? 1.5 : 1.0;
        const QRectF box = QRectF(rect()).adjusted(frame / 2, frame / 2, -frame / 2, -frame / 2);
        QPainterPath path;
        path.addRoundedRect(box, 10, 10);
        if (on) {
            QColor tint = color_;
            tint.setAlphaF(0.12);
            p.fillPath(path, tint);
        }
        const QColor ink = on ? color_ : AppTheme::textSecondary;
        p.setPen(QPen(on ? color_ : AppTheme::border, frame));
        p.drawPath(path);
        if (hasFocus()) {
            p.setPen(QPen(AppTheme::primary, 1, Qt::DotLine));
            p.drawPath(path);
        }

        const QFont font = AppTheme::textFont(14, on ? 700 : 500);
        const int textWidth = QFontMetrics(font).horizontalAdvance(text());
        const int glyphSize = 20;
        const int total = glyphSize + 8 + textWidth;
        const int left = (width() - total) / 2;
        p.setFont(QFont(icons::family(), glyphSize));
        p.setPen(ink);
        p.drawText(QRect(left, 0, glyphSize, height()), Qt::AlignCenter, QString(QChar(glyph_)));
        p.setFont(font);
        p.drawText(QRect(left + glyphSize + 8, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    char16_t glyph_;
    QColor color_;
};

class AdjustSheet : public QWidget {
public:
    AdjustSheet(Row batch, QString businessId, std::function<void()> onDone)
        : batch_(std::move(batch)), businessId_(std::move(businessId)), onDone_(std::move(onDone))
    {
        setObjectName(QStringLiteral("AdjustSheet"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 8, 24, 24);
        layout->setSpacing(14);

        QLabel* title = plainLabel(sheetTitle(batch_), this);
        title->setObjectName(QStringLiteral("AdjustTitle"));
        title->setProperty("title", true);
        title->setFont(AppTheme::titleFont(22));
        title->setWordWrap(true);
        layout->addWidget(title);
        QLabel* subtitle = colouredLabel(sheetSubtitle(batch_), AppTheme::textSecondary, this);
        subtitle->setObjectName(QStringLiteral("AdjustSubtitle"));
        layout->addWidget(subtitle);

        auto* types = new QHBoxLayout;
        types->setSpacing(12);
        writeOff_ = new TypeButton(QStringLiteral("Write Off"), kRemoveCircleGlyph, AppTheme::negative, this);
        writeOff_->setObjectName(QStringLiteral("WriteOffType"));
        correction_ = new TypeButton(QStringLiteral("Correct Count"), icons::edit, AppTheme::info, this);
        correction_->setObjectName(QStringLiteral("CorrectCountType"));
        writeOff_->setChecked(true);
        types->addWidget(writeOff_);
        types->addWidget(correction_);
        layout->addLayout(types);
        connect(writeOff_, &QAbstractButton::clicked, this, [this] { setType(AdjustmentType::writeOff); });
        connect(correction_, &QAbstractButton::clicked, this, [this] { setType(AdjustmentType::correction); });

        error_ = new FormErrorBox(this);
        layout->addWidget(error_);

        auto* quantityRow = new QWidget(this);
        auto* quantityLayout = new QHBoxLayout(quantityRow);
        quantityLayout->setContentsMargins(0, 0, 0, 0);
        quantityLayout->setSpacing(8);
        quantity_ = new AmountField(quantityRow);
        quantity_->setObjectName(QStringLiteral("QuantityField"));
        quantityLayout->addWidget(quantity_, 1);
        QLabel* unit =
            colouredLabel(batch_.text(QStringLiteral("base_unit_name")), AppTheme::textSecondary, quantityRow);
        unit->setObjectName(QStringLiteral("QuantityUnit"));
        quantityLayout->addWidget(unit);
        QWidget* quantityField = labeledField(quantityLabel(type_), quantityRow);
        quantityLabel_ = quantityField->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        layout->addWidget(quantityField);

        reason_ = new QLineEdit(this);
        reason_->setObjectName(QStringLiteral("ReasonField"));
        reason_->setPlaceholderText(QStringLiteral("e.g. Damaged, Expired, Lost, Count correction"));
        layout->addWidget(labeledField(QStringLiteral("Reason *"), reason_));

        save_ = new BusyButton(saveLabel(type_), this);
        save_->setObjectName(QStringLiteral("SaveButton"));
        layout->addWidget(save_);
        Sheet::pinAction(save_);
        layout->addStretch(1);
        connect(save_, &QPushButton::clicked, this, [this] { save(); });
        // Return in the quantity goes on to the reason; in the reason it saves.
        connect(quantity_, &QLineEdit::returnPressed, reason_, [this] { reason_->setFocus(); });
        connect(reason_, &QLineEdit::returnPressed, this, [this] { save(); });
        showType();
    }

private:
    void setType(AdjustmentType type)
    {
        type_ = type;
        showType();
    }

    // The labels and the save button's look follow the type; what was
    // entered and the error stay.
    void showType()
    {
        if (quantityLabel_)
            quantityLabel_->setText(quantityLabel(type_));
        save_->setText(saveLabel(type_));
        save_->setProperty("role",
                           type_ == AdjustmentType::writeOff ? QStringLiteral("danger") : QStringLiteral("info"));
        AppTheme::repolish(save_);
    }

    void save()
    {
        if (save_->isBusy())
            return;
        const std::optional<UserSession>& session = sessionProvider().value();
        if (!session) {
            error_->setError(QStringLiteral("Sign in to adjust stock."));
            return;
        }
        save_->setBusy(true);
        if (Sheet* sheet = Sheet::of(this))
            sheet->setBusy(true);
        const Result<StockChange> result =
            adjustStock(batch_, businessId_, type_, quantity_->text(), reason_->text(), *session);
        if (!result) {
            save_->setBusy(false);
            if (Sheet* sheet = Sheet::of(this))
                sheet->setBusy(false);
            error_->setError(result.errorText());
            return;
        }
        QPointer<Sheet> sheet(Sheet::of(this));
        SnackBar::show(this,
                       QStringLiteral("Stock adjusted: %1 \u2192 %2 %3")
                           .arg(stockFigure(result.value().before), stockFigure(result.value().after),
                                batch_.text(QStringLiteral("base_unit_name"))),
                       SnackBar::Kind::Success);
        if (onDone_)
            onDone_();
        if (sheet) {
            sheet->setBusy(false);
            sheet->done(true);
        }
    }

    Row batch_;
    QString businessId_;
    std::function<void()> onDone_;
    AdjustmentType type_ = AdjustmentType::writeOff;
    TypeButton* writeOff_;
    TypeButton* correction_;
    FormErrorBox* error_;
    AmountField* quantity_;
    QLabel* quantityLabel_ = nullptr;
    QLineEdit* reason_;
    BusyButton* save_;
};

} // namespace

Sheet* openAdjustSheet(QWidget* anchor, const Row& batch, const QString& businessId, std::function<void()> onDone)
{
    auto* content = new AdjustSheet(batch, businessId, std::move(onDone));
    Sheet* sheet = Sheet::open(anchor, content, {0.7, 0.95});
    sheet->setObjectName(QStringLiteral("AdjustStockSheet"));
    content->findChild<AmountField*>()->setFocus();
    return sheet;
}

} // namespace twl
