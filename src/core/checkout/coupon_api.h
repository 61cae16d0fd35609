#pragma once

#include "core/util/json.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

class VornApiClient;

// The server's word on a coupon code: taken with what it takes off the order, or refused with the
// reason. A coupon worth nothing is refused: the cashier would tell the customer it was taken.
struct CouponCheck {
    bool accepted = false;
    // The success line when accepted, else the reason to show under the field.
    QString message;
    double discount = 0;
    // 0 when the server names no coupon; the coupon is still applied, so that it can be removed.
    qint64 couponId = 0;

    // The answer's "data" when that is an object, else the answer itself. Numbers may be numeric text.
    static CouponCheck fromJson(const Json &answer);
    static CouponCheck refused(const QString &reason);
};

// The coupon check of the order adjustments.
class CouponApi final {
public:
    explicit CouponApi(VornApiClient *api);

    // Asks about the code against the order's total before its order discount.
    QCoro::Task<CouponCheck> validate(QString code, double cartTotal);

private:
    QPointer<VornApiClient> _api;
};
