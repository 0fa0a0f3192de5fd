#pragma once
// The decision of the WireGuard reconciliation: how the configuration the tunnel runs (local)
// must change to follow the one the server holds for this device. Pure; the app layer looks up
// the two configurations, applies the change and restarts the tunnel.
#include "core/models/wg_config.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

struct WgConfigUpdate {
    bool peersChanged = false;
    bool addressChanged = false;
    bool portChanged = false;
    bool dnsChanged = false;
    // The server's peers in server order, then the local exit-node peers that the server does not
    // list, without repeated signatures.
    std::vector<WgPeerModel> mergedPeers;
    // exitNodeDnsServers when a merged peer routes everything, else the server's DNS.
    std::optional<std::string> wantedDns;

    bool anyChange() const { return peersChanged || addressChanged || portChanged || dnsChanged; }
};

// Compares the local configuration with the server's view:
// - address changed: normalizeCsv(server address) is not empty and differs from the local one;
// - port changed: the server's port is 1 or more and differs from the local one;
// - merged peers: the server's peers, then the local peers whose allowedIPs contain "0.0.0.0/0"
//   and whose signature the server does not list (in local order), deduplicated;
// - DNS changed: normalizeCsv of the wanted DNS differs from normalizeCsv of the local DNS;
// - peers changed: the signature sets of the local and the merged peers differ.
// The server's private key is never looked at.
WgConfigUpdate decideWgConfigUpdate(const WgConfigModel &local, const WgConfigModel &server,
                                    std::string_view exitNodeDnsServers);

// Applies a decision to the local configuration in place: the merged peers always; address,
// listen port and DNS only where they changed (the address as the server wrote it, the DNS as
// wanted, possibly absent). The private key stays.
void applyWgConfigUpdate(WgConfigModel &local, const WgConfigModel &server, WgConfigUpdate update);

}  // namespace zarvo
