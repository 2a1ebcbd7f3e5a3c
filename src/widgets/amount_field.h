#pragma once

#include <QLineEdit>

namespace twl {

// A field for a decimal number (amounts, quantities, prices). Empty or
// unreadable text counts as 0. `amountEdited` fires only when the user types,
// never when code sets the text, so a screen can tell the two apart.
//
//   auto* paid = new AmountField;
//   paid->setTextByCode(toFixed(total, 2));
//   connect(paid, &AmountField::amountEdited, this, [this](double v) { amountPaid_ = v; });
class AmountField : public QLineEdit {
    Q_OBJECT
public:
    explicit AmountField(QWidget* parent = nullptr);

    double value() const;
    // Sets the text without counting as typing; `userEdited()` becomes false.
    void setTextByCode(const QString& text);
    // The shortest plain form of `value` ("3.0", "2.5"), as code.
    void setValue(double value);
    // Whether the user has typed since the text was last set by code.
    bool userEdited() const { return userEdited_; }

    void setAllowNegative(bool allow);

Q_SIGNALS:
    void amountEdited(double value);

private:
    bool userEdited_ = false;
};

} // namespace twl
