#pragma once
// A Lorvane key / device certificate.
#include "core/models/ordered_map.h"
#include "core/models/role.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

struct ZarvoCertificate {
    std::string certificateID;
    std::optional<std::string> deviceID;
    std::string networkID;
    std::string ownerID;
    ZarvoNetworksRole role = ZarvoNetworksRole::device;
    // Milliseconds since the epoch as text. Read from any value (a number becomes its decimal
    // text; absent or null stays absent); written as a JSON number when it holds a whole number,
    // else kept as a JSON text so nothing is lost.
    std::optional<std::string> notBeforeAt;
    // Milliseconds since the epoch as text; read from and written as a JSON text.
    std::string expireAt;
    std::string friendlyName;
    OrderedMap<bool> groupIDs;
    std::int64_t numberOfDevices = 1;
    std::int64_t devicesInUse = 0;

    // Required: "certificateID", "networkID", "ownerID", "role", "expireAt" (texts).
    static std::optional<ZarvoCertificate> fromJson(const nlohmann::ordered_json &j);
    // A certificate that arrives keyed by its ID: the key is the certificate ID, and the object's
    // own "certificateID" is then not needed.
    static std::optional<ZarvoCertificate> fromJson(const nlohmann::ordered_json &j, std::string_view idFromKey);
    static std::optional<ZarvoCertificate> fromJsonText(std::string_view text);
    nlohmann::ordered_json toJson() const;
    std::string toJsonText() const;

    // The times as numbers, when their texts hold whole numbers.
    std::optional<std::int64_t> notBeforeAtMs() const;
    std::optional<std::int64_t> expireAtMs() const;

    bool operator==(const ZarvoCertificate &) const = default;
};

}  // namespace zarvo
