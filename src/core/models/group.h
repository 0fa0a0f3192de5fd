#pragma once
// A group of devices (a hub) inside a network.
#include "core/models/device.h"
#include "core/models/ordered_map.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

struct GroupModel {
    std::string groupID;
    std::string networkID;
    std::string groupName;
    // Milliseconds since the epoch, kept as the text form of whatever value arrived; written as a
    // JSON integer when the text is a whole number, as null when absent, else as the text itself.
    std::optional<std::string> createdAt;
    std::optional<std::string> updatedAt;
    OrderedMap<bool> admins;                        // device ID -> admin; empty when missing
    std::optional<OrderedMap<Device>> devices;      // device ID -> device; absent when missing

    // Required: "groupID", "networkID", "groupName" (texts).
    static std::optional<GroupModel> fromJson(const nlohmann::ordered_json &j);
    // A group that arrives keyed by its ID: the key replaces "groupID", which is then not needed.
    static std::optional<GroupModel> fromJson(const nlohmann::ordered_json &j, std::string_view idFromKey);
    static std::optional<GroupModel> fromJsonText(std::string_view text);
    nlohmann::ordered_json toJson(bool withExitNodePeers = false) const;
    std::string toJsonText() const;

    std::optional<std::int64_t> createdAtMs() const;
    std::optional<std::int64_t> updatedAtMs() const;

    bool operator==(const GroupModel &) const = default;
};

}  // namespace zarvo
