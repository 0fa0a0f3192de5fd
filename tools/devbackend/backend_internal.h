#pragma once
// What the files of the backend's function families share: the refusal that becomes an error
// answer, and small readers of request and stored JSON.
#include "backend.h"
#include "identity.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace zarvo::devbackend {

// An error answer of a function: its text becomes {"error": text}.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline std::string textOf(const Json &r, const char *key) {
    auto it = r.find(key);
    if (it == r.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

inline std::string requireText(const Json &r, const char *key) {
    std::string value = textOf(r, key);
    if (value.empty()) throw Refusal(std::string("missing \"") + key + "\"");
    return value;
}

inline Json parseStored(const std::optional<std::string> &text) {
    if (!text) return nullptr;
    Json j = Json::parse(*text, nullptr, false);
    return j.is_discarded() ? Json(nullptr) : j;
}

// Every answer record goes through the shared record code: read as the client reads it, then
// written by the shared writer, so the two ends cannot drift apart.
template <typename Record, typename... Args>
inline Json viaRecord(const Json &j, Args... args) {
    auto record = Record::fromJson(j);
    if (!record) throw std::runtime_error("an answer record does not read back");
    return record->toJson(args...);
}

inline std::string newId(const char *prefix) { return std::string(prefix) + randomHex(8); }

inline std::string deviceNameOf(const Json &deviceJson) {
    if (deviceJson.is_object()) {
        auto info = deviceJson.find("deviceInfo");
        if (info != deviceJson.end() && info->is_object()) {
            auto name = info->find("name");
            if (name != info->end() && name->is_string()) return name->get<std::string>();
        }
    }
    return {};
}

}  // namespace zarvo::devbackend
