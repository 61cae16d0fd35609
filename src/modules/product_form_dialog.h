#pragma once

#include "core/api/api_result.h"
#include "core/records/module_records.h"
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
// on sale. Answers true once the server has saved it.
class ProductFormDialog final : public VornDialog {
    Q_OBJECT
public:
    ProductFormDialog(std::optional<ManagedProductRow> product, qint64 storeId, VornApiClient *api,
                      QWidget *parent = nullptr);

    static QCoro::Task<std::optional<bool>> ask(QWidget *parent, std::optional<ManagedProductRow> product,
                                                qint64 storeId, VornApiClient *api);

    bool isEdit() const { return _product.has_value(); }
    bool saving() const { return _saving; }
    std::optional<QString> errorText() const { return _error; }
    std::optional<bool> answer() const { return _saved ? std::optional<bool>(true) : std::nullopt; }
    VornField *field(const QString &key) const { return _fields.value(key); }
    QComboBox *categoryBox() const { return _category; }

    QCoro::Task<> loadCategories();
    // Checks the fields; false (with the messages under them) when one fails.
    bool validate();
    // The request body for what the form shows.
    Json payload() const;
    QCoro::Task<> save();
    // Opens the scan helper; its code lands in the barcode field.
    QCoro::Task<> showScanHelper();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *_line(const QString &key, const QString &label, bool required, const QString &hint = QString(),
                     QWidget *trailing = nullptr);
    void _setError(std::optional<QString> error);
    void _setSaving(bool saving);

    std::optional<ManagedProductRow> _product;
    qint64 _storeId;
    VornApiClient *_api;
    QHash<QString, VornField *> _fields;
    QHash<QString, QLineEdit *> _inputs;
    QPlainTextEdit *_desc = nullptr;
    QComboBox *_category = nullptr;
    VornSwitch *_enabled = nullptr;
    QLabel *_errorBox = nullptr;
    QPushButton *_saveButton = nullptr;
    QPushButton *_cancelButton = nullptr;
    // The prices as first shown, to tell an untouched price from an edited one.
    QString _shownRetail;
    QString _shownCost;
    std::optional<qint64> _shownCategory;
    bool _categoryTouched = false;
    bool _saving = false;
    bool _saved = false;
    std::optional<QString> _error;
};
