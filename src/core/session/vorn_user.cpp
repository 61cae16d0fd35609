/*
 * Maps JSON objects to users and stores, and a user back to a flat object that fromJson() can read
 * again, as the session does with its cached profile.
 */
#include "core/session/vorn_user.h"

namespace {

// An absent text becomes null, so toJson() writes the same keys for every user.
Json optionalJson(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json();
}

} // namespace

VornUser VornUser::fromJson(const Json &map)
{
    VornUser u;
    u.id = vjson::intOr(map, "id", 0);
    const Json &name = vjson::at(map, "name");
    const Json &username = vjson::at(map, "username");
    // "name" wins over "username"; with neither, the field keeps its initial value.
    if (!name.is_null())
        u.name = vjson::textOf(name);
    else if (!username.is_null())
        u.name = vjson::textOf(username);
    u.email = vjson::optText(map, "email");
    u.phone = vjson::optText(map, "phone");
    u.avatar = vjson::optText(map, "avatar");
    u.position = vjson::optText(map, "position");
    const Json &department = vjson::at(map, "department");
    // {"department": {"name": "A"}} and {"department_name": "A"} both give "A"; toJson() writes
    // the second form. Once "department" is an object, the flat key is not consulted.
    u.departmentName =
        department.is_object() ? vjson::optText(department, "name") : vjson::optText(map, "department_name");
    return u;
}

Json VornUser::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name.toStdString();
    j["email"] = optionalJson(email);
    j["phone"] = optionalJson(phone);
    j["avatar"] = optionalJson(avatar);
    j["position"] = optionalJson(position);
    j["department_name"] = optionalJson(departmentName);
    return j;
}

VornStore VornStore::fromJson(const Json &map)
{
    VornStore s;
    s.id = vjson::intOr(map, "id", 0);
    const Json &name = vjson::at(map, "name");
    if (!name.is_null())
        s.name = vjson::textOf(name);
    s.code = vjson::optText(map, "code");
    s.address = vjson::optText(map, "address");
    return s;
}
