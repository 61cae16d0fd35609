/*
 * Holds the state behind a product form: field texts by server name, errors, and the save. The
 * constructor fills _texts from the product or from defaults, setText changes them, and save()
 * runs validate(), builds a draft() and sends it, so the request is made from the same texts that
 * were checked. A refusal comes back into _fieldErrors and _error, and changed tells the view to
 * read the state again. loadCategories() and save() are coroutines that hold a QPointer to the
 * flow, because the form may be destroyed while a request is pending.
 */
#include "pos/state/modules/pos_product_form_flow.h"

#include <QPointer>

#include <cmath>

namespace {

const QString kName = QStringLiteral("name");
const QString kRetail = QStringLiteral("retail_price");
const QString kCost = QStringLiteral("cost_price");
const QString kRemark = QStringLiteral("desc_cn");
const QString kUnit = QStringLiteral("unit");

} // namespace

// A product means editing and its values fill the form; without one the form starts as a new,
// enabled product.
PosProductFormFlow::PosProductFormFlow(std::optional<ManagedProductRow> product, qint64 storeId, VornApiClient *api,
                                       QObject *parent)
    : QObject(parent)
    , _product(std::move(product))
    , _storeId(storeId)
    , _api(api)
{
    if (_product) {
        _texts[kName] = _product->name;
        _texts[QStringLiteral("barcode")] = _product->barcode;
        _texts[QStringLiteral("product_code")] = _product->productCode;
        _texts[QStringLiteral("spec")] = _product->spec;
        _texts[kUnit] = _product->unit;
        _texts[kCost] = priceText(_product->costPrice);
        _texts[kRetail] = priceText(_product->retailPrice);
        _texts[kRemark] = _product->remark;
        _enabled = _product->enabled;
        // Kept apart from _chosenCategory, so showing the product's category does not count as
        // choosing it.
        _shownCategory = _product->categoryId;
    } else {
        _texts[kUnit] = QStringLiteral("件");
        _enabled = true;
    }
    // Must follow the filling of _texts: draft() compares against these strings to see whether a
    // price was touched.
    _shownRetail = text(kRetail);
    _shownCost = text(kCost);
}

// The two-decimal text is used if it reads back as the same value: 12.5 gives "12.50". 0.125 would
// lose its last digit, so it is written with up to 15 significant digits as "0.125".
QString PosProductFormFlow::priceText(double value)
{
    const QString two = QString::number(value, 'f', 2);
    return std::abs(two.toDouble() - value) < 1e-9 ? two : QString::number(value, 'g', 15);
}

