#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

class QPagedPaintDevice;

namespace twl {

// One printed line of a receipt; `amount` is `qty` × `price`.
struct ReceiptLineItem {
    QString productName;
    QString unitName;
    double qty = 0;
    double price = 0;
    double amount = 0;
};

// Everything a receipt shows; the caller passes every text and figure.
struct ReceiptContent {
    QString businessName;
    QString customerName;
    QList<ReceiptLineItem> items;
    QString dateText;
    QString saleId;
    double amountPaid = 0;
    double balance = 0; // due when above 0.01, change when below −0.001
    double total = 0;
    QString servedBy;
};

// Lays out the receipt of one sale for an 80 mm roll printer: one page
// 80 mm wide, as long as its content, with 6 mm margins, in Noto Sans. Every
// text is laid out as plain text (nothing in a name is read as markup). The
// same layout code draws the PDF and the printer's pages. Reads nothing and
// stores nothing.
class ReceiptService {
public:
    static ReceiptService& instance();

    static constexpr double kPageWidth = 226.7716535433071; // 80 mm in points
    static constexpr double kMargin = 17.007874015748033;   // 6 mm in points

    // Builds the receipt and opens the print dialog with it, as the job
    // "Receipt_" and the first 8 characters of the sale id. Completes when
    // the dialog has been dealt with (printed or cancelled, not reported).
    // Throws when the fonts cannot be loaded, the document cannot be built or
    // the print service fails; no dialog opens then.
    QCoro::Task<> printReceipt(ReceiptContent receipt) const;

    // The receipt as a PDF file. Throws as printReceipt does.
    QByteArray buildPdf(const ReceiptContent& receipt) const;

    // Draws the receipt on `device` from its current page on: at the natural
    // size (80 mm wide), starting a new page wherever the device's page is
    // shorter than the receipt. Throws when the fonts cannot be loaded.
    void render(const ReceiptContent& receipt, QPagedPaintDevice& device) const;

    // The height of the receipt's page, in points.
    double pageHeight(const ReceiptContent& receipt) const;

    static QString jobName(const QString& saleId);       // "Receipt_3f2a9c1d"
    static QString receiptNumber(const QString& saleId); // "Receipt #3F2A9C1D"

private:
    ReceiptService() = default;
};

} // namespace twl
