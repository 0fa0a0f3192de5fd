#pragma once
// Network membership records: the setup request and response, a network of this device, and the
// network-wide data returned with the group listing.
#include "core/models/ordered_map.h"
#include "core/models/security.h"
#include "core/models/wg_config.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

// The backend's answer when a device becomes a member of a network.
struct NetworkSetupResponse {
    std::string deviceID;
    // The text form of whatever value arrived, absent when missing or null. Written as that text,
    // and an absent error as the four letters null, which read back as that text.
    std::optional<std::string> error;
    std::optional<std::string> networkID;
    std::optional<std::string> ipDevice;
    std::optional<std::string> ipNetwork;
    std::optional<std::string> msg;
    std::optional<std::string> ownerID;
    std::optional<std::string> networkMask;
    std::optional<std::string> networkName;
    std::optional<std::string> edPubKey;
    std::optional<std::string> wgPubKey;
    std::optional<std::string> dnsName;
    std::optional<std::string> port;
    std::optional<WgConfigModel> wgConfig;
    std::optional<SignedZarvoObject> cert;
    std::optional<OrderedMap<bool>> admins;

    // Required: "deviceID" (text).
    static std::optional<NetworkSetupResponse> fromJson(const nlohmann::ordered_json &j);
    static std::optional<NetworkSetupResponse> fromJsonText(std::string_view text);
    nlohmann::ordered_json toJson() const;
    std::string toJsonText() const;
    bool operator==(const NetworkSetupResponse &) const = default;
};

// The request of "setupNetwork".
struct NetworkSetupRequest {
    std::string deviceID;
    std::string edPubKey;
    std::string wgPubKey;
    std::string networkName;

    // Required: all four texts.
    static std::optional<NetworkSetupRequest> fromJson(const nlohmann::ordered_json &j);
    static std::optional<NetworkSetupRequest> fromJsonText(std::string_view text);
    nlohmann::ordered_json toJson() const;
    std::string toJsonText() const;
    bool operator==(const NetworkSetupRequest &) const = default;
};

// One network this device belongs to.
struct ZarvoNetworkModel {
    std::optional<std::string> networkID;
    std::optional<std::string> deviceID;
    std::optional<std::string> friendlyName;
    NetworkSetupResponse networkSetupResponse;
    std::optional<std::string> deviceIDExitNode;  // the exit node this device routes through

    // Required: "networkSetupResponse" (a readable setup response).
    static std::optional<ZarvoNetworkModel> fromJson(const nlohmann::ordered_json &j);
    static std::optional<ZarvoNetworkModel> fromJsonText(std::string_view text);
    nlohmann::ordered_json toJson() const;
    std::string toJsonText() const;
    bool operator==(const ZarvoNetworkModel &) const = default;
};

// Network-wide data returned with the group listing.
struct NetworkDataModel {
    std::optional<std::string> networkID;
    // When the network's personal VPN server was started (ms since the epoch), read from the text
    // form of any value; absent when missing or not a whole number.
    std::optional<std::int64_t> vpnStartedAt;

    static std::optional<NetworkDataModel> fromJson(const nlohmann::ordered_json &j);
    static std::optional<NetworkDataModel> fromJsonText(std::string_view text);
    nlohmann::ordered_json toJson() const;
    std::string toJsonText() const;
    bool operator==(const NetworkDataModel &) const = default;
};

}  // namespace zarvo
