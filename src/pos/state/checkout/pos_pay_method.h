#pragma once

#include "core/checkout/pay_method_facts.h"
#include "core/util/json.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class ApiResult;
class VornApiClient;
class VornClock;

namespace PosPayMethods {
QString label(PosPayMethod method);
// The value sent as "payment_method".
QString paymentMethod(PosPayMethod method);
// The code of the pay tile that offers the method.
QString tileCode(PosPayMethod method);
QList<PosPayMethod> all();
} // namespace PosPayMethods

struct PosPayTile {
    QString code;
    QString label;
    QString hint;
    std::optional<qint64> type;

    static QList<PosPayTile> builtIn();
    bool operator==(const PosPayTile &) const = default;
};

// The store's payment tiles and WeChat readiness, fetched once from "/pos/init".
class PosPayConfig final : public QObject {
    Q_OBJECT
public:
    explicit PosPayConfig(VornApiClient *api, QObject *parent = nullptr);

    const QList<PosPayTile> &tiles() const { return _tiles; }
    bool wechatCodePayReady() const { return _wechatCodePayReady; }
    bool loaded() const { return _loaded; }
    // A load is on its way.
    bool loading() const { return _loading > 0; }

    QCoro::Task<> load();
    // Resumes once no load is on its way any more, or after limit on the clock, whichever is first.
    QCoro::Task<> settle(VornClock *clock, std::chrono::milliseconds limit);
    // Another store's configuration is on its way: until it arrives (and when it cannot be had)
    // the built-in tiles apply and WeChat collection is off, never the previous store's.
    QCoro::Task<> reloadForStore();

Q_SIGNALS:
    void changed();
    // A load has finished, answered or not.
    void settled();

private:
    void _apply(const ApiResult &answer);

    VornApiClient *_api;
    QList<PosPayTile> _tiles;
    bool _wechatCodePayReady = false;
    bool _loaded = false;
    int _loading = 0;
};
