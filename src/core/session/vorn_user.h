#pragma once

#include "core/util/json.h"

#include <QString>

#include <optional>

struct VornUser {
    qint64 id = 0;
    QString name;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> avatar;
    std::optional<QString> position;
    std::optional<QString> departmentName;

    // Throws JsonFormatError when a present field has the wrong type.
    static VornUser fromJson(const Json &map);
    Json toJson() const;
    bool operator==(const VornUser &) const = default;
};

struct VornStore {
    qint64 id = 0;
    QString name;
    std::optional<QString> code;
    std::optional<QString> address;

    static VornStore fromJson(const Json &map);
    // Two stores are the same store when their ids are equal.
    bool operator==(const VornStore &other) const { return id == other.id; }
};
