/*
 * Builds the product form, checks it, and sends it to the API as a create or an update. Each input
 * and its field wrapper is registered under the key that the request body uses, and validation,
 * the payload and server errors all look them up by that key. Categories are loaded after
 * construction, so the form can be shown before they arrive. Saving runs validate(), payload() and
 * the request in that order; success closes the dialog, failure leaves it open with the messages.
 * The coroutines that touch the dialog after a wait first check through a QPointer that it still
 * exists.
 */
#include "modules/product_form_dialog.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/records/catalog_records.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_icons.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A price as the form shows it: 2 decimals, or every decimal it has when it has more.
QString priceText(double value)
{
    // 12.5 gives "12.50". 12.345 does not survive rounding to two decimals, so it is written with
    // up to 15 significant digits as "12.345", enough to keep the price without showing binary
    // noise.
    const QString two = QString::number(value, 'f', 2);
    return std::abs(two.toDouble() - value) < 1e-9 ? two : QString::number(value, 'g', 15);
}

std::optional<double> readNumber(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The scan helper: one field for a scanner or the keyboard.
class ScanHelper final : public VornDialog {
public:
    explicit ScanHelper(QWidget *parent)
        : VornDialog(QStringLiteral("扫描条码"), parent)
        , _field(new QLineEdit(this))
    {
        setObjectName(QStringLiteral("productScanHelper"));
        setMinimumWidth(360);
        _field->setObjectName(QStringLiteral("productScanField"));
        _field->setPlaceholderText(QStringLiteral("用扫码枪扫描，或手动输入条码"));
        _field->addAction(VornIcons::icon(QStringLiteral("scanner"), VornTheme::installed()->base.onSurfaceVariant, 20),
                          QLineEdit::LeadingPosition);
        body()->addWidget(_field);
        QPushButton *cancel = addAction(QStringLiteral("取消"), QStringLiteral("scanCancel"), Action::text);
        QPushButton *ok = addAction(QStringLiteral("确定"), QStringLiteral("scanOk"), Action::filled);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        // Enter accepts too, so a scanner that ends its code with Enter needs no click.
        connect(_field, &QLineEdit::returnPressed, this, &QDialog::accept);
        _field->setFocus();
    }
    std::optional<QString> answer() const { return _field->text().trimmed(); }

private:
    QLineEdit *_field;
};

} // namespace

