#pragma once

#include "core/catalogue/catalog_records.h"
#include "ui/components/vorn_dialog.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QStringList>

#include <optional>

class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// Lets the cashier choose a colour, then a size, of a product sold only as variants, and answers
// the chosen variant.
class VariantPickerDialog final : public VornDialog {
    Q_OBJECT
public:
    // The chosen variant, or nothing when cancelled or dismissed. stockAsOf: the product comes from
    // the local catalogue copy of that time, and its stock figures are marked so.
    static QCoro::Task<std::optional<ProductVariant>> ask(QWidget *parent, const ProductRow &product,
                                                          std::optional<QDateTime> stockAsOf = std::nullopt);

    explicit VariantPickerDialog(const ProductRow &product, QWidget *parent = nullptr,
                                 std::optional<QDateTime> stockAsOf = std::nullopt);

    std::optional<ProductVariant> answer() const;

    int variantCount() const { return int(_variants.size()); }
    // Distinct colours in first-seen order; sizes of the chosen colour (of all while none is chosen).
    QStringList colors() const;
    QStringList sizes() const;
    void pickColor(const QString &color);
    void pickSize(const QString &size);
    std::optional<QString> chosenColor() const { return _color; }
    std::optional<QString> chosenSize() const { return _size; }
    std::optional<qint64> chosenVariantId() const { return _variantId; }

private:
    // Index into the usable variants, or -1.
    int _find(const std::optional<QString> &color, const std::optional<QString> &size) const;
    int _current() const;
    void _render();
    void _fitContent();

    // The variants on sale.
    QList<ProductVariant> _variants;
    std::optional<QString> _color;
    std::optional<QString> _size;
    std::optional<qint64> _variantId;

    QVBoxLayout *_content;
    QPushButton *_confirm;
    QWidget *_scroll = nullptr;
};
