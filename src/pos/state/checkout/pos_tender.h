#pragma once

#include "core/util/money.h"

// What changed hands at the counter for one paid sale: the cash the customer gave (the cash part
// of a mixed payment) and the change handed back. WeChat, card, member balance and credit move no
// cash, so the drawer stays shut for them.
struct PosTender {
    double cash = 0;
    double change = 0;

    bool movesCash() const { return cash > kMoneyTolerance || change > kMoneyTolerance; }
};
