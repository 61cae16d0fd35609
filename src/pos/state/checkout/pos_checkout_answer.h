#pragma once

#include "core/api/api_result.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class VornApiClient;

// What the back office's answer to a checkout says about the sale it carried. Only its own JSON
// object, with the sale's id, books a sale; a 409 means the sale with that client order number is
// already there; any other answer that may come from the sale reaching the server (no answer, a
// time-out, a 2xx that is not that object: a captive portal, an empty body, cut-off or foreign
// JSON) leaves the outcome unknown, to be settled by resending with the same number.
struct PosCheckoutAnswer {
    enum class Outcome { booked, alreadyBooked, unknown, refused };

    Outcome outcome = Outcome::unknown;
    // The server's id of the sale, when booked.
    std::optional<qint64> saleId;

    static PosCheckoutAnswer read(const ApiResult &answer);
    // The sale's id in the "data" of a checkout answer or of the look-up by client order number:
    // "data"."id", else "data"."sale"."id", each a JSON number.
    static std::optional<qint64> saleIdOf(const Json &answer);
};

// What the back office says about the sale under a client order number, asked when a checkout's
// answer was lost: answered with the sale's id when it has the sale, answered without one when it
// does not know the number (404), unanswered otherwise.
struct PosSaleLookUp {
    bool answered = false;
    std::optional<qint64> saleId;

    static QCoro::Task<PosSaleLookUp> ask(VornApiClient *api, QString clientOrderNo);
};