// The base class reads product for the title before it is moved into _product, so the body must
// use isEdit() or _product and not the parameter. The form is built first, then filled, and only
// then are the shown prices recorded.
ProductFormDialog::ProductFormDialog(std::optional<ManagedProductRow> product, qint64 storeId, VornApiClient *api,
                                     QWidget *parent)
    : VornDialog(product ? QStringLiteral("编辑商品") : QStringLiteral("新增商品"), parent)
    , _product(std::move(product))
    , _storeId(storeId)
    , _api(api)
{
    setObjectName(QStringLiteral("productFormDialog"));
    setMaximumSize(640, 760);
    resize(600, 700);
    const VornTheme &t = *VornTheme::installed();
    titleLabel()->setFont(VornText::base(600, 1.3, 22).font);
    auto *icon = new QLabel(this);
    icon->setPixmap(VornIcons::pixmap(isEdit() ? QStringLiteral("editNote") : QStringLiteral("addBox"), t.semantic.info,
                                      24, devicePixelRatioF()));
    // The cast is unchecked and relies on VornDialog having a QVBoxLayout at its root. The title
    // label is taken out of it and put back beside the icon in a new first row.
    auto *root = static_cast<QVBoxLayout *>(layout());
    root->removeWidget(titleLabel());
    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(icon);
    head->addWidget(titleLabel());
    head->addStretch(1);
    root->insertLayout(0, head);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const auto pair = [column](QWidget *a, QWidget *b) {
        // Top-aligned: an error line under one field must not push the other one down.
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(a, 1, Qt::AlignTop);
        row->addWidget(b, 1, Qt::AlignTop);
        column->addLayout(row);
    };
    // _line() returns the bare input, while the widget that goes into the layout is the VornField
    // it stores in _fields. An input therefore has to be created by _line() before its field can
    // be placed.
    _line(QStringLiteral("name"), QStringLiteral("商品名称"), true);
    column->addWidget(_fields[QStringLiteral("name")]);

    auto *scan = new QToolButton;
    scan->setObjectName(QStringLiteral("productScanButton"));
    scan->setProperty("vornVariant", QStringLiteral("icon"));
    scan->setToolTip(QStringLiteral("扫码枪录入"));
    scan->setIcon(VornIcons::icon(QStringLiteral("scanner"), t.base.onSurfaceVariant, 20));
    connect(scan, &QToolButton::clicked, this, [this] { showScanHelper(); });
    _line(QStringLiteral("barcode"), QStringLiteral("条码"), false, QStringLiteral("扫码或手输"), scan);
    _line(QStringLiteral("product_code"), QStringLiteral("商品编码"), false);
    pair(_fields[QStringLiteral("barcode")], _fields[QStringLiteral("product_code")]);
    _line(QStringLiteral("spec"), QStringLiteral("规格"), false);
    _line(QStringLiteral("unit"), QStringLiteral("单位"), false);
    pair(_fields[QStringLiteral("spec")], _fields[QStringLiteral("unit")]);
    for (const QString &key : {QStringLiteral("cost_price"), QStringLiteral("retail_price")}) {
        const bool retail = key == QLatin1String("retail_price");
        QLineEdit *input = _line(key, retail ? QStringLiteral("零售价") : QStringLiteral("进价"), retail);
        // The validator only limits what is typed: "1.2.3" still passes it, and setText() bypasses
        // it, so validate() has to parse the price and check its sign itself.
        input->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), input));
        input->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // The label is a child of the input, which lets eventFilter() find it by object name. The
        // left text margin shifts the digits to make room for it.
        auto *yuan = new QLabel(QStringLiteral("¥"), input);
        yuan->setObjectName(QStringLiteral("pricePrefix"));
        yuan->setAlignment(Qt::AlignCenter);
        yuan->setStyleSheet(QStringLiteral("color:%1; background:transparent;").arg(t.semantic.textMuted.name()));
        input->setTextMargins(14, 0, 0, 0);
        // The "¥" label is in no layout, so without this filter it would never be moved or sized
        // with the field.
        input->installEventFilter(this);
    }
    pair(_fields[QStringLiteral("cost_price")], _fields[QStringLiteral("retail_price")]);

    _category = new QComboBox;
    _category->setObjectName(QStringLiteral("productCategory"));
    _category->setPlaceholderText(QStringLiteral("选择分类"));
    // activated fires only when the user picks an entry, not when code sets the index, so
    // loadCategories() can select the stored category without marking it as touched.
    connect(_category, &QComboBox::activated, this, [this] { _categoryTouched = true; });
    _fields[QStringLiteral("category_id")] = new VornField(QStringLiteral("分类"), _category);
    column->addWidget(_fields[QStringLiteral("category_id")]);

    _desc = new QPlainTextEdit;
    _desc->setObjectName(QStringLiteral("productRemark"));
    // Room for two lines of text plus 30 px for the frame and margins.
    _desc->setFixedHeight(QFontMetrics(_desc->font()).lineSpacing() * 2 + 30);
    _fields[QStringLiteral("desc_cn")] = new VornField(QStringLiteral("备注"), _desc);
    column->addWidget(_fields[QStringLiteral("desc_cn")]);

    auto *switchRow =
        new VornSwitchRow(QStringLiteral("启用该商品"), QStringLiteral("停用后收银台不可再售出，历史单据不受影响"));
    switchRow->setObjectName(QStringLiteral("productEnabledRow"));
    _enabled = switchRow->toggle();
    _enabled->setObjectName(QStringLiteral("productEnabled"));
    column->addWidget(switchRow);

    _errorBox = VornLabels::make(QString(), VornLabels::Role::dangerNote);
    _errorBox->setObjectName(QStringLiteral("productFormError"));
    _errorBox->setWordWrap(true);
    _errorBox->hide();
    column->addWidget(_errorBox);
    column->addStretch(1);
    body()->addWidget(new VornScrollArea(content));

    _cancelButton = addAction(QStringLiteral("取消"), QStringLiteral("productCancel"), Action::text);
    _saveButton = addAction(QStringLiteral("保存"), QStringLiteral("productSave"), Action::filled);
    _saveButton->setIcon(VornIcons::icon(QStringLiteral("check"), t.base.onPrimary, 18));
    connect(_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(_saveButton, &QPushButton::clicked, this, [this] { save(); });

    // Filled from the product when editing, its remark included, so saving keeps what it had.
    if (_product) {
        _inputs[QStringLiteral("name")]->setText(_product->name);
        _inputs[QStringLiteral("barcode")]->setText(_product->barcode);
        _inputs[QStringLiteral("product_code")]->setText(_product->productCode);
        _inputs[QStringLiteral("spec")]->setText(_product->spec);
        _inputs[QStringLiteral("unit")]->setText(_product->unit);
        _inputs[QStringLiteral("cost_price")]->setText(priceText(_product->costPrice));
        _inputs[QStringLiteral("retail_price")]->setText(priceText(_product->retailPrice));
        _desc->setPlainText(_product->remark);
        _enabled->setChecked(_product->enabled);
        _shownCategory = _product->categoryId;
    } else {
        _inputs[QStringLiteral("unit")]->setText(QStringLiteral("件"));
        _enabled->setChecked(true);
    }
    // Read back from the fields after filling, for both modes, so payload() compares against
    // exactly the text the user first saw. For a new product both are empty.
    _shownRetail = _inputs[QStringLiteral("retail_price")]->text();
    _shownCost = _inputs[QStringLiteral("cost_price")]->text();
    // Deferred to the event loop, so the request starts after the constructor has returned. With
    // this as context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] { loadCategories(); });
}

