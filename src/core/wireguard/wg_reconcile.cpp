/*
 * Decides how a running WireGuard configuration should change to follow the server's, and applies
 * that change. decideWgConfigUpdate compares normalized address, port, DNS and peer signatures,
 * and returns change flags together with the merged peer list. applyWgConfigUpdate then moves that
 * list and the changed fields into the local model. The update is taken by value so its peers and
 * DNS can be moved out. The caller chooses whether to apply, for example only when anyChange()
 * holds.
 */
#include "core/wireguard/wg_reconcile.h"

#include "core/wireguard/wg_text.h"

#include <unordered_set>

namespace zarvo {

WgConfigUpdate decideWgConfigUpdate(const WgConfigModel &local, const WgConfigModel &server,
                                    std::string_view exitNodeDnsServers)
{
    WgConfigUpdate update;

    const std::string serverAddress = normalizeCsv(server.interface.address);
    update.addressChanged = !serverAddress.empty() && serverAddress != normalizeCsv(local.interface.address);

    // A server port of 0 or below is read as not given and never changes the local port.
    update.portChanged = server.interface.listenPort >= 1 && server.interface.listenPort != local.interface.listenPort;

    // The server's peers, deduplicated as they are merged; their signatures are the server set.
    std::unordered_set<std::string> serverSignatures;
    serverSignatures.reserve(server.peers.size());
    update.mergedPeers.reserve(server.peers.size() + 1);
    for (const WgPeerModel &peer : server.peers) {
        // insert(...).second is false for a signature already seen, so only the first copy of a
        // repeated server peer is merged.
        if (serverSignatures.insert(peerSignature(peer)).second)
            update.mergedPeers.push_back(peer);
    }
    // Signatures of the merged list: the server set plus the kept local exit-node peers.
    std::unordered_set<std::string> mergedSignatures = serverSignatures;

    std::unordered_set<std::string> localSignatures;
    localSignatures.reserve(local.peers.size());
    for (const WgPeerModel &peer : local.peers) {
        std::string signature = peerSignature(peer);
        // The mergedSignatures check also drops a local exit-node peer that repeats an earlier
        // local one.
        if (isExitNodePeer(peer) && !serverSignatures.contains(signature) && !mergedSignatures.contains(signature)) {
            mergedSignatures.insert(signature);
            update.mergedPeers.push_back(peer);
        }
        // Every local signature is recorded, kept or not, so a dropped non-exit local peer makes
        // the sets differ below.
        localSignatures.insert(std::move(signature));
    }

    bool routesEverything = false;
    for (const WgPeerModel &peer : update.mergedPeers) {
        if (isExitNodePeer(peer)) {
            routesEverything = true;
            break;
        }
    }
    // One exit-node peer, from the server or kept from local, is enough to replace the server's
    // DNS with exitNodeDnsServers; otherwise the server's DNS is wanted, even when absent.
    update.wantedDns = routesEverything ? std::optional<std::string>(std::string(exitNodeDnsServers)) : server.interface.dns;
    // An absent DNS compares as the empty text, so absent and blank DNS count as equal.
    update.dnsChanged = normalizeCsv(update.wantedDns.value_or(std::string())) !=
                        normalizeCsv(local.interface.dns.value_or(std::string()));

    // With equal sizes, checking that every merged signature is present locally is enough to prove
    // the sets equal. Local duplicates collapse in the set, so a duplicate alone is no change.
    if (localSignatures.size() != mergedSignatures.size()) {
        update.peersChanged = true;
    } else {
        for (const std::string &signature : mergedSignatures) {
            if (!localSignatures.contains(signature)) {
                update.peersChanged = true;
                break;
            }
        }
    }
    return update;
}

void applyWgConfigUpdate(WgConfigModel &local, const WgConfigModel &server, WgConfigUpdate update)
{
    // Peers are replaced even when peersChanged is false, which drops local duplicates and takes
    // the server's order.
    local.peers = std::move(update.mergedPeers);
    if (update.addressChanged)
        local.interface.address = server.interface.address;
    if (update.portChanged)
        local.interface.listenPort = server.interface.listenPort;
    if (update.dnsChanged)
        local.interface.dns = std::move(update.wantedDns);
}

}  // namespace zarvo
