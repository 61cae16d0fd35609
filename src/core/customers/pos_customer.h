/*
 * Holds a customer as plain values, with membership decided by the member number alone.
 */
#pragma once

#include "core/util/json.h"

#include <QString>

#include <optional>

// The customer chosen for a sale, usually a member.
struct PosCustomer {
    qint64 id = 0;
    QString name;
    std::optional<QString> phone;
    double balance = 0;
    double debt = 0;
    std::optional<QString> memberNo;
    qint64 points = 0;
    double discountRate = 0;
    QString levelName;

    static PosCustomer fromJson(const Json &map);

    bool isMember() const { return memberNo && !memberNo->isEmpty(); }

    // Compares every field, so the same id with a changed balance counts as different.
    bool operator==(const PosCustomer &) const = default;
};
