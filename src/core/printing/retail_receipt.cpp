/*
 * Lays out till receipts and refund slips in fixed columns and turns them into ESC/POS bytes. A
 * Chinese character fills two columns and a Latin one fills one, so the layout counts display
 * columns, not string length. Each build makes an EscPosBuilder for the column count, feeds it
 * lines from top to bottom, many of them fitted first by the text helpers, and returns the result
 * of build(). Bold, size and alignment stay in force until switched again, so an emphasised part
 * sets them back before the next plain line.
 */
#include "core/printing/retail_receipt.h"

#include "core/printing/esc_pos_builder.h"
#include "core/printing/printer_endpoint.h"
#include "core/util/code_points.h"
#include "core/util/money.h"

#include <cmath>

namespace retail_receipt {

namespace {

// Columns one code point takes: 2 inside the East Asian ranges below, 1 for everything else, so
// "商A" counts 3.
int runeWidth(char32_t r)
{
    const bool wide = (r >= 0x1100 && r <= 0x115F) || (r >= 0x2E80 && r <= 0xA4CF) || (r >= 0xAC00 && r <= 0xD7A3) ||
                      (r >= 0xF900 && r <= 0xFAFF) || (r >= 0xFE30 && r <= 0xFE6F) || (r >= 0xFF00 && r <= 0xFF60) ||
                      (r >= 0xFFE0 && r <= 0xFFE6) || r == 0x00A5; // "¥" prints as the full-width sign
    return wide ? 2 : 1;
}

} // namespace

int displayWidth(const QString &text)
{
    int width = 0;
    forEachCodePoint(text, [&width](char32_t r, qsizetype, qsizetype) { width += runeWidth(r); });
    return width;
}

QString truncateToWidth(const QString &text, int width)
{
    if (width < 1)
        return {};
    // Starts from the whole length, so text that fits comes back unchanged. Otherwise the cut
    // falls at the start of the first code point that crosses the limit: "商品" at width 3 gives
    // "商", since half of "品" cannot be printed, and a surrogate pair is not split.
    int used = 0;
    qsizetype keep = text.size();
    forEachCodePoint(text, [&](char32_t r, qsizetype start, qsizetype) {
        used += runeWidth(r);
        if (used <= width)
            return true;
        keep = start;
        return false;
    });
    return text.left(keep);
}

// Breaks purely by columns, not at spaces: "商品A" at width 4 gives "商品" and "A".
QStringList wrap(const QString &text, int width)
{
    QStringList lines;
    QString current;
    int used = 0;
    forEachCodePoint(text, [&](char32_t r, qsizetype start, qsizetype units) {
        const int w = runeWidth(r);
        if (used + w > width) {
            lines << current;
            current.clear();
            used = 0;
        }
        // Copies all UTF-16 units of the code point, so one outside the basic plane stays whole.
        current += text.mid(start, units);
        used += w;
    });
    if (!current.isEmpty())
        lines << current;
    // Empty text still yields one empty line, so a caller that prints each entry puts out a blank
    // line.
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

// Sets left and right against the two edges of the line. When space runs out only the left text is
// cut; middle and right, which carry the amounts, stay whole even if they alone exceed the width.
QString pad(const QString &left, const QString &middle, const QString &right, int width, bool leftAlignTwo)
{
    const int wl = displayWidth(left);
    const int wr = displayWidth(right);
    if (!leftAlignTwo && !middle.isEmpty()) {
        const int wm = displayWidth(middle);
        const int gap = width - wl - wm - wr;
        if (gap < 1)
            return truncateToWidth(left, width - wm - wr) + middle + right;
        // An odd gap puts its extra space after the middle. At width 32 the three four-column
        // headings leave 20, so 10 spaces go on each side; a gap of 5 splits into 2 and 3.
        return left + QString(gap / 2, QLatin1Char(' ')) + middle + QString(gap - gap / 2, QLatin1Char(' ')) + right;
    }
    // Two-column form, also reached when the middle is empty. With no gap left the two texts
    // touch, without a space between them.
    const int gap = width - wl - wr;
    if (gap > 0)
        return left + QString(gap, QLatin1Char(' ')) + right;
    return truncateToWidth(left, width - wr) + right;
}

QString fmtTime(const QDateTime &time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    // Fields are assembled from plain numbers, so the system locale has no influence: 2024-03-05
    // 09:07:02.
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QString::number(d.year()) + QLatin1Char('-') + two(d.month()) + QLatin1Char('-') + two(d.day()) +
           QLatin1Char(' ') + two(t.hour()) + QLatin1Char(':') + two(t.minute()) + QLatin1Char(':') + two(t.second());
}

QString money(double value)
{
    return QString::number(value, 'f', 2);
}

QString quantity(double value)
{
    // Whole values lose their decimals: 3.0 prints as "3", 1.5 as "1.50". The builders use this
    // for unit prices as well as for counts.
    if (value == std::round(value))
        return QString::number(static_cast<qint64>(std::round(value)));
    return QString::number(value, 'f', 2);
}

} // namespace retail_receipt

QByteArray buildRetailReceipt(const RetailReceiptData &data, const PrinterEndpoint &endpoint)
{
    return buildRetailReceipt(data, endpoint.paper());
}

QByteArray buildRetailReceipt(const RetailReceiptData &data, PaperWidth paper)
{
    return buildRetailReceipt(data, paper.columns());
}

// The other two overloads end here, once the paper has been reduced to a column count.
QByteArray buildRetailReceipt(const RetailReceiptData &data, int W)
{
    using namespace retail_receipt;
    EscPosBuilder b(W);
    const auto two = [&b, W](const QString &left, const QString &right) {
        b.line(pad(left, QString(), right, W, true));
    };

    b.init().align(PrintAlign::center);
    // size() without an argument goes back to the normal size, which the following lines rely on.
    b.bold(true).size(2).line(data.shopName).size().bold(false);
    b.line(QStringLiteral("零售小票"));
    if (data.reprint)
        b.bold(true).line(QStringLiteral("重打")).bold(false);
    b.line(QString());
    b.align(PrintAlign::left);
    if (data.offline) {
        b.bold(true).line(RetailReceiptData::kOfflineMark).bold(false);
        // The till's number is longer than the server's: wrapped, never cut.
        for (const QString &l : wrap(QStringLiteral("单号: ") + data.orderNo, W))
            b.line(l);
    } else {
        b.line(QStringLiteral("单号: ") + data.orderNo);
    }
    b.line(QStringLiteral("时间: ") + fmtTime(data.time));
    b.line(QStringLiteral("收银: ") + data.cashier);
    if (data.customer && !data.customer->isEmpty())
        b.line(QStringLiteral("客户: ") + *data.customer);
    b.divider(QStringLiteral("="));
    b.line(pad(QStringLiteral("商品"), QStringLiteral("数量"), QStringLiteral("金额"), W));
    b.divider(QStringLiteral("-"));
    for (const RetailReceiptItem &item : data.items) {
        const QString text = item.spec.isEmpty() ? item.name : item.name + QLatin1Char(' ') + item.spec;
        for (const QString &l : wrap(text, W))
            b.line(l);
        // Name on its own lines, figures below: price 3.5, quantity 2 and unit "件" give "  3.50 x
        // 2件" on the left and the amount on the right.
        two(QStringLiteral("  ") + quantity(item.price) + QStringLiteral(" x ") + quantity(item.qty) + item.unit,
            money(item.amount));
    }
    b.divider(QStringLiteral("-"));
    two(QStringLiteral("小计"), money(data.subtotal));
    // Discount and rounding are stored as positive numbers and get their minus sign here; at zero
    // the row is left out.
    if (data.discount > 0)
        two(QStringLiteral("优惠"), QLatin1Char('-') + money(data.discount));
    if (data.roundOff > 0)
        two(QStringLiteral("抹零"), QLatin1Char('-') + money(data.roundOff));
    b.bold(true);
    two(QStringLiteral("应收"), money(data.payable));
    b.bold(false);
    for (const RetailReceiptPayment &p : data.payments)
        two(p.label, money(p.amount));
    // Compared with the tolerance instead of zero, so a tiny remainder of floating-point
    // arithmetic does not print a change row of 0.00.
    if (data.change > kMoneyTolerance) {
        b.bold(true).size(2);
        two(QStringLiteral("找零"), money(data.change));
        b.size().bold(false);
    }
    if (data.hasMember()) {
        b.divider(QStringLiteral("-"));
        // hasMember() holds only for a set, non-empty value, so the optional can be dereferenced
        // here.
        b.line(QStringLiteral("会员: ") + *data.member);
    }
    if (data.remark && !data.remark->isEmpty()) {
        b.divider(QStringLiteral("-"));
        for (const QString &l : wrap(QStringLiteral("备注: ") + *data.remark, W))
            b.line(l);
    }
    b.divider(QStringLiteral("="));
    b.align(PrintAlign::center);
    for (const QString &l : wrap(data.footer, W))
        b.line(l);
    // Blank lines feed the paper on past the footer.
    b.line(QString()).line(QString());
    return b.build();
}

// Follows the receipt's layout with the same helpers, but has a single refund amount and method in
// place of totals and payments.
QByteArray buildRefundSlip(const RefundSlipData &data, int W)
{
    using namespace retail_receipt;
    EscPosBuilder b(W);
    const auto two = [&b, W](const QString &left, const QString &right) {
        b.line(pad(left, QString(), right, W, true));
    };
    b.init().align(PrintAlign::center);
    b.bold(true).size(2).line(data.shopName).size().bold(false);
    b.bold(true).line(QStringLiteral("退货退款单")).bold(false).line(QString());
    b.align(PrintAlign::left);
    b.line(QStringLiteral("原单号: ") + data.orderNo);
    b.line(QStringLiteral("时间: ") + fmtTime(data.time));
    b.line(QStringLiteral("收银: ") + data.cashier);
    b.divider(QStringLiteral("="));
    b.line(pad(QStringLiteral("退货商品"), QStringLiteral("数量"), QStringLiteral("金额"), W));
    b.divider(QStringLiteral("-"));
    for (const RefundSlipLine &line : data.lines) {
        for (const QString &l : wrap(line.title, W))
            b.line(l);
        two(QStringLiteral("  ") + quantity(line.price) + QStringLiteral(" x ") + quantity(line.qty),
            money(line.amount));
    }
    b.divider(QStringLiteral("-"));
    b.bold(true).size(2);
    two(QStringLiteral("退款"), money(data.amount));
    b.size().bold(false);
    two(QStringLiteral("退款方式"), data.method);
    b.divider(QStringLiteral("="));
    b.align(PrintAlign::center);
    // The blank lines after the prompt leave room for the customer's signature.
    b.line(QStringLiteral("顾客签字：")).line(QString()).line(QString());
    return b.build();
}
