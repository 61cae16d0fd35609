#pragma once

#include "core/records/pay_method_facts.h"
#include "core/util/json.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class VornApiClient;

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

    QCoro::Task<> load();
    // Another store's configuration is on its way: until it arrives (and when it cannot be had)
    // the built-in tiles apply and WeChat collection is off, never the previous store's.
    QCoro::Task<> reloadForStore();

Q_SIGNALS:
    void changed();

private:
    VornApiClient *_api;
    QList<PosPayTile> _tiles;
    bool _wechatCodePayReady = false;
    bool _loaded = false;
};
