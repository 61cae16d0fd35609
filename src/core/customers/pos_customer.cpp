/*
 * Builds a customer from one server row, reading most fields from a single key and offering two
 * for the points and the discount rate.
 */
#include "core/customers/pos_customer.h"

#include "core/util/json_num.h"
#include "core/util/record_fields.h"

using namespace record_fields;

PosCustomer PosCustomer::fromJson(const Json &map)
{
    PosCustomer c;
    c.id = jsonInt(vjson::at(map, "id"));
    c.name = textOr(vjson::at(map, "name"), QString());
    c.phone = scalarText(vjson::at(map, "phone"));
    c.balance = jsonDouble(vjson::at(map, "balance"));
    c.debt = jsonDouble(vjson::at(map, "debt_amount"));
    // Left absent or empty, this makes isMember() false, whatever the points or level say.
    c.memberNo = scalarText(vjson::at(map, "member_no"));
    c.points = jsonInt(first(map, {"points", "available_points"}));
    c.discountRate = jsonDouble(first(map, {"discount_rate", "member_discount_rate"}));
    c.levelName = textOr(vjson::at(map, "level_name"), QString());
    return c;
}
