#pragma once

#include <QLineEdit>

namespace twl {

// A field for a decimal number (amounts, quantities, prices). Empty or
// unreadable text counts as 0. `amountEdited` fires only when the user types,
// never when code sets the text, so a screen can tell the two apart. The
// whole text is selected when the field takes the focus, so what is typed
// replaces a value put there in advance. A money field (`setMoney`) takes
// at most two decimals: a keystroke or paste that would make a third is
// refused and says why, as does any character that is not part of a number
// (a text set by code is shown as it is).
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
    void setMoney(bool money);
    bool isMoney() const { return money_; }

    // What a refused third decimal says.
    static QString tooManyDecimalsMessage();
    // What any other refused character (a letter, a second point) says.
    QString notANumberMessage() const;

Q_SIGNALS:
    void amountEdited(double value);

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    void updateValidator();

    bool userEdited_ = false;
    bool allowNegative_ = false;
    bool money_ = false;
};

} // namespace twl
