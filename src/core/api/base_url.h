#pragma once

#include <QString>

#include <optional>

// The server address the cashier may type in, checked where it is typed and where it is applied.
namespace BaseUrl {

// Why an address cannot be the server's base URL; nothing when it can. An empty text (the
// built-in default) passes.
std::optional<QString> problemWith(const QString &address);

} // namespace BaseUrl
