#pragma once

// What the keyboard and typed text do the same way on every screen, set up
// once for the application (the root window does so):
// - Enter (or Return) on a focused push or tool button clicks it, as Space
//   does; a held key clicks once. Fields keep Enter for their form's submit
//   and dialogs for their default (they pass it on to them).
// - Tab and Shift+Tab in a sheet or dialog walk its controls in the order
//   its layouts hold them, top to bottom and left to right as it reads,
//   also controls made after the others (a row of chips made anew).
// - A single-line field never holds a line break: a pasted, dropped or
//   typed line break becomes a space, and a text given to it with one is
//   shown and kept on one line.

#include <QList>
#include <QString>

class QWidget;

namespace twl {

void installInputRules();

// The shown focusable controls under `root` in the order its layouts (and
// those of the widgets they hold, a scroll area's too) hold them; a widget
// with the property "ownTabOrder" set keeps the order it gave its own
// controls (a row whose button comes after its fields).
QList<QWidget*> tabStopsInLayoutOrder(QWidget* root);
// Tab goes from each of `order` to the next.
void chainTabOrder(const QList<QWidget*>& order);
// Both: chains the stops of `root` in layout order; returns them.
QList<QWidget*> tabInLayoutOrder(QWidget* root);

// `text` with each line break (CR LF, CR, LF, the Unicode line and
// paragraph separators) and tab as one space: for single-line places.
QString oneLine(const QString& text);

} // namespace twl
