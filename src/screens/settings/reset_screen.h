#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QScrollArea;

namespace twl {

class TitleBar;

// The account holder's reset of one business's records ("/settings/reset"):
// the two options explained, then a card per business of the account with
// its record counts on this device and the two resets, each confirmed by
// typing the business's name. Other roles see only a refusal.
class ResetScreen : public QWidget {
    Q_OBJECT
public:
    explicit ResetScreen(QWidget* parent = nullptr);
    ~ResetScreen() override;

    // The card of a business (object name "BusinessResetCard"), or null.
    QWidget* cardOf(const QString& businessId) const;

    // Opens the confirmation dialog for the business, as its card's buttons
    // do (the dialog's object name is "ResetConfirmDialog").
    void confirm(const QString& businessId, const QString& businessName, qint64 total, bool everywhere);

private:
    void render();

    struct Widgets;
    std::unique_ptr<Widgets> w_;
};

} // namespace twl
