/*
 * Builds the product form and keeps it in step with its flow in both directions. Each edit is
 * written to the flow at once, and the flow's changed signal makes _render show errors and the
 * saving state again. Text inputs and their labelled fields are registered by key in two hashes,
 * which drive the binding of values and the display of errors. The constructor fills the widgets
 * from the flow before it connects them. Saving runs in the flow, whose productSaved signal
 * accepts the dialog, and a scanned code enters through the barcode input like typed text.
 */
#include "pos/screens/modules/product_form_dialog.h"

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
#include <QToolButton>
#include <QVBoxLayout>

namespace {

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
        // Enter confirms just as the button does, so a scanner that ends its code with Enter needs
        // no click.
        connect(_field, &QLineEdit::returnPressed, this, &QDialog::accept);
        _field->setFocus();
    }
    // Spaces around the code are cut off here, before it reaches the barcode field.
    std::optional<QString> answer() const { return _field->text().trimmed(); }

private:
    QLineEdit *_field;
};

} // namespace

// The base class is initialised first, so the title still reads product before the flow takes it
// by move. From then on the parameter must not be used, and isEdit() asks the flow instead.
ProductFormDialog::ProductFormDialog(std::optional<ManagedProductRow> product, qint64 storeId, VornApiClient *api,
                                     QWidget *parent)
    : VornDialog(product ? QStringLiteral("编辑商品") : QStringLiteral("新增商品"), parent)
    , _flow(new PosProductFormFlow(std::move(product), storeId, api, this))
{
    setObjectName(QStringLiteral("productFormDialog"));
    setMaximumSize(640, 760);
    resize(600, 700);
    const VornTheme &t = *VornTheme::installed();
    titleLabel()->setFont(VornText::base(600, 1.3, 22).font);
    auto *icon = new QLabel(this);
    icon->setPixmap(VornIcons::pixmap(isEdit() ? QStringLiteral("editNote") : QStringLiteral("addBox"), t.semantic.info,
                                      24, devicePixelRatioF()));
    // The base dialog's layout has to be a vertical box, as the cast does not check it. The title
    // label is taken out and put back at the top, inside a row with the icon.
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
    // Puts two fields side by side at equal width. Both must already have been made, as the lambda
    // only places them.
    const auto pair = [column](QWidget *a, QWidget *b) {
        // Top-aligned: an error line under one field must not push the other one down.
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(a, 1, Qt::AlignTop);
        row->addWidget(b, 1, Qt::AlignTop);
        column->addLayout(row);
    };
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
        // Only the retail price carries the required mark; the cost price may look optional to the
        // user.
        QLineEdit *input = _line(key, retail ? QStringLiteral("零售价") : QStringLiteral("进价"), retail);
        // The pattern limits the characters, not their arrangement: 12.50 fits, and so do an empty
        // field and 1.2.3. What the text means is left to the flow.
        input->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), input));
        input->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // The sign is a child of the input and belongs to no layout, so the event filter has to
        // place it whenever the input changes size.
        auto *yuan = new QLabel(QStringLiteral("¥"), input);
        yuan->setObjectName(QStringLiteral("pricePrefix"));
        yuan->setAlignment(Qt::AlignCenter);
        yuan->setStyleSheet(QStringLiteral("color:%1; background:transparent;").arg(t.semantic.textMuted.name()));
        // Moves the typed text to the right to make room for the sign.
        input->setTextMargins(14, 0, 0, 0);
        input->installEventFilter(this);
    }
    pair(_fields[QStringLiteral("cost_price")], _fields[QStringLiteral("retail_price")]);

    _category = new QComboBox;
    _category->setObjectName(QStringLiteral("productCategory"));
    _category->setPlaceholderText(QStringLiteral("选择分类"));
    // The activated signal comes from a choice by the user, not from setting the index in code, so
    // filling the list does not count as choosing a category.
    connect(_category, &QComboBox::activated, this,
            [this](int index) { _flow->chooseCategory(_category->itemData(index).toLongLong()); });
    _fields[QStringLiteral("category_id")] = new VornField(QStringLiteral("分类"), _category);
    column->addWidget(_fields[QStringLiteral("category_id")]);

    _desc = new QPlainTextEdit;
    _desc->setObjectName(QStringLiteral("productRemark"));
    // Room for two lines of text in the current font, plus 30 pixels for what surrounds them.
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
    connect(_saveButton, &QPushButton::clicked, this, [this] { _flow->save(); });

    // The text is set before the signal is connected, so the initial values are not written back
    // to the flow as edits. The key is captured by copy because the iterator moves on. Inputs
    // created after this loop would be neither filled nor bound.
    for (auto it = _inputs.cbegin(); it != _inputs.cend(); ++it) {
        it.value()->setText(_flow->text(it.key()));
        connect(it.value(), &QLineEdit::textChanged, this,
                [this, key = it.key()](const QString &text) { _flow->setText(key, text); });
    }
    const QString remark = QStringLiteral("desc_cn");
    // The remark is a QPlainTextEdit and so not among the line inputs; it is bound by hand in the
    // same order, value first and connection second.
    _desc->setPlainText(_flow->text(remark));
    connect(_desc, &QPlainTextEdit::textChanged, this,
            [this, remark] { _flow->setText(remark, _desc->toPlainText()); });
    _enabled->setChecked(_flow->enabled());
    connect(_enabled, &VornSwitch::toggled, _flow, &PosProductFormFlow::setEnabled);
    connect(_flow, &PosProductFormFlow::changed, this, &ProductFormDialog::_render);
    connect(_flow, &PosProductFormFlow::categoriesLoaded, this, &ProductFormDialog::_fillCategories);
    // The dialog closes when the flow reports the save, not when the button is clicked, so a
    // failed save leaves the form open with what was entered.
    connect(_flow, &PosProductFormFlow::productSaved, this, &QDialog::accept);
    // Queued, so loading starts from the event loop once the constructor has finished and the
    // signals above are connected.
    QMetaObject::invokeMethod(
        this, [this] { _flow->loadCategories(); }, Qt::QueuedConnection);
}

