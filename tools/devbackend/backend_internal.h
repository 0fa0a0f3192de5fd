#pragma once
// What the files of the backend's function families share: the refusal that becomes an error
// answer, and small readers of request and stored JSON.
#include "backend.h"
#include "identity.h"

#include <cstdint>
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

// The userID prefix of simulated accounts: their members get simulated endpoints.
inline const std::string kSimulatedUserPrefix = "simulated-";

// Readers of admin input. Absent keys give the fallback; a value of the wrong type or out of
// range is a std::invalid_argument that names the key (the admin interface answers 400).
std::string adminText(const Json &r, const char *key, const std::string &fallback = {});
std::optional<std::string> adminOptionalText(const Json &r, const char *key);
std::int64_t adminInteger(const Json &r, const char *key, std::int64_t fallback, std::int64_t min, std::int64_t max);
bool adminFlag(const Json &r, const char *key, bool fallback);
// True for a dotted IPv4 address ("192.0.2.7").
bool isIpv4(const std::string &text);

}  // namespace zarvo::devbackend
