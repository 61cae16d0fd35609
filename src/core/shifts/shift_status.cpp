/*
 * Reads the back office's shift answer into plain structs and compares counted money with what is
 * due. ShiftStatus::fromJson takes the answer's "data" and hands its "shift" object to
 * ShiftRecord::fromJson.
 */
#include "core/shifts/shift_status.h"

#include "core/util/json_num.h"
#include "core/util/money.h"
#include "core/util/record_fields.h"

using namespace record_fields;

ShiftRecord ShiftRecord::fromJson(const Json &map)
{
    ShiftRecord s;
    s.totalCash = jsonDouble(vjson::at(map, "total_cash"));
    s.totalWechat = jsonDouble(vjson::at(map, "total_wechat"));
    s.totalAlipay = jsonDouble(vjson::at(map, "total_alipay"));
    s.totalBank = jsonDouble(vjson::at(map, "total_bank"));
    s.totalDebtCreated = jsonDouble(vjson::at(map, "total_debt_created"));
    s.totalNetReceived = jsonDouble(vjson::at(map, "total_net_received"));
    s.startWechat = jsonDouble(vjson::at(map, "start_wechat"));
    s.startAlipay = jsonDouble(vjson::at(map, "start_alipay"));
    s.refundWechat = jsonDouble(vjson::at(map, "total_refund_wechat"));
    s.refundAlipay = jsonDouble(vjson::at(map, "total_refund_alipay"));
    // A live figure counts only as a JSON number; the booked total may also be numeric text.
    const Json &liveCount = vjson::at(map, "live_sales_count");
    // A live count of 0 sent as a number still wins over the total; the text "12" does not.
    s.salesCount =
        liveCount.is_number() ? jsonIntTruncated(liveCount) : jsonIntTruncated(vjson::at(map, "total_sales_count"));
    const Json &liveAmount = vjson::at(map, "live_sales_amount");
    s.salesAmount = liveAmount.is_number() ? jsonDouble(liveAmount) : jsonDouble(vjson::at(map, "total_sales_amount"));
    s.warehouseName = textOr(vjson::at(vjson::at(map, "warehouse"), "name"), QString());
    return s;
}

double ShiftRecord::difference(double countedCash, double countedOnline) const
{
    // With netDue() at 100.00, counting 60.00 cash and 39.50 online gives -0.50: negative is
    // short, positive is over.
    return roundToCents(countedCash + countedOnline - netDue());
}

ShiftStatus ShiftStatus::fromJson(const Json &data)
{
    ShiftStatus status;
    status.hasOpenShift = isTrue(vjson::at(data, "has_open_shift"));
    // Anything but an object leaves shift empty, so isOpen() stays false even when has_open_shift
    // is true.
    if (const Json &shift = vjson::at(data, "shift"); shift.is_object())
        status.shift = ShiftRecord::fromJson(shift);
    return status;
}
