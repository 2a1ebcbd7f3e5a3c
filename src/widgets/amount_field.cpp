#include "widgets/amount_field.h"

#include "core/utils/numbers.h"

#include <QRegularExpressionValidator>

namespace twl {

namespace {

QValidator* decimalValidator(bool allowNegative, QObject* parent)
{
    const QString pattern = allowNegative ? QStringLiteral(R"(^-?\d*\.?\d*$)") : QStringLiteral(R"(^\d*\.?\d*$)");
    return new QRegularExpressionValidator(QRegularExpression(pattern), parent);
}

} // namespace

AmountField::AmountField(QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("AmountField"));
    setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    setValidator(decimalValidator(false, this));
    connect(this, &QLineEdit::textEdited, this, [this] {
        userEdited_ = true;
        Q_EMIT amountEdited(value());
    });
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
    const QValidator* old = validator();
    setValidator(decimalValidator(allow, this));
    delete old;
}

} // namespace twl
