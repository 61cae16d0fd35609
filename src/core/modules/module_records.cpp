/*
 * Reads customer, stock, purchase and product rows out of loosely shaped JSON, where the same fact
 * may sit under a flat key or inside a nested object. Each fromJson tries its sources in a set
 * order and ends in a default, so a row still comes out when fields are missing. Amounts go
 * through one lenient reader, and the product row also keeps its two prices in raw form. The
 * unnamed index parameter gives each fromJson the shape of a ModuleListApi reader.
 */
#include "core/modules/module_records.h"

#include "core/util/num_parse.h"
#include "core/util/record_fields.h"

#include <QHash>

#include <cmath>

using namespace record_fields;
using num_parse::numOrZero;

namespace {

QString textAt(const Json &map, std::string_view key, const QString &fallback = QString())
{
    return textOr(vjson::at(map, key), fallback);
}

} // namespace

CustomerRow CustomerRow::fromJson(const Json &map, int)
{
    CustomerRow c;
    c.name = textOr(first(map, {"name", "name_ug"}), QStringLiteral("未命名客户"));
    c.phone = textAt(map, "phone");
    // A negative total is money the shop holds for the customer, never a debt.
    const double total = numOrZero(vjson::at(map, "total_debt"));
    // The size is tested, not the sign, so a credit counts as a real total: -20 is kept whatever
    // debt_amount says. Only a total within the tolerance of zero gives way to debt_amount.
    c.debt = std::abs(total) > kMoneyTolerance ? total : numOrZero(vjson::at(map, "debt_amount"));
    c.points = numOrZero(first(map, {"available_points", "total_points"}));
    c.memberNo = textAt(map, "member_no");
    c.creditLimit = numOrZero(vjson::at(map, "credit_limit"));
    return c;
}

StockRow StockRow::fromJson(const Json &map, int)
{
    StockRow s;
    const Json &product = vjson::at(map, "product");
    // The flat name wins over the nested product's; with neither, the row is labelled by its
    // product id, such as "商品 #42".
    if (const auto name = text(vjson::at(map, "product_name")))
        s.name = *name;
    else if (const auto nested = text(vjson::at(product, "name")))
        s.name = *nested;
    else
        s.name = QStringLiteral("商品 #") + textAt(map, "product_id");
    s.sku = text(vjson::at(map, "product_sku")).value_or(textAt(product, "product_code"));
    s.quantity = numOrZero(vjson::at(map, "quantity"));
    s.warehouseName = text(vjson::at(map, "warehouse_name")).value_or(textAt(vjson::at(map, "warehouse"), "name"));
    // Only a null sale price falls back to the product's retail price; a sale price of 0 is kept
    // as 0.
    const Json &sale = vjson::at(map, "sale_price");
    s.salePrice = numOrZero(sale.is_null() ? vjson::at(product, "retail_price") : sale);
    s.alertQuantity = numOrZero(vjson::at(product, "alert_quantity"));
    return s;
}

PurchaseRow PurchaseRow::fromJson(const Json &map, int)
{
    PurchaseRow p;
    p.orderNo = textAt(map, "order_no");
    // Here the nested supplier is tried before the flat name, the reverse of the order used for
    // stock rows.
    if (const auto nested = text(vjson::at(vjson::at(map, "supplier"), "name")))
        p.supplierName = *nested;
    else
        p.supplierName = textAt(map, "supplier_name", QStringLiteral("—"));
    p.totalAmount = numOrZero(vjson::at(map, "total_amount"));
    p.paidAmount = numOrZero(vjson::at(map, "paid_amount"));
    p.debtAmount = numOrZero(vjson::at(map, "debt_amount"));
    p.status = textAt(map, "status");
    p.createdAt = textAt(map, "created_at");
    // A count that was sent wins, even a 0; otherwise the items are counted, and with neither the
    // count stays 0.
    const Json &count = vjson::at(map, "item_count");
    const Json &items = vjson::at(map, "items");
    if (!count.is_null())
        p.itemCount = jsonIntTruncated(count);
    else if (items.is_array())
        p.itemCount = qint64(items.size());
    return p;
}

// These are exact, case-sensitive matches, and any other status counts as not completed.
bool PurchaseRow::isCompleted() const
{
    return status == QLatin1String("completed") || status == QLatin1String("received") ||
           status == QLatin1String("done");
}

QString PurchaseRow::statusText() const
{
    // Built once, on the first call, and shared by all rows after that.
    static const QHash<QString, QString> texts = {{QStringLiteral("draft"), QStringLiteral("草稿")},
                                                  {QStringLiteral("pending"), QStringLiteral("待入库")},
                                                  {QStringLiteral("approved"), QStringLiteral("已审核")},
                                                  {QStringLiteral("received"), QStringLiteral("已入库")},
                                                  {QStringLiteral("completed"), QStringLiteral("已完成")},
                                                  {QStringLiteral("cancelled"), QStringLiteral("已取消")},
                                                  {QStringLiteral("void"), QStringLiteral("已作废")}};
    // A status without an entry is shown as its raw code, so a new server status stays visible.
    return texts.value(status, status);
}

ManagedProductRow ManagedProductRow::fromJson(const Json &map, int)
{
    ManagedProductRow p;
    p.id = jsonIntTruncated(vjson::at(map, "id"));
    p.name = textAt(map, "name");
    p.barcode = textAt(map, "barcode");
    p.productCode = textAt(map, "product_code");
    // An empty unit, or one that is not text, leaves the struct's default in place.
    const Json &unit = vjson::at(map, "unit");
    if (unit.is_string() && !unit.get<std::string>().empty())
        p.unit = vjson::textOf(unit);
    // The numbers below come from these copies. An unreadable price becomes 0 there, while the
    // copy still holds what was sent.
    p.rawRetailPrice = vjson::at(map, "retail_price");
    p.rawCostPrice = vjson::at(map, "cost_price");
    p.retailPrice = numOrZero(p.rawRetailPrice);
    p.costPrice = numOrZero(p.rawCostPrice);
    const Json &instock = vjson::at(map, "instock");
    const Json &stock = vjson::at(map, "stock");
    // A non-null instock is taken as the whole figure. Otherwise the quantities in the stock array
    // are added up, so entries of 3.5 and 2 give 5.5; with neither, stock stays 0.
    if (!instock.is_null()) {
        p.stock = numOrZero(instock);
    } else if (stock.is_array()) {
        double sum = 0;
        for (const Json &entry : stock) {
            if (entry.is_object())
                sum += numOrZero(vjson::at(entry, "quantity"));
        }
        p.stock = sum;
    }
    // Rounding to four decimals removes what binary addition leaves behind: 0.1 + 0.2 becomes 0.3
    // again.
    p.stock = std::round(p.stock * 10000) / 10000;
    p.spec = textAt(map, "spec");
    if (const auto name = text(vjson::at(map, "category_name")))
        p.categoryName = *name;
    else
        p.categoryName = textAt(vjson::at(map, "category"), "name");
    // A null category stays an empty optional, distinct from an id of 0.
    const Json &category = vjson::at(map, "category_id");
    if (!category.is_null())
        p.categoryId = jsonIntTruncated(category);
    const Json &status = vjson::at(map, "status");
    // Only a boolean false disables a product; a missing status, or a number such as 0, leaves it
    // enabled.
    p.enabled = !(status.is_boolean() && !status.get<bool>());
    p.remark = textAt(map, "desc_cn");
    return p;
}