// Keeps the "¥" of a price field at its left edge, centred on the field's height.
bool ProductFormDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A widget already has its new size when its resize event arrives, so height() is current
    // here. The event is still passed on, because the field needs it for its own layout.
    if (event->type() == QEvent::Resize) {
        if (auto *input = qobject_cast<QLineEdit *>(watched)) {
            if (auto *prefix = input->findChild<QLabel *>(QStringLiteral("pricePrefix")))
                prefix->setGeometry(6, 0, 16, input->height());
        }
    }
    return VornDialog::eventFilter(watched, event);
}

// Registers the input in _inputs and its wrapper in _fields under the same key. Neither has a
// parent yet; the wrapper gets one when the caller adds it to a layout.
QLineEdit *ProductFormDialog::_line(const QString &key, const QString &label, bool required, const QString &hint,
                                    QWidget *trailing)
{
    auto *input = new QLineEdit;
    input->setObjectName(QStringLiteral("productField_") + key);
    input->setPlaceholderText(hint);
    _inputs[key] = input;
    _fields[key] = new VornField(required ? label + QStringLiteral(" *") : label, input, nullptr, trailing);
    return input;
}

QCoro::Task<std::optional<bool>> ProductFormDialog::ask(QWidget *parent, std::optional<ManagedProductRow> product,
                                                        qint64 storeId, VornApiClient *api)
{
    auto asked = askDialog(new ProductFormDialog(std::move(product), storeId, api, parent));
    const std::optional<bool> answer = co_await std::move(asked);
    co_return answer;
}

// If the request fails, the box keeps its present entries and the rest of the form stays usable.
QCoro::Task<> ProductFormDialog::loadCategories()
{
    QPointer<ProductFormDialog> self(this);
    auto request = _api->get(ApiPaths::categories);
    const ApiResult result = co_await std::move(request);
    if (!self || !result.ok())
        co_return;
    // Adding the first item to an empty box selects it. Signals stay blocked until the index below
    // has been set on purpose.
    const QSignalBlocker quiet(_category);
    _category->clear();
    for (const Json &row : VornApiClient::extractList(result.data())) {
        const CategoryRow c = CategoryRow::fromJson(row);
        _category->addItem(c.name, c.id);
    }
    // findData() gives -1 when the stored category is not in the list, which shows the
    // placeholder, the same as for a product without a category.
    _category->setCurrentIndex(_shownCategory ? _category->findData(*_shownCategory) : -1);
}

// Clears every old message first and then runs all the checks without stopping at the first
// failure, so the user sees all the problems at once.
bool ProductFormDialog::validate()
{
    for (VornField *f : std::as_const(_fields))
        f->setError(QString());
    bool ok = true;
    if (_inputs[QStringLiteral("name")]->text().trimmed().isEmpty()) {
        _fields[QStringLiteral("name")]->setError(QStringLiteral("请输入商品名称"));
        ok = false;
    }
    // An empty retail price fails here, unlike an empty cost price, because readNumber() gives
    // nullopt for it.
    const QString retail = _inputs[QStringLiteral("retail_price")]->text();
    const std::optional<double> price = readNumber(retail);
    if (!price) {
        _fields[QStringLiteral("retail_price")]->setError(QStringLiteral("请输入零售价"));
        ok = false;
    } else if (*price < 0) {
        _fields[QStringLiteral("retail_price")]->setError(QStringLiteral("不能为负"));
        ok = false;
    }
    // An empty cost is 0; text that is no number is not sent as 0 behind the cashier's back.
    const QString cost = _inputs[QStringLiteral("cost_price")]->text().trimmed();
    if (!cost.isEmpty()) {
        const std::optional<double> c = readNumber(cost);
        if (!c) {
            _fields[QStringLiteral("cost_price")]->setError(QStringLiteral("请输入有效的进价"));
            ok = false;
        } else if (*c < 0) {
            _fields[QStringLiteral("cost_price")]->setError(QStringLiteral("不能为负"));
            ok = false;
        }
    }
    return ok;
}

