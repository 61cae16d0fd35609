#pragma once

#include "core/shifts/shift_status.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

class VornApiClient;

// The back office's shift calls, typed: whether a shift is open and what it has booked, opening
// one with its starting balances, and handing it over with the counted figures. The server owns
// the shift; the till keeps nothing of it.
class ShiftApi final {
public:
    struct Loaded {
        ShiftStatus status;
        // The failure's text when the status could not be read.
        std::optional<QString> error;
    };

    struct OpenRequest {
        // The till's warehouse; left out when the till has none.
        std::optional<qint64> warehouseId;
        double startCash = 0;
        double startWechat = 0;
        double startAlipay = 0;

        Json toJson() const;
    };

    struct CloseRequest {
        double cashBalance = 0;
        double onlineBalance = 0;
        QString notes;

        Json toJson() const;
    };

    explicit ShiftApi(VornApiClient *api);

    QCoro::Task<Loaded> status();
    // Nothing on success, else the text to show.
    QCoro::Task<std::optional<QString>> open(OpenRequest request);
    QCoro::Task<std::optional<QString>> close(CloseRequest request);

private:
    QPointer<VornApiClient> _api;
};
