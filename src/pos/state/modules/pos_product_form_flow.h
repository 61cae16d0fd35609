#pragma once

#include "core/modules/module_records.h"
#include "core/modules/product_manage_api.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class VornApiClient;

// Creating or editing a product, without widgets: the texts of the form, the categories to file
// it under, the checks before anything is sent, the save, and the server's refusals mapped to the
// fields they name. The product form only renders it.
class PosProductFormFlow final : public QObject {
    Q_OBJECT
public:
    // The form's fields by the names the server gives them, so that a refusal names them alike.
    static inline const QStringList kFields = {
        QStringLiteral("name"),         QStringLiteral("barcode"),     QStringLiteral("product_code"),
        QStringLiteral("spec"),         QStringLiteral("unit"),        QStringLiteral("cost_price"),
        QStringLiteral("retail_price"), QStringLiteral("category_id"), QStringLiteral("desc_cn")};

    PosProductFormFlow(std::optional<ManagedProductRow> product, qint64 storeId, VornApiClient *api,
                       QObject *parent = nullptr);

    // A price as the form shows it: 2 decimals, or every decimal it has when it has more.
    static QString priceText(double value);
    static std::optional<double> readNumber(const QString &text);

    bool isEdit() const { return _product.has_value(); }
    // A field's text: the product's when editing (its remark included, so saving keeps what it
    // had), a new product's defaults otherwise.
    QString text(const QString &field) const { return _texts.value(field); }
    void setText(const QString &field, const QString &text) { _texts[field] = text; }
    bool enabled() const { return _enabled; }
    void setEnabled(bool on) { _enabled = on; }
    const QList<CategoryRow> &categories() const { return _categories; }
    // The category shown when the list arrives: the product's own.
    std::optional<qint64> shownCategory() const { return _shownCategory; }
    // Only a category the cashier chose is sent; an untouched one stays as the server has it.
    void chooseCategory(qint64 id) { _chosenCategory = id; }

    // The message under a field; empty when it has none.
    QString fieldError(const QString &field) const { return _fieldErrors.value(field); }
    std::optional<QString> error() const { return _error; }
    bool saving() const { return _saving; }
    bool saved() const { return _saved; }

    QCoro::Task<> loadCategories();
    // Checks the fields; false (with the messages under them) when one fails.
    bool validate();
    // What saving sends for the form as it stands.
    ProductDraft draft() const;
    QCoro::Task<> save();

Q_SIGNALS:
    void changed();
    void categoriesLoaded();
    void productSaved();

private:
    void _setFieldError(const QString &field, const QString &message);

    std::optional<ManagedProductRow> _product;
    qint64 _storeId;
    ProductManageApi _api;
    QHash<QString, QString> _texts;
    bool _enabled = true;
    QList<CategoryRow> _categories;
    std::optional<qint64> _shownCategory;
    std::optional<qint64> _chosenCategory;
    // The prices as first shown, to tell an untouched price from an edited one.
    QString _shownRetail;
    QString _shownCost;
    QHash<QString, QString> _fieldErrors;
    std::optional<QString> _error;
    bool _saving = false;
    bool _saved = false;
};