// Expects validate() to have passed: text that cannot be read as a number would become 0 here,
// which is meant only for an empty cost.
Json ProductFormDialog::payload() const
{
    const auto trimmed = [this](const char *key) {
        return _inputs[QLatin1String(key)]->text().trimmed().toStdString();
    };
    // A price the cashier did not touch goes back exactly as the server sent it.
    const auto price = [this](const char *key, const QString &shown, const Json &raw) -> Json {
        const QString text = _inputs[QLatin1String(key)]->text();
        // With a stored 12.5 shown as "12.50", leaving the field alone returns the raw JSON
        // number. Changing the text to "13" sends the parsed 13. A raw value that is not a number
        // is never passed through; the shown text is parsed instead.
        if (_product && text == shown && raw.is_number())
            return raw;
        return readNumber(text).value_or(0);
    };
    Json b = Json::object();
    b["store_id"] = _storeId;
    b["name"] = trimmed("name");
    b["barcode"] = trimmed("barcode");
    b["product_code"] = trimmed("product_code");
    b["spec"] = trimmed("spec");
    const std::string unit = trimmed("unit");
    b["unit"] = unit.empty() ? "件" : unit;
    b["cost_price"] = price("cost_price", _shownCost, _product ? _product->rawCostPrice : Json());
    b["retail_price"] = price("retail_price", _shownRetail, _product ? _product->rawRetailPrice : Json());
    const QString remark = _desc->toPlainText();
    // An untouched remark is sent as it was stored.
    b["desc_cn"] = (_product && remark == _product->remark ? remark : remark.trimmed()).toStdString();
    b["status"] = _enabled->isChecked();
    // Left out unless the user picked a category. The box may still be loading or may not list the
    // stored category, so its index alone does not show what the product has.
    if (_categoryTouched && _category->currentIndex() >= 0)
        b["category_id"] = _category->currentData().toLongLong();
    return b;
}

// The _saving check comes first, so a second call while a request is running sends nothing.
// Validation runs before the form is locked, so a failed check leaves the buttons usable.
QCoro::Task<> ProductFormDialog::save()
{
    if (_saving)
        co_return;
    if (!validate())
        co_return;
    QPointer<ProductFormDialog> self(this);
    _setSaving(true);
    _setError(std::nullopt);
    // Built before the wait, so the request carries the form as it was when saving began.
    const Json payload = this->payload();
    auto request =
        _product ? _api->put(ApiPaths::product(_product->id), payload) : _api->post(ApiPaths::products, payload);
    const ApiResult result = co_await std::move(request);
    if (!self)
        co_return;
    // Unlocked for both outcomes, so the user can correct the form and retry after a failure.
    _setSaving(false);
    if (result.ok()) {
        // Must be set before accept(), because answer() reads it to tell a saved dialog from a
        // cancelled one.
        _saved = true;
        accept();
        co_return;
    }
    const ApiException &error = *result.error();
    const QStringList elsewhere = applyFieldErrors(result, _fields);
    // The box shows one message: the first field error if there is one, else the first entry that
    // applyFieldErrors() returned, else the error's general text. The isEmpty() checks guard the
    // first() calls, which need a non-empty container.
    if (error.fieldErrors && !error.fieldErrors->isEmpty() && !error.fieldErrors->first().isEmpty())
        _setError(error.fieldErrors->first().first());
    else if (!elsewhere.isEmpty())
        _setError(elsewhere.first());
    else
        _setError(error.userMessage());
}

// The code replaces whatever the barcode field held. The QPointer covers this form being destroyed
// while the helper is open.
QCoro::Task<> ProductFormDialog::showScanHelper()
{
    QPointer<ProductFormDialog> self(this);
    auto asked = askDialog(new ScanHelper(this));
    const std::optional<QString> code = co_await std::move(asked);
    if (self && code)
        _inputs[QStringLiteral("barcode")]->setText(*code);
}

// nullopt clears the text and hides the box, so an earlier failure does not stay on screen during
// the next attempt.
void ProductFormDialog::_setError(std::optional<QString> error)
{
    _error = std::move(error);
    _errorBox->setText(_error.value_or(QString()));
    _errorBox->setVisible(_error.has_value());
}

// Cancel is disabled along with Save, so the buttons cannot close the form or send it again while
// the server's answer is pending.
void ProductFormDialog::_setSaving(bool saving)
{
    _saving = saving;
    setSubmitting(saving);
    _cancelButton->setEnabled(!saving);
    _enabled->setEnabled(!saving);
    _saveButton->setEnabled(!saving);
    _saveButton->setText(saving ? QStringLiteral("保存中…") : QStringLiteral("保存"));
}