// Keeps the "¥" of a price field at its left edge, centred on the field's height.
bool ProductFormDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        // Other watched objects, and inputs without a sign, fall through untouched. The sign
        // covers x 6 to 21 and takes the input's full height.
        if (auto *input = qobject_cast<QLineEdit *>(watched)) {
            if (auto *prefix = input->findChild<QLabel *>(QStringLiteral("pricePrefix")))
                prefix->setGeometry(6, 0, 16, input->height());
        }
    }
    // The resize is only observed here; whether an event is swallowed is up to the base class.
    return VornDialog::eventFilter(watched, event);
}

// Makes a text input and its labelled field and registers both under key, the name the flow uses
// for the same value. The caller still has to put the field into a layout. A required field gets a
// star on its label and nothing more; no check is attached here.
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

// Rebuilds the category list and then restores the choice held by the flow. Signals are blocked so
// that clearing and refilling do not look like changes.
void ProductFormDialog::_fillCategories()
{
    const QSignalBlocker quiet(_category);
    _category->clear();
    for (const CategoryRow &c : _flow->categories())
        _category->addItem(c.name, c.id);
    const std::optional<qint64> shown = _flow->shownCategory();
    // An index of -1 shows the placeholder. It results both when no category is set and when the
    // set one is absent from the list, since findData then returns -1 too.
    _category->setCurrentIndex(shown ? _category->findData(*shown) : -1);
}

QCoro::Task<> ProductFormDialog::showScanHelper()
{
    // The form may be destroyed while the helper is open, so the pointer is checked before any
    // member is touched after the wait.
    QPointer<ProductFormDialog> self(this);
    auto asked = askDialog(new ScanHelper(this));
    const std::optional<QString> code = co_await std::move(asked);
    // Setting the text fires textChanged, which passes the code to the flow just as typing does.
    // Without a code the field keeps its content.
    if (self && code)
        _inputs[QStringLiteral("barcode")]->setText(*code);
}

// Shows the flow's current state in full on each change, so an error the flow has dropped
// disappears from its field as well.
void ProductFormDialog::_render()
{
    const PosProductFormFlow &f = *_flow;
    for (auto it = _fields.cbegin(); it != _fields.cend(); ++it)
        it.value()->setError(f.fieldError(it.key()));
    _errorBox->setText(f.error().value_or(QString()));
    _errorBox->setVisible(f.error().has_value());
    const bool saving = f.saving();
    // Cancel, the switch and save stay disabled until the flow stops saving, so neither button can
    // be clicked a second time meanwhile.
    setSubmitting(saving);
    _cancelButton->setEnabled(!saving);
    _enabled->setEnabled(!saving);
    _saveButton->setEnabled(!saving);
    _saveButton->setText(saving ? QStringLiteral("保存中…") : QStringLiteral("保存"));
}
