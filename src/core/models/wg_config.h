#pragma once
// The WireGuard configuration records in their JSON form (the value of "wgConfig" inside device,
// setup-response and pending-response records).
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

// The "[Interface]" section.
struct WgInterfaceModel {
    std::optional<std::string> privateKey;  // Base64; absent on the server's copy
    std::string address;                    // comma-separated addresses
    int listenPort = 0;
    std::optional<std::string> dns;         // comma-separated; absent means no DNS

    // Required: "address" (text), "listenPort" (integer within int range).
    static std::optional<WgInterfaceModel> fromJson(const nlohmann::ordered_json &j);
    static std::optional<WgInterfaceModel> fromJsonText(std::string_view text);
    // Keys in order "privateKey", "address", "listenPort", "dns"; null for absent values.
    nlohmann::ordered_json toJson() const;
    std::string toJsonText() const;
    bool operator==(const WgInterfaceModel &) const = default;
};

// One "[Peer]" section.
struct WgPeerModel {
    std::string publicKey;
    std::optional<std::string> endpoint;  // host:port
    std::string allowedIPs;               // comma-separated prefixes
    std::optional<std::string> preSharedKey;

    // Required: "publicKey", "allowedIPs" (texts).
    static std::optional<WgPeerModel> fromJson(const nlohmann::ordered_json &j);
    static std::optional<WgPeerModel> fromJsonText(std::string_view text);
    // Keys in order "publicKey", "endpoint", "allowedIPs", "preSharedKey"; null for absent values.
    nlohmann::ordered_json toJson() const;
    std::string toJsonText() const;
    bool operator==(const WgPeerModel &) const = default;
};

// A whole configuration: one interface and its peers in order.
struct WgConfigModel {
    WgInterfaceModel interface;
    std::vector<WgPeerModel> peers;

    // Required: "interface" (object), "peers" (array); any unreadable peer fails the whole read.
    static std::optional<WgConfigModel> fromJson(const nlohmann::ordered_json &j);
    static std::optional<WgConfigModel> fromJsonText(std::string_view text);
    nlohmann::ordered_json toJson() const;
    std::string toJsonText() const;
    bool operator==(const WgConfigModel &) const = default;
};

}  // namespace zarvo
