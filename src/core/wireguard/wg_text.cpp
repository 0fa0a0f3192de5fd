/*
 * Builds peer identity texts and the tunnel's configuration text from the WireGuard models.
 * appendJoined lays out the four '|'-separated peer fields. peerWriteKey uses allowedIPs as
 * stored, while peerSignature uses it normalized. Those keys drive deduplication in dedupePeers,
 * in the reconciliation and in toWgConfig.
 */
#include "core/wireguard/wg_text.h"

#include <algorithm>
#include <unordered_set>

namespace zarvo {

namespace {

// Only the six ASCII whitespace characters count; other Unicode spaces stay in the text.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

void appendJoined(std::string &out, const WgPeerModel &peer, std::string_view allowedIPs)
{
    // Reserves room for the two fields known to be long plus a margin for the rest; a longer
    // result only makes the string grow again.
    out.reserve(out.size() + peer.publicKey.size() + allowedIPs.size() + 64);
    out += peer.publicKey;
    out += '|';
    // An absent endpoint and an empty one give the same key, as do an absent and an empty
    // pre-shared key.
    if (peer.endpoint)
        out += *peer.endpoint;
    out += '|';
    out += allowedIPs;
    out += '|';
    if (peer.preSharedKey)
        out += *peer.preSharedKey;
}

}  // namespace

std::string normalizeCsv(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // Each piece runs up to the next comma, or to the end for the last one, so a text without
        // commas is a single piece.
        const std::string_view piece =
            trimmed(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // Dropping empty pieces makes "", "  " and "," all normalize to the empty text.
        if (!piece.empty())
            pieces.push_back(piece);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    // std::string_view compares by unsigned code unit (char_traits<char>::compare).
    std::sort(pieces.begin(), pieces.end());
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out += ',';
        out += pieces[i];
    }
    return out;
}

std::string peerWriteKey(const WgPeerModel &peer)
{
    std::string key;
    appendJoined(key, peer, peer.allowedIPs);
    return key;
}

std::string peerSignature(const WgPeerModel &peer)
{
    std::string signature;
    // Only allowedIPs is normalized, so peers listing the same prefixes in another order or
    // spacing share a signature, while every other field must match byte for byte.
    appendJoined(signature, peer, normalizeCsv(peer.allowedIPs));
    return signature;
}

std::vector<WgPeerModel> dedupePeers(const std::vector<WgPeerModel> &peers)
{
    std::vector<WgPeerModel> kept;
    std::unordered_set<std::string> seen;
    seen.reserve(peers.size());
    for (const WgPeerModel &peer : peers) {
        if (seen.insert(peerSignature(peer)).second)
            kept.push_back(peer);
    }
    return kept;
}

bool isExitNodePeer(const WgPeerModel &peer)
{
    // A substring test on the stored text; a peer with only "::/0" does not count as an exit node.
    return peer.allowedIPs.find("0.0.0.0/0") != std::string::npos;
}

std::string toWgConfig(const WgConfigModel &config)
{
    const WgInterfaceModel &iface = config.interface;
    std::string text;
    text += "[Interface]\n";
    text += "PrivateKey = ";
    // An absent private key still writes the "PrivateKey = " line, with no value.
    text += iface.privateKey.value_or(std::string());
    text += "\nAddress = ";
    text += iface.address;
    text += "\nListenPort = ";
    text += std::to_string(iface.listenPort);
    // The MTU is fixed at 1280; the model holds no MTU.
    text += "\nMTU = 1280\n";
    if (iface.dns) {
        text += "DNS = ";
        text += *iface.dns;
        text += '\n';
    }
    text += '\n';

    std::unordered_set<std::string> written;
    written.reserve(config.peers.size());
    for (const WgPeerModel &peer : config.peers) {
        // Deduplicates by write key, not by signature, so two peers differing only in the order of
        // allowedIPs are both written.
        if (!written.insert(peerWriteKey(peer)).second)
            continue;
        text += "[Peer]\nPublicKey = ";
        text += peer.publicKey;
        text += '\n';
        if (peer.endpoint) {
            text += "Endpoint = ";
            text += *peer.endpoint;
            text += '\n';
        }
        text += "AllowedIPs = ";
        text += peer.allowedIPs;
        text += "\nPersistentKeepalive = 25\n\n";
    }
    return text;
}

}  // namespace zarvo
