#pragma once
// The exit-node record of a device.
#include "core/models/ordered_map.h"
#include "core/models/wg_config.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

struct ExitNode {
    std::optional<std::string> listenPort;  // the exit node's WireGuard port, as text
    std::optional<std::string> publicIp;
    bool isInUse = false;
    // Device ID -> the peer of each device that uses this exit node. Read, not written back.
    std::optional<OrderedMap<WgPeerModel>> peers;

    static std::optional<ExitNode> fromJson(const nlohmann::ordered_json &j);
    static std::optional<ExitNode> fromJsonText(std::string_view text);
    // Writes "listenPort", "publicIp", "isInUse"; "peers" only when withPeers is set (the client
    // never sends them back; a server answering with exit nodes does).
    nlohmann::ordered_json toJson(bool withPeers = false) const;
    std::string toJsonText() const;
    bool operator==(const ExitNode &) const = default;
};

}  // namespace zarvo
