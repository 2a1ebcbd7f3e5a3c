#pragma once

// View pieces that several areas share: section captions, plain and coloured
// labels, a name's initial badge, the duplicate question and the sending of a
// party's document.

#include <QColor>
#include <QLabel>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace twl::shared {

// A section heading in small spaced capitals ("YOUR BUSINESSES"), plain
// text in the theme's secondary colour; the caller writes the capitals.
QLabel* caption(const QString& text, QWidget* parent = nullptr);

// The round badge with a name's initial (shared::initialOf): a gold-tinted
// circle `diameter` pixels across. Its text is the initial, so a caller may
// read it or hide the badge behind a picture.
QLabel* initialBadge(const QString& name, int diameter, QWidget* parent = nullptr);

// A label that shows `text` as plain text (names never become markup).
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
// The same for a stored name: on one line (a line break stored before such
// breaks were refused shows as a space), ending with "…" where its row has
// no room for all of it.
QLabel* nameLabel(const QString& name, QWidget* parent = nullptr);

// A label in `color`, plain text.
QLabel* colouredLabel(const QString& text, const QColor& color, QWidget* parent = nullptr);

// Shows or hides `widget`. Hiding the widget that has the keyboard focus
// (a sheet's button that a payment made pointless) hands the focus to its
// layer, so Esc still closes the layer and Tab leads into its controls.
void setShownKeepingFocus(QWidget* widget, bool shown);

// `color` at `alpha` (0..255) as a style-sheet rgba() value.
QString rgba(const QColor& color, int alpha);

// A dialog body: `glyph` (see icons.h) in `color` beside the plain, wrapped
// `message` (object name `messageName`).
QWidget* iconMessage(char16_t glyph, const QColor& color, const QString& message, const QString& messageName);

// "Possible Duplicate" with `message`: true for "Add Anyway", false for
// "Cancel" or any other close.
QCoro::Task<bool> confirmDuplicate(QWidget* anchor, QString message);

// Runs `send` (the building and offering of one party's document) and tells
// its outcome over `anchor`'s window: nothing more when offered, a green
// "<document> saved to <path>" when the file was saved but its folder could
// not be opened, else a red "<document> failed: <reason>".
QCoro::Task<> sendDocument(QWidget* anchor, QString document, std::function<QCoro::Task<>()> send);

} // namespace twl::shared
