#pragma once
// How the session state keeps records in the secure store: Base64 of the UTF-8 JSON text.
#include "core/models/json_fields.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace zarvo::storedtext {

// Base64 of the UTF-8 bytes of a JSON text, as a store value.
QString encode(std::string_view jsonText);
// The JSON text inside a store value; nullopt when it is not Base64 of UTF-8 text.
std::optional<std::string> decode(const QString &stored);
// The JSON object inside a store value; nullopt when it is not Base64 of a JSON object's text.
std::optional<jsonf::Json> decodeObject(const QString &stored);

}  // namespace zarvo::storedtext
