#pragma once

#include "pos/state/sale/cart_line.h"
#include "ui/components/vorn_dialog.h"

#include <QCoroTask>

#include <optional>

class PosCart;
class QLineEdit;
class VornMoney;

// One line's unit price and line discount. The cart caps the discount at the line's amount.
class LineAdjustDialog final : public VornDialog {
    Q_OBJECT
public:
    // True when applied, false when cancelled or when the cart has no such line.
    static QCoro::Task<bool> ask(QWidget *parent, PosCart *cart, const QString &mergeKey);

    LineAdjustDialog(PosCart *cart, const CartLine &line, QWidget *parent = nullptr);

    std::optional<bool> answer() const { return true; }

    void apply();

private:
    void _refreshPreview();
    double _price() const;
    double _discount() const;

    PosCart *_cart;
    CartLine _line;
    QLineEdit *_priceField;
    QLineEdit *_discountField;
    VornMoney *_preview;
};
