#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

class PosCart;
class Preferences;
class VornApiClient;

// The till's reads of the shop's catalogue that the cart is set up from.
class PosCatalogue final : public QObject {
    Q_OBJECT
public:
    PosCatalogue(VornApiClient *api, Preferences *preferences = nullptr, QObject *parent = nullptr);

    // Gives the cart the store's warehouses and picks the preferred one; a failure changes nothing.
    QCoro::Task<> loadWarehouses(PosCart *cart);

private:
    VornApiClient *_api;
    Preferences *_preferences;
};
