#include "core/services/receipt_service.h"

#include "core/platform/app_services.h"
#include "core/platform/print_service.h"
#include "core/services/balances.h"
#include "core/documents/flow.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"

#include <QPageLayout>
#include <QRectF>

#include <memory>

namespace twl {

namespace {

const PdfTextStyle kTitle{true, 13, Qt::black};
const PdfTextStyle kNormal{false, 9, Qt::black};
const PdfTextStyle kStrong{true, 9, Qt::black};
const PdfTextStyle kDue{true, 9, QColor(0xD3, 0x2F, 0x2F)};
const PdfTextStyle kSmall{false, 8, QColor(0x75, 0x75, 0x75)};

const QColor kHeavyRule(0xBD, 0xBD, 0xBD);
const QColor kLightRule(0xE0, 0xE0, 0xE0);
constexpr double kRuleSpace = 6; // the space each divider takes

void heavyRule(PdfFlow& flow)
{
    flow.rule(0.5, kRuleSpace, kHeavyRule);
}

void lightRule(PdfFlow& flow)
{
    flow.rule(0.3, kRuleSpace, kLightRule);
}

// A label at the left and its value pushed to the right edge.
void labelRow(PdfFlow& flow, const QString& label, const QString& value, const PdfTextStyle& valueStyle = kStrong)
{
    flow.gap(1);
    flow.edgeRow({label, kNormal}, {value, valueStyle});
    flow.gap(1);
}

// Item, Qty, Price and Amount columns: quantities and amounts as wide as
// their widest text (they never wrap), the item's name taking the rest; when
// the figures would leave the name less than a quarter of the roll, they go
// on a line of their own under it.
PdfTable itemColumns()
{
    PdfTable table;
    table.weights = {4, 2, 2, 2};
    table.fitColumns = {false, true, true, true};
    table.stackWhenTight = true;
    table.alignments = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight};
    table.headerStyle = kStrong;
    table.cellStyle = kNormal;
    table.padX = 2;
    table.padY = 2;
    table.headerRuleColor = kLightRule;
    table.headerRuleWidth = 0.3;
    table.headerRuleSpace = kRuleSpace;
    return table;
}

std::unique_ptr<PdfFlow> layOut(const ReceiptContent& receipt)
{
    auto flow = std::make_unique<PdfFlow>(PdfPageFormat::roll(ReceiptService::kPageWidth, ReceiptService::kMargin));
    flow->text({receipt.businessName, kTitle}, Qt::AlignHCenter);
    flow->gap(4);
    heavyRule(*flow);
    labelRow(*flow, QStringLiteral("Date:"), receipt.dateText);
    labelRow(*flow, QStringLiteral("Customer:"), receipt.customerName);
    labelRow(*flow, QStringLiteral("Served by:"), receipt.servedBy);
    heavyRule(*flow);

    PdfTable lines = itemColumns();
    lines.headers = {QStringLiteral("Item"), QStringLiteral("Qty"), QStringLiteral("Price"), QStringLiteral("Amount")};
    for (const ReceiptLineItem& item : receipt.items) {
        lines.rows.append({item.productName, shortestPlain(item.qty) + QLatin1Char(' ') + item.unitName,
                           formatMoney(item.price), formatMoney(item.amount)});
    }
    flow->table(lines);
    heavyRule(*flow);

    labelRow(*flow, QStringLiteral("Total:"), formatMoney(receipt.total));
    labelRow(*flow, QStringLiteral("Paid:"), formatMoney(receipt.amountPaid));
    // kEpsilon keeps binary noise (100 − 99.99) from crossing the limits.
    if (isOwedAmount(receipt.balance))
        labelRow(*flow, QStringLiteral("Balance Due:"), formatMoney(receipt.balance), kDue);
    if (receipt.balance < -kSettledTolerance - kEpsilon)
        labelRow(*flow, QStringLiteral("Change:"), formatMoney(-receipt.balance));

    flow->gap(8);
    lightRule(*flow);
    flow->gap(4);
    flow->text({QStringLiteral("Thank you for your business!"), kSmall}, Qt::AlignHCenter);
    flow->text({ReceiptService::receiptNumber(receipt.saleId), kSmall}, Qt::AlignHCenter);
    return flow;
}

} // namespace

ReceiptService& ReceiptService::instance()
{
    static ReceiptService service;
    return service;
}

QString ReceiptService::jobName(const QString& saleId)
{
    return QStringLiteral("Receipt_") + saleId.left(8);
}

QString ReceiptService::receiptNumber(const QString& saleId)
{
    return QStringLiteral("Receipt #") + saleId.left(8).toUpper();
}

QByteArray ReceiptService::buildPdf(const ReceiptContent& receipt) const
{
    return layOut(receipt)->toPdf(jobName(receipt.saleId));
}

void ReceiptService::render(const ReceiptContent& receipt, QPagedPaintDevice& device) const
{
    layOut(receipt)->render(device);
}

double ReceiptService::pageHeight(const ReceiptContent& receipt) const
{
    // In millimetres: the layout's sizes in points are rounded to whole points.
    return layOut(receipt)->pageLayout().fullRect(QPageLayout::Millimeter).height() * 72.0 / 25.4;
}

QCoro::Task<> ReceiptService::printReceipt(ReceiptContent receipt) const
{
    std::shared_ptr<const PdfFlow> flow = layOut(receipt);
    PrintJob job;
    job.name = jobName(receipt.saleId);
    job.pdf = flow->toPdf(job.name);
    job.pageLayout = flow->pageLayout();
    job.render = [flow](QPagedPaintDevice& device) { flow->render(device); };
    co_await AppServices::printService().print(std::move(job));
}

} // namespace twl
