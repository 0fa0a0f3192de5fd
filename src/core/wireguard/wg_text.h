#pragma once
// The WireGuard configuration text and the peer helpers of the reconciliation. Pure functions.
#include "core/models/wg_config.h"

#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

// The DNS text that a configuration routing through an exit node carries, when the settings
// give none. It is compared as one fixed text, never rebuilt from its parts.
inline constexpr std::string_view kDefaultExitNodeDnsServers = "1.1.1.1, 8.8.8.8, 208.67.222.222, 223.5.5.5";

// The prefixes that route everything through an exit node.
inline constexpr std::string_view kExitNodeAllowedIPs = "0.0.0.0/0, ::/0";

// The configuration text handed to the tunnel: "[Interface]" (PrivateKey, Address as stored,
// ListenPort, "MTU = 1280", DNS only when present), an empty line, then one "[Peer]" section per
// distinct write key (PublicKey, Endpoint when present, AllowedIPs as stored,
// "PersistentKeepalive = 25", an empty line). Lines end with "\n". The pre-shared key is never
// written.
std::string toWgConfig(const WgConfigModel &config);

// publicKey|endpoint|allowedIPs as stored|preSharedKey — peers with equal keys are written once.
std::string peerWriteKey(const WgPeerModel &peer);

// Splits at ",", trims each piece, drops empty pieces, sorts them by code unit and joins them
// with "," (duplicates kept): " b, a,, a " gives "a,a,b".
std::string normalizeCsv(std::string_view text);

// publicKey|endpoint|normalizeCsv(allowedIPs)|preSharedKey: the identity of a peer.
std::string peerSignature(const WgPeerModel &peer);

// The peers whose signature was not seen earlier in the list, in their order.
std::vector<WgPeerModel> dedupePeers(const std::vector<WgPeerModel> &peers);

// allowedIPs contains "0.0.0.0/0".
bool isExitNodePeer(const WgPeerModel &peer);

}  // namespace zarvo
