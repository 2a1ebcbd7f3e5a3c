// The two PDF documents of StatementService: the customer's account
// statement and the supplier's payment request.

#include "core/documents/flow.h"
#include "core/services/statement_service.h"

#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/services/balances.h"
#include "core/utils/formatters.h"
#include "core/utils/quantity_text.h"

#include <cmath>
#include <stdexcept>

namespace twl {

namespace {

// Colours used by the styles below: grey marks secondary text and red the amounts still owed.
const QColor kGrey{0x75, 0x75, 0x75};
const QColor kRed{0xD3, 0x2F, 0x2F};
const QColor kLight{0xF5, 0xF5, 0xF5};
const QColor kBoxBorder{0xE0, 0xE0, 0xE0};

// Text styles shared by both documents, so the statement and the payment request look alike; the
// red ones mark what is owed.
const PdfTextStyle kBody{false, 9, Qt::black, 0};
const PdfTextStyle kBodyBold{true, 9, Qt::black, 0};
const PdfTextStyle kBusinessName{true, 14, Qt::black, 0};
const PdfTextStyle kTitle{true, 10, kGrey, 2};
const PdfTextStyle kPartyLine{true, 10, Qt::black, 0};
const PdfTextStyle kSmallGrey{false, 8, kGrey, 0};
const PdfTextStyle kSectionLabel{true, 8, kGrey, 2};
const PdfTextStyle kOutstanding{true, 9, kRed, 0};
const PdfTextStyle kTotalLabel{true, 11, Qt::black, 1};
const PdfTextStyle kTotalAmount{true, 14, kRed, 0};

// kEntryBox frames each unpaid sale or purchase on a transparent fill; kClosingBox holds the
// closing note on a light fill.
const PdfBoxStyle kEntryBox{kBoxBorder, 0.5, 4, 8, Qt::transparent, 10};
const PdfBoxStyle kClosingBox{kBoxBorder, 0.5, 4, 10, kLight, 0};

// An amount of a row; none counts as 0 and anything but a number fails.
double amount(const Row& row, const QString& column)
{
    // A null value gives 0. A text such as "abc" throws std::invalid_argument naming the column
    // and the value, which abandons the whole document and reaches whoever called the send.
    const QVariant value = row.value(column);
    if (value.isNull())
        return 0;
    if (!isNumber(value))
        throw std::invalid_argument(
            QStringLiteral("%1 is not a number: %2").arg(column, value.toString()).toStdString());
    return value.toDouble();
}

// Formats through amount(), so a non-numeric cell fails here too rather than being printed as
// text.
QString money(const Row& row, const QString& column)
{
    return formatMoney(amount(row, column));
}

// The stored text is parsed and then printed in the application's date format.
QString dateOf(const Row& row, const QString& column)
{
    return formatDate(parseDate(row.text(column)));
}

// `fitted`: the columns of figures (dates, quantities, amounts), as wide as
// their widest text so that they never break; the others share the rest.
PdfTable table(const QList<double>& weights, const QStringList& headers, const QList<bool>& fitted)
{
    // Every table in both documents shares small grey headers on a light band and body-sized
    // cells; only the weights, headers and fitted columns differ.
    PdfTable t;
    t.weights = weights;
    t.fitColumns = fitted;
    t.headers = headers;
    t.headerStyle = kSmallGrey;
    t.cellStyle = kBody;
    t.headerBackground = kLight;
    return t;
}

void header(PdfFlow& flow, const QString& businessName, const QString& title, const QString& partyLine)
{
    // The prepared date comes from the AppServices clock when the document is built, not from any
    // record.
    const QString prepared = QStringLiteral("Prepared: ") + formatDate(AppServices::clock().now());
    flow.header({{businessName, kBusinessName}, {title, kTitle}}, {4},
                {{prepared, kSmallGrey}, {partyLine, kPartyLine}}, {2});
}

void sectionLabel(PdfFlow& flow, const QString& label, double gapAfter)
{
    // keepWithNext follows both the label and the gap, tying each to what comes next.
    flow.text({label, kSectionLabel});
    flow.keepWithNext();
    flow.gap(gapAfter);
    flow.keepWithNext();
}

// One box per unpaid sale or purchase: heading, lines, paid and outstanding.
void entryBox(PdfFlow& flow, const QString& heading, const Row& row, const PdfTable& lines)
{
    // The row needs total_amount, amount_paid and outstanding. Outstanding is not selected from
    // the table: it comes from the rows stillOwing returns, after the payments on account have
    // settled the oldest entries first.
    flow.beginBox(kEntryBox);
    flow.edgeRow({heading, kBodyBold},
                 {QStringLiteral("Total: ") + money(row, QStringLiteral("total_amount")), kBodyBold});
    flow.gap(4);
    flow.table(lines);
    flow.gap(4);
    flow.edgeRow({QStringLiteral("Paid: ") + money(row, QStringLiteral("amount_paid")), kBody},
                 {QStringLiteral("Outstanding: ") + money(row, QStringLiteral("outstanding")), kOutstanding});
    flow.endBox();
}

void paymentsTable(PdfFlow& flow, const Rows& payments)
{
    // Weights 3:2:2; the date and amount columns fit their text, and the method column takes the
    // rest.
    PdfTable t = table({3, 2, 2}, {QStringLiteral("Date"), QStringLiteral("Method"), QStringLiteral("Amount")},
                       {true, false, true});
    for (const Row& payment : payments) {
        QString method = payment.text(QStringLiteral("payment_method"));
        // A payment with an empty method is printed as Cash.
        if (method.isEmpty())
            method = QStringLiteral("Cash");
        t.rows.append(
            {dateOf(payment, QStringLiteral("payment_date")), method, money(payment, QStringLiteral("amount"))});
    }
    flow.table(t);
}

// What was paid on account and taken off the entries' outstanding amounts;
// no line when there is none.
void onAccountRow(PdfFlow& flow, double paymentsOnAccount)
{
    // The check uses the absolute value, so a negative amount outside the tolerance is printed
    // too; 30 prints as a line, while a value within the tolerance prints nothing.
    if (std::abs(paymentsOnAccount) <= kSettledTolerance)
        return;
    flow.edgeRow({QStringLiteral("Less payments on account"), kBodyBold}, {formatMoney(paymentsOnAccount), kBodyBold});
    // Keeps this line with the total row that follows.
    flow.keepWithNext();
}

void totalRow(PdfFlow& flow, double total)
{
    // The heavier rule sets the total off from the entries above and is kept with it.
    flow.rule(1.5, 16);
    flow.keepWithNext();
    flow.edgeRow({QStringLiteral("TOTAL OUTSTANDING"), kTotalLabel}, {formatMoney(total), kTotalAmount});
}

QString quantityWithUnit(const Row& line, const QString& column)
{
    // Quantity, a space, then the unit's name: a quantity printed as 2 with the unit "box" gives
    // "2 box".
    return formatQuantity(line.value(column)) + QLatin1Char(' ') + line.text(QStringLiteral("unit_name"));
}

} // namespace

QByteArray StatementService::buildCustomerPdf(const QString& businessName, const QString& customerName,
                                              const Rows& payments, const QList<OutstandingEntry>& sales,
                                              double totalOutstanding, double paymentsOnAccount)
{
    PdfFlow flow;
    header(flow, businessName, QStringLiteral("ACCOUNT STATEMENT"), QStringLiteral("Customer: ") + customerName);
    flow.gap(12);
    flow.rule(0.5, 16);
    sectionLabel(flow, QStringLiteral("OUTSTANDING INVOICES"), 8);
    // An empty list still prints the section, with a note in place of boxes.
    if (sales.isEmpty())
        flow.text({QStringLiteral("No outstanding invoices."), kSmallGrey});
    for (const OutstandingEntry& sale : sales) {
        // A fresh table for each sale, so each box holds only that sale's lines.
        PdfTable lines =
            table({4, 2, 2, 2},
                  {QStringLiteral("Item"), QStringLiteral("Qty"), QStringLiteral("Price"), QStringLiteral("Amount")},
                  {false, true, true, true});
        for (const Row& line : sale.items) {
            lines.rows.append(
                {line.text(QStringLiteral("product_name")), quantityWithUnit(line, QStringLiteral("qty_sold")),
                 money(line, QStringLiteral("selling_price_per_unit")), money(line, QStringLiteral("line_total"))});
        }
        entryBox(flow, QStringLiteral("Invoice \u2014 ") + dateOf(sale.row, QStringLiteral("sale_date")), sale.row,
                 lines);
    }
    flow.gap(8);
    // When there are no payments, both the section and its trailing gap are left out.
    if (!payments.isEmpty()) {
        sectionLabel(flow, QStringLiteral("PAYMENTS RECEIVED"), 6);
        paymentsTable(flow, payments);
        flow.gap(8);
    }
    onAccountRow(flow, paymentsOnAccount);
    totalRow(flow, totalOutstanding);
    // keepWithNext ties the total to the gap and the gap to the closing box.
    flow.keepWithNext();
    flow.gap(16);
    flow.keepWithNext();
    flow.beginBox(kClosingBox);
    flow.text({QStringLiteral("Please settle your outstanding balance at your earliest convenience. "
                              "For queries, please contact ")
                   + businessName + QStringLiteral(" directly."),
               kSmallGrey});
    flow.endBox();
    return flow.toPdf(QStringLiteral("Account Statement \u2014 ") + customerName);
}

QByteArray StatementService::buildSupplierPdf(const QString& businessName, const Rows& payments,
                                              const QList<OutstandingEntry>& purchases, const QString& supplierName,
                                              double totalOutstanding, double paymentsOnAccount)
{
    PdfFlow flow;
    header(flow, businessName, QStringLiteral("PAYMENT SCHEDULE"), QStringLiteral("Supplier: ") + supplierName);
    flow.gap(12);
    flow.rule(0.5, 16);
    sectionLabel(flow, QStringLiteral("OUTSTANDING PURCHASE ORDERS"), 8);
    // No note is printed for an empty list here: the section label is followed directly by the
    // payments or the total.
    for (const OutstandingEntry& purchase : purchases) {
        PdfTable lines =
            table({4, 2, 2, 2},
                  {QStringLiteral("Product"), QStringLiteral("Qty"), QStringLiteral("Cost"), QStringLiteral("Total")},
                  {false, true, true, true});
        for (const Row& line : purchase.items) {
            // Each product carries its batch number in brackets, e.g. "Flour (B12)".
            lines.rows.append({line.text(QStringLiteral("product_name")) + QStringLiteral(" (")
                                   + line.text(QStringLiteral("batch_number")) + QLatin1Char(')'),
                               quantityWithUnit(line, QStringLiteral("qty_purchased")),
                               money(line, QStringLiteral("cost_per_unit")),
                               money(line, QStringLiteral("line_total"))});
        }
        QString heading = QStringLiteral("PO \u2014 ") + dateOf(purchase.row, QStringLiteral("purchase_date"));
        const QString reference = purchase.row.text(QStringLiteral("reference_no"));
        // The reference is appended after a middle dot only when it holds more than blanks.
        if (!reference.trimmed().isEmpty())
            heading += QStringLiteral(" \u00B7 ") + reference;
        entryBox(flow, heading, purchase.row, lines);
    }
    // The gap before the section sits inside the check, so with no payments only the gap after it
    // remains.
    if (!payments.isEmpty()) {
        flow.gap(8);
        sectionLabel(flow, QStringLiteral("PAYMENTS MADE"), 6);
        paymentsTable(flow, payments);
    }
    flow.gap(8);
    onAccountRow(flow, paymentsOnAccount);
    totalRow(flow, totalOutstanding);
    // No closing note: the payment request ends at the total.
    return flow.toPdf(QStringLiteral("Payment Request \u2014 ") + supplierName);
}

} // namespace twl
