#pragma once

#include "core/checkout/coupon_api.h"
#include "ui/components/vorn_dialog.h"

#include <QCoroTask>

#include <optional>

class PosCart;
class QFrame;
class QLabel;
class QLineEdit;
class VornApiClient;
class VornField;
class VornMoney;
class VornSwitch;

// An amount field as the adjustment dialogs draw it: a "¥ " prefix, digits and a point only.
QLineEdit *makeAmountEdit(const QString &objectName, int fontPx, QWidget *parent);
// The amount typed, or nothing when the text does not read as a number.
std::optional<double> typedAmount(const QLineEdit *edit);

// The whole order's adjustments: order discount (typed or from a rate), round-off, a coupon checked
// by the server, and the member's points. Coupon, points, "移除券" and "一键抹零" act on the cart at
// once; the typed discount and round-off only through "应用".
class AdjustDialog final : public VornDialog {
    Q_OBJECT
public:
    static constexpr double kRates[] = {0.95, 0.9, 0.88, 0.85, 0.8};

    // True when applied, false when cancelled.
    static QCoro::Task<bool> ask(QWidget *parent, PosCart *cart, VornApiClient *api);

    AdjustDialog(PosCart *cart, VornApiClient *api, QWidget *parent = nullptr);

    std::optional<bool> answer() const { return true; }

    // Validates the code in the coupon field with the server and applies it when it is worth something.
    QCoro::Task<> applyCoupon();
    void applyRate(double rate);
    void autoRoundOff();
    void apply();

private:
    void _sync();
    void _refreshPreview();
    void _setCouponMessage(const QString &message, bool success);
    void _setValidating(bool validating);
    double _grossBeforeOrderDiscount() const;

    PosCart *_cart;
    CouponApi _coupons;
    QLabel *_subtotal = nullptr;
    QWidget *_lineDiscountRow = nullptr;
    QLabel *_lineDiscount = nullptr;
    QLineEdit *_couponCode = nullptr;
    VornField *_couponField = nullptr;
    QPushButton *_couponButton = nullptr;
    QWidget *_couponSpinner = nullptr;
    QLabel *_couponSuccess = nullptr;
    QFrame *_pointsRow = nullptr;
    QLabel *_pointsTitle = nullptr;
    QLabel *_pointsNote = nullptr;
    VornSwitch *_pointsSwitch = nullptr;
    QWidget *_memberRow = nullptr;
    QLabel *_memberLabel = nullptr;
    QLabel *_memberAmount = nullptr;
    QWidget *_couponRow = nullptr;
    QLabel *_couponLabel = nullptr;
    QLabel *_couponAmount = nullptr;
    QLineEdit *_discount = nullptr;
    QLineEdit *_roundOff = nullptr;
    VornMoney *_preview = nullptr;
    bool _validating = false;
};
