#pragma once
// A member device of a network, its description, and a list of devices.
#include "core/models/exit_node.h"
#include "core/models/ordered_map.h"
#include "core/models/security.h"
#include "core/models/wg_config.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

struct DeviceInfo {
    std::optional<std::string> name;
    std::optional<std::string> model;

    static std::optional<DeviceInfo> fromJson(const nlohmann::ordered_json &j);
    static std::optional<DeviceInfo> fromJsonText(std::string_view text);
    nlohmann::ordered_json toJson() const;
    std::string toJsonText() const;
    bool operator==(const DeviceInfo &) const = default;
};

struct Device {
    std::string deviceID;  // "" when missing
    std::optional<DeviceInfo> deviceInfo;
    std::optional<std::string> nickname;
    bool isUser = false;
    std::optional<std::string> edPubKey;
    std::optional<std::string> wgPubKey;
    std::optional<std::string> ipDevice;
    std::optional<SignedZarvoObject> cert;
    std::optional<ExitNode> exitNode;
    bool broadcastedAsExitNode = false;
    bool isVPN = false;
    std::optional<std::string> vmID;
    std::optional<std::string> vmRegion;
    std::optional<WgConfigModel> wgConfig;
    std::optional<OrderedMap<bool>> groupIDs;
    // Group ID -> any value: the groups in which the device is a group administrator.
    std::optional<OrderedMap<nlohmann::ordered_json>> groupAdminIDs;
    bool isNetworkAdmin = false;

    // No key is required; nested records that are present must be readable.
    static std::optional<Device> fromJson(const nlohmann::ordered_json &j);
    static std::optional<Device> fromJsonText(std::string_view text);
    // All keys in the record's order; "decryptedNickname" is always written as null. The exit
    // node's peers are written only when withExitNodePeers is set.
    nlohmann::ordered_json toJson(bool withExitNodePeers = false) const;
    std::string toJsonText() const;
    bool operator==(const Device &) const = default;
};

struct DeviceList {
    std::vector<Device> devices;

    // Required: "devices" (array of device objects).
    static std::optional<DeviceList> fromJson(const nlohmann::ordered_json &j);
    static std::optional<DeviceList> fromJsonText(std::string_view text);
    nlohmann::ordered_json toJson(bool withExitNodePeers = false) const;
    std::string toJsonText() const;
    bool operator==(const DeviceList &) const = default;
};

}  // namespace zarvo
