#pragma once

// The painted history of a party detail (customer or supplier): a card per
// document (a sale, a purchase) with its lines and its paid and balance
// pills, and a green row per payment. The rows are those of the area's
// `historyRows()`: `kind` "payment" for a payment, anything else for a
// document with `title`, `total`, `paid`, `owing` and `lines`.

#include "widgets/list_page.h"

#include <QColor>
#include <QString>
#include <QVariantMap>

class QFrame;
class QLabel;

namespace twl::shared {

// One line of a document as its card shows it, in four columns: the name
// (with an optional muted note beneath it), the quantity, "@ price" and the
// amount.
struct DocumentLine {
    QString name;
    QString note;
    QString quantity;
    QString price;
    QString amount;
};

class PartyHistoryDelegate : public RecordTileDelegate {
public:
    // How an area's document cards differ.
    struct Look {
        char16_t glyph = 0;   // beside the title
        QColor totalColor;    // of the document's total
        int nameWeight = 400; // of a line's name
    };

    PartyHistoryDelegate(Look look, QObject* parent);

    int tileHeight(const Row& row, int width) const override;
    void paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const override;
    // A document: "title", "total", "paid", "balance" and "lines" (one line
    // of text per document line); a payment: "title", "date", "amount" and
    // "notes" when it has notes.
    QMap<QString, QString> texts(const Row& row) const override;

protected:
    // The columns of one of a document's `lines`.
    virtual DocumentLine lineOf(const QVariantMap& line) const = 0;

private:
    static bool isPayment(const Row& row);
    void paintDocument(QPainter* p, const QRect& tile, const Row& row, const TileState& state) const;
    void paintPayment(QPainter* p, const QRect& tile, const Row& row) const;

    Look look_;
};

// Gives a box the tinted ground and border of `color` (only when it changes).
void tint(QFrame* box, const QColor& color);
// The text colour of a label made by colouredLabel (only when it changes).
void setTone(QLabel* label, const QColor& color);

} // namespace twl::shared
