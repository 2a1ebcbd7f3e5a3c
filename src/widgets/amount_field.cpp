#include "widgets/amount_field.h"

#include "core/utils/numbers.h"
#include "widgets/snack_bar.h"

#include <QFocusEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QValidator>
#include <QTimer>

namespace twl {

namespace {

// Plain decimals ("12", "12.", ".5", "12.50"), a leading "-" where allowed,
// and at most `maxDecimals` digits after the point when that is not -1.
// It remembers whether the last text it refused had only too many decimals.
class DecimalValidator : public QValidator {
public:
    DecimalValidator(bool allowNegative, int maxDecimals, QObject* parent)
        : QValidator(parent),
          pattern_(allowNegative ? QStringLiteral(R"(^-?\d*\.?(\d*)$)") : QStringLiteral(R"(^\d*\.?(\d*)$)")),
          maxDecimals_(maxDecimals)
    {}

    State validate(QString& input, int&) const override
    {
        const QRegularExpressionMatch match = pattern_.match(input);
        tooManyDecimals_ = match.hasMatch() && maxDecimals_ >= 0 && match.capturedLength(1) > maxDecimals_;
        return match.hasMatch() && !tooManyDecimals_ ? Acceptable : Invalid;
    }

    bool refusedForDecimals() const { return tooManyDecimals_; }

private:
    QRegularExpression pattern_;
    int maxDecimals_;
    mutable bool tooManyDecimals_ = false;
};

} // namespace

AmountField::AmountField(QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("AmountField"));
    setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    updateValidator();
    connect(this, &QLineEdit::textEdited, this, [this] {
        userEdited_ = true;
        Q_EMIT amountEdited(value());
    });
    connect(this, &QLineEdit::inputRejected, this, [this] {
        // A refused keystroke or paste says why (a third decimal, or a
        // character that is not part of a number: "2oo" is never taken for
        // 2 without a word). The message shows once while it is up.
        const auto* decimals = static_cast<const DecimalValidator*>(validator());
        const QString message = decimals->refusedForDecimals() ? tooManyDecimalsMessage() : notANumberMessage();
        if (SnackBar::currentText(this) != message)
            SnackBar::show(this, message, SnackBar::Kind::Error);
    });
}

QString AmountField::tooManyDecimalsMessage()
{
    return QStringLiteral("Amounts go to the cent: at most 2 decimal places.");
}

QString AmountField::notANumberMessage() const
{
    return allowNegative_ ? QStringLiteral("Numbers only: digits, one decimal point and a leading minus.")
                          : QStringLiteral("Numbers only: digits and one decimal point.");
}

double AmountField::value() const
{
    return parseDecimal(text());
}

void AmountField::setTextByCode(const QString& text)
{
    setText(text);
    userEdited_ = false;
}

void AmountField::setValue(double value)
{
    setTextByCode(shortestPlain(value));
}

void AmountField::setAllowNegative(bool allow)
{
    allowNegative_ = allow;
    updateValidator();
}

void AmountField::setMoney(bool money)
{
    money_ = money;
    updateValidator();
}

void AmountField::updateValidator()
{
    const QValidator* old = validator();
    setValidator(new DecimalValidator(allowNegative_, money_ ? 2 : -1, this));
    delete old;
}

void AmountField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    selectAll();
    if (event->reason() == Qt::MouseFocusReason) {
        // The click that gave the focus places the cursor after this: select
        // once it is done.
        QPointer<AmountField> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->hasFocus())
                self->selectAll();
        });
    }
}

} // namespace twl