std::optional<double> PosProductFormFlow::readNumber(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QCoro::Task<> PosProductFormFlow::loadCategories()
{
    QPointer<PosProductFormFlow> self(this);
    auto request = _api.categories();
    const std::optional<QList<CategoryRow>> rows = co_await std::move(request);
    // After a failed read the categories already held stay, and no signal goes out.
    if (!self || !rows)
        co_return;
    _categories = *rows;
    Q_EMIT categoriesLoaded();
}

void PosProductFormFlow::_setFieldError(const QString &field, const QString &message)
{
    if (message.isEmpty())
        _fieldErrors.remove(field);
    else
        _fieldErrors[field] = message;
}

// Goes through all the checks without stopping at the first failure, so the cashier sees each
// message at once. A retail price of 0 passes; an empty one does not.
bool PosProductFormFlow::validate()
{
    // Messages from an earlier check or a server refusal go first, or a corrected field would keep
    // its old one.
    _fieldErrors.clear();
    bool ok = true;
    if (text(kName).trimmed().isEmpty()) {
        _setFieldError(kName, QStringLiteral("请输入商品名称"));
        ok = false;
    }
    const std::optional<double> price = readNumber(text(kRetail));
    if (!price) {
        _setFieldError(kRetail, QStringLiteral("请输入零售价"));
        ok = false;
    } else if (*price < 0) {
        _setFieldError(kRetail, QStringLiteral("不能为负"));
        ok = false;
    }
    // An empty cost is 0; text that is no number is not sent as 0 behind the cashier's back.
    const QString cost = text(kCost).trimmed();
    if (!cost.isEmpty()) {
        const std::optional<double> c = readNumber(cost);
        if (!c) {
            _setFieldError(kCost, QStringLiteral("请输入有效的进价"));
            ok = false;
        } else if (*c < 0) {
            _setFieldError(kCost, QStringLiteral("不能为负"));
            ok = false;
        }
    }
    // Sent on success too, so that messages just cleared disappear from the view.
    Q_EMIT changed();
    return ok;
}

ProductDraft PosProductFormFlow::draft() const
{
    const auto trimmed = [this](const char *key) { return text(QLatin1String(key)).trimmed(); };
    // A price the cashier did not touch goes back exactly as the server sent it.
    const auto price = [this](const QString &key, const QString &shown, const Json &raw) -> Json {
        // The comparison is on text, not value: a price shown as "12.50" and left alone returns
        // the raw JSON number, while "12.5" typed over it is parsed anew. A raw value that is no
        // number is parsed from the text as well.
        const QString typed = text(key);
        if (_product && typed == shown && raw.is_number())
            return raw;
        // After validate() the fallback to 0 is reached just for an empty cost, since other
        // unreadable prices were refused there.
        return readNumber(typed).value_or(0);
    };
    ProductDraft d;
    d.storeId = _storeId;
    d.name = trimmed("name");
    d.barcode = trimmed("barcode");
    d.productCode = trimmed("product_code");
    d.spec = trimmed("spec");
    const QString unit = trimmed("unit");
    d.unit = unit.isEmpty() ? QStringLiteral("件") : unit;
    d.costPrice = price(kCost, _shownCost, _product ? _product->rawCostPrice : Json());
    d.retailPrice = price(kRetail, _shownRetail, _product ? _product->rawRetailPrice : Json());
    const QString remark = text(kRemark);
    // An untouched remark is sent as it was stored.
    d.remark = _product && remark == _product->remark ? remark : remark.trimmed();
    d.enabled = _enabled;
    // Stays empty until chooseCategory() is called, even when _shownCategory has a value.
    d.categoryId = _chosenCategory;
    return d;
}

QCoro::Task<> PosProductFormFlow::save()
{
    // A second press while the first request is pending must not send the product twice.
    if (_saving)
        co_return;
    if (!validate())
        co_return;
    QPointer<PosProductFormFlow> self(this);
    _saving = true;
    _error.reset();
    Q_EMIT changed();
    // The id makes this an update and its absence a creation. draft() is evaluated here, before
    // the coroutine suspends, so later typing does not alter what is sent.
    auto request = _api.save(_product ? std::optional(_product->id) : std::nullopt, draft());
    const std::optional<ApiException> failure = co_await std::move(request);
    // Members may be touched after the wait only if the flow still exists.
    if (!self)
        co_return;
    _saving = false;
    if (!failure) {
        _saved = true;
        Q_EMIT changed();
        Q_EMIT productSaved();
        co_return;
    }
    // The server's refusals go under the fields they name; one naming no field of the form, or a
    // failure of another kind, goes in the form's error line.
    const FieldErrors errors = failure->fieldErrors.value_or(FieldErrors());
    QStringList elsewhere;
    _fieldErrors.clear();
    for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
        // A field listed without messages is skipped, because first() on an empty list is not
        // allowed.
        if (it.value().isEmpty())
            continue;
        if (kFields.contains(it.key()))
            _setFieldError(it.key(), it.value().first());
        else
            elsewhere << it.value().first();
    }
    // The form's line takes the first refusal's message even if that message also stands under its
    // field. The messages gathered in elsewhere count when the first entry is empty, and
    // userMessage() when the server named nothing.
    if (!errors.isEmpty() && !errors.first().isEmpty())
        _error = errors.first().first();
    else if (!elsewhere.isEmpty())
        _error = elsewhere.first();
    else
        _error = failure->userMessage();
    Q_EMIT changed();
}
