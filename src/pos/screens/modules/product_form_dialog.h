#pragma once

#include "core/modules/module_records.h"
#include "pos/state/modules/pos_product_form_flow.h"
#include "ui/components/vorn_dialog.h"

#include <QCoroTask>
#include <QHash>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class VornApiClient;
class VornField;
class VornSwitch;

// Creates a product or edits one: names, codes, unit, prices, category, remark and whether it is
// on sale. It renders a PosProductFormFlow, which holds every rule; answers true once the server has
// saved the product.
class ProductFormDialog final : public VornDialog {
    Q_OBJECT
public:
    ProductFormDialog(std::optional<ManagedProductRow> product, qint64 storeId, VornApiClient *api,
                      QWidget *parent = nullptr);

    static QCoro::Task<std::optional<bool>> ask(QWidget *parent, std::optional<ManagedProductRow> product,
                                                qint64 storeId, VornApiClient *api);

    PosProductFormFlow *flow() const { return _flow; }
    bool isEdit() const { return _flow->isEdit(); }
    std::optional<bool> answer() const { return _flow->saved() ? std::optional<bool>(true) : std::nullopt; }
    VornField *field(const QString &key) const { return _fields.value(key); }
    QComboBox *categoryBox() const { return _category; }

    // Opens the scan helper; its code lands in the barcode field.
    QCoro::Task<> showScanHelper();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *_line(const QString &key, const QString &label, bool required, const QString &hint = QString(),
                     QWidget *trailing = nullptr);
    void _fillCategories();
    void _render();

    PosProductFormFlow *_flow;
    QHash<QString, VornField *> _fields;
    QHash<QString, QLineEdit *> _inputs;
    QPlainTextEdit *_desc = nullptr;
    QComboBox *_category = nullptr;
    VornSwitch *_enabled = nullptr;
    QLabel *_errorBox = nullptr;
    QPushButton *_saveButton = nullptr;
    QPushButton *_cancelButton = nullptr;
};
