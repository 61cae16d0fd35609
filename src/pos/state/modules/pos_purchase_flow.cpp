/*
 * Keeps a purchase order while it is being entered and books it. loadOptions() brings the
 * warehouses and suppliers, search() and pick() lead to add(), and the edits find their line by
 * key rather than by place. save() first takes the field texts into the lines through
 * _readShown(), then checks the choices and sends request(). It does nothing while options are
 * loading or another save is running. The coroutines check a QPointer after waiting, since the
 * flow may be gone by then.
 */
#include "pos/state/modules/pos_purchase_flow.h"

#include "core/util/money.h"

#include <QPointer>
#include <QUuid>

#include <cmath>

double PosPurchaseFlow::Line::subtotal() const
{
    return roundToCents(quantity * price);
}

// The purchase number is made here and not in request(), because request() runs again for each
// attempt and a new number would make a retry look like another order.
PosPurchaseFlow::PosPurchaseFlow(VornApiClient *api, QObject *parent)
    : QObject(parent)
    , _api(api)
    , _clientNo(QStringLiteral("PO-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

// Spaces around the number are ignored, so " 12.5 " reads as 12.5. Empty text, "12,5" with a
// comma, "inf" and "nan" give nothing.
std::optional<double> PosPurchaseFlow::readNumber(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

int PosPurchaseFlow::_indexOf(int key) const
{
    for (int k = 0; k < _lines.size(); ++k) {
        if (_lines[k].key == key)
            return k;
    }
    return -1;
}

// Returns a copy, so the caller's line stays valid when _lines changes, but writing to it has no
// effect on the order.
std::optional<PosPurchaseFlow::Line> PosPurchaseFlow::line(int key) const
{
    const int i = _indexOf(key);
    if (i < 0)
        return std::nullopt;
    return _lines[i];
}

// Adds the rounded subtotals, so the total agrees with the lines as shown: three lines of 3 ×
// 1.234 are 3.70 each and make 11.10, where the unrounded sum would give 11.11.
double PosPurchaseFlow::total() const
{
    double sum = 0;
    for (const Line &line : _lines)
        sum += line.subtotal();
    return roundToCents(sum);
}

void PosPurchaseFlow::_setError(std::optional<QString> error)
{
    _error = std::move(error);
    Q_EMIT changed();
}

QCoro::Task<> PosPurchaseFlow::loadOptions()
{
    QPointer<PosPurchaseFlow> self(this);
    // _loading starts out true, so the first read skips this block; a retry after a failure goes
    // through it to clear the old error and show loading again.
    if (!_loading) {
        _loading = true;
        _optionsFailed = false;
        _error.reset();
        Q_EMIT changed();
    }
    // Both lists are asked for at once.
    auto warehouses = _api.warehouses();
    auto suppliers = _api.suppliers();
    const PurchaseApi::Options w = co_await std::move(warehouses);
    const PurchaseApi::Options s = co_await std::move(suppliers);
    if (!self)
        co_return;
    _loading = false;
    // Each list is replaced only if its own read worked, so one failure does not discard the other
    // list or what an earlier read brought.
    if (!w.error)
        _warehouses = w.rows;
    if (!s.error)
        _suppliers = s.rows;
    // The first entry is a default for an order without a choice; a reload must not overwrite what
    // was selected.
    if (!_warehouseId && !_warehouses.isEmpty())
        _warehouseId = _warehouses.first().id;
    if (!_supplierId && !_suppliers.isEmpty())
        _supplierId = _suppliers.first().id;
    // Goes out before the failure flag and message are set; those reach the view with the changed
    // below.
    Q_EMIT optionsLoaded();
    _optionsFailed = w.error || s.error;
    if (w.error)
        _error = QStringLiteral("仓库加载失败：") + *w.error;
    else if (s.error)
        _error = QStringLiteral("供应商加载失败：") + *s.error;
    Q_EMIT changed();
}

// The text is taken by value, because a reference to the caller's string could dangle once the
// coroutine has suspended.
QCoro::Task<> PosPurchaseFlow::search(QString raw, bool fromEnter)
{
    QPointer<PosPurchaseFlow> self(this);
    const QString text = raw.trimmed();
    // Counted before the empty check, so clearing the field also makes a pending search outdated
    // and its hits do not reappear.
    const int seq = ++_searchSeq;
    if (text.isEmpty()) {
        _searching = false;
        _results.clear();
        Q_EMIT changed();
        co_return;
    }
    _searching = true;
    Q_EMIT changed();
    auto request = _api.searchProducts(text);
    const QList<PurchaseProduct> rows = co_await std::move(request);
    // Only the newest search is shown.
    if (!self || seq != _searchSeq)
        co_return;
    // An outdated search returns before this line: if search 4 answers after search 5 began,
    // _searching stays on for 5.
    _searching = false;
    // Enter takes a product without asking only if it is the sole hit and its barcode equals the
    // whole text; a single hit by name is still listed for picking.
    if (fromEnter && rows.size() == 1 && rows.first().barcode == text) {
        add(rows.first());
        _results.clear();
        Q_EMIT takenFromSearch();
    } else {
        _results = rows;
    }
    Q_EMIT changed();
}

// A product without a positive id is ignored.
void PosPurchaseFlow::add(const PurchaseProduct &product)
{
    if (product.id <= 0)
        return;
    for (Line &line : _lines) {
        // Matching is by product id. The existing line keeps its key and its price, even if the
        // cost was edited by hand.
        if (line.productId == product.id) {
            line.quantity += 1;
            Q_EMIT linesChanged();
            return;
        }
    }
    Line line;
    line.productId = product.id;
    line.name = product.name;
    line.unit = product.unit;
    line.price = product.unitCost();
    // Keys count up and are not reused after a removal, so a late edit for a removed line finds
    // nothing instead of hitting another one.
    line.key = _nextKey++;
    _lines << line;
    Q_EMIT linesChanged();
}

// The row refers to _results as it stands now; a row outside it, as after the hits were cleared,
// does nothing.
void PosPurchaseFlow::pick(int row)
{
    if (row < 0 || row >= _results.size())
        return;
    const PurchaseProduct product = _results[row];
    add(product);
    _results.clear();
    Q_EMIT takenFromSearch();
    Q_EMIT changed();
}

void PosPurchaseFlow::remove(int key)
{
    if (const int at = _indexOf(key); at >= 0) {
        _lines.removeAt(at);
        Q_EMIT linesChanged();
    }
}

PosPurchaseFlow::Edit PosPurchaseFlow::_edit(int key, const QString &text, bool quantity)
{
    const int i = _indexOf(key);
    if (i < 0)
        return Edit::lineGone;
    const std::optional<double> value = readNumber(text);
    if (!value)
        return Edit::refused;
    // The line is left untouched here, so the field can finish its edit before the caller calls
    // remove().
    if (quantity && *value <= 0)
        return Edit::removesLine;
    (quantity ? _lines[i].quantity : _lines[i].price) = *value;
    // Sends changed and not linesChanged, as the latter would have the rows redrawn under the
    // field being edited.
    Q_EMIT changed();
    return Edit::taken;
}

PosPurchaseFlow::Edit PosPurchaseFlow::editQuantity(int key, const QString &text)
{
    return _edit(key, text, true);
}

PosPurchaseFlow::Edit PosPurchaseFlow::editPrice(int key, const QString &text)
{
    return _edit(key, text, false);
}

// Works on a copy that replaces _lines once all rows have passed: if row 3 is wrong, rows 1 and 2
// keep their old values too. Fields belong to lines by position, and lines beyond the end of shown
// keep what they have.
bool PosPurchaseFlow::_readShown(const QList<ShownLine> &shown)
{
    QList<Line> read = _lines;
    for (int i = 0; i < read.size() && i < shown.size(); ++i) {
        const ShownLine &s = shown[i];
        const auto qty = s.quantity ? readNumber(*s.quantity) : std::optional<double>(read[i].quantity);
        const auto price = s.price ? readNumber(*s.price) : std::optional<double>(read[i].price);
        // Unlike _edit(), a quantity of 0 or less is an error here and does not remove the line.
        if (!qty || *qty <= 0) {
            _setError(QStringLiteral("第 %1 行「%2」的数量必须大于 0").arg(i + 1).arg(read[i].name));
            return false;
        }
        if (!price) {
            _setError(QStringLiteral("第 %1 行「%2」的进价不是有效金额").arg(i + 1).arg(read[i].name));
            return false;
        }
        read[i].quantity = *qty;
        read[i].price = *price;
    }
    _lines = read;
    Q_EMIT changed();
    return true;
}

PurchaseRequest PosPurchaseFlow::request() const
{
    PurchaseRequest r;
    r.warehouseId = _warehouseId;
    r.supplierId = _supplierId;
    r.totalAmount = total();
    r.clientPurchaseNo = _clientNo;
    for (const Line &line : _lines)
        r.items << PurchaseRequest::Item{line.productId, line.quantity, line.price, line.subtotal(), line.unit};
    return r;
}

QCoro::Task<> PosPurchaseFlow::save(QList<ShownLine> shown)
{
    if (_saving || _loading)
        co_return;
    QPointer<PosPurchaseFlow> self(this);
    // Runs before the other checks, so a value typed but not yet committed is in the lines that
    // get booked.
    if (!_readShown(shown))
        co_return;
    if (!_supplierId) {
        _setError(QStringLiteral("请选择供应商"));
        co_return;
    }
    if (!_warehouseId) {
        _setError(QStringLiteral("请选择入库仓库"));
        co_return;
    }
    if (_lines.isEmpty()) {
        _setError(QStringLiteral("请至少添加一个商品"));
        co_return;
    }
    // Set before _setError(), whose changed signal then shows the cleared message and the saving
    // state together.
    _saving = true;
    _setError(std::nullopt);
    auto booking = _api.create(request());
    const std::optional<ApiException> failure = co_await std::move(booking);
    if (!self)
        co_return;
    _saving = false;
    if (!failure) {
        // The page closes with the order saved.
        Q_EMIT saved();
        co_return;
    }
    // Whatever the failure, the lines and _clientNo stay as they were, so the next save sends the
    // order under the same number. The cases below go from an unknown outcome, through the first
    // field message, to the general text.
    const ApiException &error = *failure;
    // No answer, or a 5xx: the order may be booked. Saving again sends the same purchase number,
    // which the server answers with what it booked, so the cashier is sent there, not told it failed.
    if (error.outcomeUnknown() && !error.fieldErrors)
        _setError(QStringLiteral("未能确认采购单是否已保存，请再次点击保存（同一单号不会重复入库）"));
    else if (error.fieldErrors && !error.fieldErrors->isEmpty() && !error.fieldErrors->first().isEmpty())
        _setError(error.fieldErrors->first().first());
    else
        _setError(error.userMessage());
}
