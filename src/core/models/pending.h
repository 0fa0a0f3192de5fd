#pragma once
// The state of a request to join a network.
#include "core/models/security.h"
#include "core/models/wg_config.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

struct PendingResponse {
    std::string pendingID;
    std::optional<std::string> networkID;
    std::optional<std::string> deviceID;
    std::optional<std::string> networkMask;
    std::optional<std::string> status;  // "processed" once a member approved the request
    std::optional<WgConfigModel> wgConfig;
    std::optional<SignedZarvoObject> cert;

    // Required: "pendingID" (text).
    static std::optional<PendingResponse> fromJson(const nlohmann::ordered_json &j);
    static std::optional<PendingResponse> fromJsonText(std::string_view text);
    // The client only reads this record; the writer serves whoever answers such requests.
    nlohmann::ordered_json toJson() const;
    std::string toJsonText() const;
    bool operator==(const PendingResponse &) const = default;
};

}  // namespace zarvo
