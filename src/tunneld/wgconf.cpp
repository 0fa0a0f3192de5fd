/*
 * Turns the configuration text into a TunnelConfig in a single pass, refusing the whole text at
 * the first bad line. The lines are scanned with a small section state (none, then interface, then
 * peer). Each value goes through one of the anonymous-namespace checkers or the exported parsers
 * (decodeKey, parseNetwork, parseEndpoint). Peer fields collect in one PeerConfig that finishPeer
 * stores or merges by public key when the next "[Peer]" header or the end of text arrives. Limits
 * from the header are checked as entries are added, so an oversized list fails on the line that
 * grows it.
 */
#include "tunneld/wgconf.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <map>

namespace zarvo::tunneld {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so CRLF line endings and padded values
// compare equal to bare ones.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Only plain digits are accepted, so a sign, a space or "0x" fails before from_chars runs. A value
// that does not fit in long is caught by the ec check. Example: parseDecimal("65536", 0, 65535)
// passes the digit test but fails the max test.
std::optional<long> parseDecimal(std::string_view s, long min, long max)
{
    if (s.empty() || s.size() > 10 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

// Splits a comma-separated list; empty pieces (", ,", trailing comma) are skipped.
std::vector<std::string_view> splitList(std::string_view s)
{
    // The loop runs while start <= size, so the piece after a trailing comma is looked at and
    // dropped. "a, ,b," yields "a" and "b", and an empty value yields an empty list.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t comma = s.find(',', start);
        if (comma == std::string_view::npos)
            comma = s.size();
        std::string_view piece = trim(s.substr(start, comma - start));
        if (!piece.empty())
            out.push_back(piece);
        start = comma + 1;
    }
    return out;
}

// Standard Base64 alphabet only: '=' and the URL-safe '-' and '_' give -1, which makes decodeKey
// refuse the key.
int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool isHostName(std::string_view host)
{
    if (host.empty() || host.size() > 253)
        return false;
    std::size_t label = 0;
    for (std::size_t i = 0; i < host.size(); ++i) {
        const char c = host[i];
        if (c == '.') {
            if (label == 0)
                return false;
            label = 0;
            continue;
        }
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !(c == '-' && label > 0))
            return false;
        if (++label > 63)
            return false;
    }
    return host.back() != '-';
}

// Reuses parseNetwork to validate the text but refuses any "/n". It returns inet_ntop's spelling
// without the prefix, so "::0001" becomes "::1" and duplicates written differently compare equal.
std::optional<std::string> canonicalIp(std::string_view text)
{
    std::optional<IpNetwork> net = parseNetwork(text);
    if (!net || text.find('/') != std::string_view::npos)
        return std::nullopt;
    std::string s = net->toString();
    return s.substr(0, s.find('/'));
}

}  // namespace

// Exactly 44 characters ending in a single '=' are required. Each of the first 43 characters adds
// 6 bits to acc, and a byte is taken whenever 8 or more bits are pending. Only the low bits + 8
// bits of acc matter, so older bits shifting out of the 32-bit value do no harm.
std::optional<Key> decodeKey(std::string_view s)
{
    if (s.size() != 44 || s[43] != '=')
        return std::nullopt;
    Key key{};
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t out = 0;
    for (std::size_t i = 0; i < 43; ++i) {
        const int v = base64Value(s[i]);
        if (v < 0)
            return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // After 43 characters, 32 bytes have been written and bits is 2.
            key[out++] = static_cast<std::uint8_t>((acc >> bits) & 0xff);
        }
    }
    // 43 characters carry 258 bits: the last two must be zero (canonical encoding).
    if (out != 32 || (acc & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    return key;
}

// Two lowercase digits per byte, high nibble first, so the result is always 64 characters (0xAB
// gives "ab").
std::string toHex(const Key &key)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (std::uint8_t b : key) {
        out += digits[b >> 4];
        out += digits[b & 0xf];
    }
    return out;
}

std::optional<IpNetwork> parseNetwork(std::string_view text)
{
    text = trim(text);
    if (text.empty() || text.size() > 64)
        return std::nullopt;
    std::string_view addr = text;
    std::optional<long> prefix;
    if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        addr = text.substr(0, slash);
        prefix = parseDecimal(text.substr(slash + 1), 0, 128);
        // parseDecimal alone would accept up to ten digits. This limit also refuses forms like
        // "0024", while "024" still passes.
        if (!prefix || text.substr(slash + 1).size() > 3)
            return std::nullopt;
    }
    IpNetwork net;
    const std::string a(addr);
    if (a.find(':') != std::string::npos) {
        net.v6 = true;
        if (inet_pton(AF_INET6, a.c_str(), net.bytes.data()) != 1)
            return std::nullopt;
        net.prefix = static_cast<int>(prefix.value_or(128));
    } else {
        if (inet_pton(AF_INET, a.c_str(), net.bytes.data()) != 1)
            return std::nullopt;
        if (prefix && *prefix > 32)
            return std::nullopt;
        net.prefix = static_cast<int>(prefix.value_or(32));
    }
    return net;
}

std::string IpNetwork::toString() const
{
    char buf[INET6_ADDRSTRLEN] = {};
    // The buffer is sized for the longer IPv6 text, so one buffer serves both families.
    inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
    return std::string(buf) + "/" + std::to_string(prefix);
}

IpNetwork IpNetwork::masked() const
{
    IpNetwork out = *this;
    const int total = v6 ? 128 : 32;
    for (int bit = prefix; bit < total; ++bit)
        out.bytes[static_cast<std::size_t>(bit / 8)] &= static_cast<std::uint8_t>(~(0x80u >> (bit % 8)));
    return out;
}

std::optional<Endpoint> parseEndpoint(std::string_view text)
{
    text = trim(text);
    if (text.empty() || text.size() > 270)
        return std::nullopt;
    Endpoint ep;
    std::string_view portText;
    // The bracket form must be "[v6]:port". The host inside must parse as IPv6 and carry no "/n",
    // which parseNetwork would otherwise accept.
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        ep.host = std::string(text.substr(1, close - 1));
        portText = text.substr(close + 2);
        std::optional<IpNetwork> ip = parseNetwork(ep.host);
        if (!ip || !ip->v6 || ep.host.find('/') != std::string::npos)
            return std::nullopt;
    } else {
        const std::size_t colon = text.find(':');
        // Without brackets, exactly one colon is allowed, so a bare IPv6 literal is refused and
        // must be bracketed.
        if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos)
            return std::nullopt;
        ep.host = std::string(text.substr(0, colon));
        portText = text.substr(colon + 1);
        if (!isHostName(ep.host))
            return std::nullopt;
    }
    // Port 0 is refused here, unlike ListenPort.
    const std::optional<long> port = parseDecimal(portText, 1, 65535);
    if (!port)
        return std::nullopt;
    ep.port = static_cast<std::uint16_t>(*port);
    return ep;
}

bool isValidInterfaceName(std::string_view name)
{
    if (name.empty() || name.size() > 15 || name.front() == '-' || name == "." || name == "..")
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

ParseResult parseTunnelConfig(std::string_view text)
{
    auto fail = [](std::size_t line, const std::string &what) {
        ParseResult r;
        r.error = (line ? "line " + std::to_string(line) + ": " : std::string()) + what;
        return r;
    };
    if (text.size() > kMaxConfigBytes)
        return fail(0, "configuration too large");
    if (text.find('\0') != std::string_view::npos)
        return fail(0, "configuration contains a NUL byte");

    enum class Section { none, interface, peer };
    Section section = Section::none;
    bool seenInterface = false;
    TunnelConfig config;
    std::map<std::string, bool> ifaceKeys;  // key -> seen
    std::map<std::string, bool> peerKeys;
    PeerConfig peer;
    std::map<Key, std::size_t> peerIndex;   // public key -> index in config.peers
    std::size_t totalPrefixes = 0;

    // Called when a "[Peer]" header follows a peer or when the text ends. A new public key appends
    // a peer. A known one merges into the stored entry, and the per-peer prefix limit is checked
    // after the union is formed.
    auto finishPeer = [&](std::size_t line) -> std::string {
        if (!peerKeys.count("PublicKey") || !peerKeys.count("AllowedIPs"))
            return "line " + std::to_string(line) + ": [Peer] needs PublicKey and AllowedIPs";
        auto it = peerIndex.find(peer.publicKey);
        if (it == peerIndex.end()) {
            if (config.peers.size() >= kMaxPeers)
                return "too many peers";
            peerIndex.emplace(peer.publicKey, config.peers.size());
            config.peers.push_back(peer);
            return {};
        }
        // The same peer again: one peer with the union of the prefixes; the first endpoint wins.
        PeerConfig &merged = config.peers[it->second];
        for (const IpNetwork &net : peer.allowedIps) {
            if (std::find(merged.allowedIps.begin(), merged.allowedIps.end(), net) == merged.allowedIps.end())
                merged.allowedIps.push_back(net);
        }
        if (merged.allowedIps.size() > kMaxPrefixesPerPeer)
            return "too many prefixes for one peer";
        if (!merged.endpoint)
            merged.endpoint = peer.endpoint;
        // The merged peer keeps the larger of the two keepalive intervals.
        merged.persistentKeepalive = std::max(merged.persistentKeepalive, peer.persistentKeepalive);
        return {};
    };

    std::size_t lineNo = 0;
    std::size_t pos = 0;
    // Lines split on '\n' only. Lines that are neither a section header nor contain '=' are
    // refused, so comment lines are not allowed.
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        ++lineNo;
        if (line.empty())
            continue;
        if (line == "[Interface]") {
            if (seenInterface || section != Section::none)
                return fail(lineNo, "[Interface] must come once, first");
            seenInterface = true;
            section = Section::interface;
            continue;
        }
        if (line == "[Peer]") {
            if (section == Section::none)
                return fail(lineNo, "[Peer] before [Interface]");
            if (section == Section::peer) {
                // The finished peer is checked against the line number of the new header. Its
                // error already carries a line prefix, hence fail(0, ...).
                if (std::string e = finishPeer(lineNo); !e.empty())
                    return fail(0, e);
            }
            section = Section::peer;
            // Reset so that keys may appear again in the next section and no field carries over
            // from the previous peer.
            peer = PeerConfig{};
            peerKeys.clear();
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || section == Section::none)
            return fail(lineNo, "expected a section header or \"Key = value\"");
        // Key names are matched exactly and with case, so "privatekey" is an unknown key.
        const std::string key(trim(line.substr(0, eq)));
        const std::string_view value = trim(line.substr(eq + 1));

        if (section == Section::interface) {
            if (ifaceKeys.count(key))
                return fail(lineNo, "repeated key");
            ifaceKeys[key] = true;
            if (key == "PrivateKey") {
                std::optional<Key> k = decodeKey(value);
                if (!k)
                    return fail(lineNo, "PrivateKey is not Base64 of 32 bytes");
                config.privateKey = *k;
            } else if (key == "Address") {
                for (std::string_view piece : splitList(value)) {
                    std::optional<IpNetwork> net = parseNetwork(piece);
                    if (!net)
                        return fail(lineNo, "Address entry is not an IP network");
                    if (std::find(config.addresses.begin(), config.addresses.end(), *net) == config.addresses.end())
                        config.addresses.push_back(*net);
                }
                if (config.addresses.size() > kMaxAddresses)
                    return fail(lineNo, "too many addresses");
            } else if (key == "ListenPort") {
                // Unlike Endpoint, 0 is accepted here.
                std::optional<long> port = parseDecimal(value, 0, 65535);
                if (!port)
                    return fail(lineNo, "ListenPort is not a port number");
                config.listenPort = static_cast<std::uint16_t>(*port);
            } else if (key == "MTU") {
                std::optional<long> mtu = parseDecimal(value, 1280, 9000);
                if (!mtu)
                    return fail(lineNo, "MTU out of range");
                config.mtu = static_cast<int>(*mtu);
            } else if (key == "DNS") {
                for (std::string_view piece : splitList(value)) {
                    std::optional<std::string> ip = canonicalIp(piece);
                    if (!ip)
                        return fail(lineNo, "DNS entry is not an IP address");
                    if (std::find(config.dns.begin(), config.dns.end(), *ip) == config.dns.end())
                        config.dns.push_back(*ip);
                }
                if (config.dns.size() > kMaxDnsServers)
                    return fail(lineNo, "too many DNS servers");
            } else {
                return fail(lineNo, "unknown key in [Interface]");
            }
            continue;
        }

        if (peerKeys.count(key))
            return fail(lineNo, "repeated key");
        peerKeys[key] = true;
        if (key == "PublicKey") {
            std::optional<Key> k = decodeKey(value);
            if (!k)
                return fail(lineNo, "PublicKey is not Base64 of 32 bytes");
            peer.publicKey = *k;
        } else if (key == "AllowedIPs") {
            for (std::string_view piece : splitList(value)) {
                std::optional<IpNetwork> net = parseNetwork(piece);
                if (!net)
                    return fail(lineNo, "AllowedIPs entry is not an IP network");
                const IpNetwork m = net->masked();
                if (std::find(peer.allowedIps.begin(), peer.allowedIps.end(), m) == peer.allowedIps.end())
                    peer.allowedIps.push_back(m);
            }
            // Each peer adds its count once, since a repeated AllowedIPs key fails above. The
            // overall cap is kMaxPeers * 4 prefixes, which is 8192.
            totalPrefixes += peer.allowedIps.size();
            if (peer.allowedIps.size() > kMaxPrefixesPerPeer || totalPrefixes > kMaxPeers * 4)
                return fail(lineNo, "too many prefixes");
        } else if (key == "Endpoint") {
            std::optional<Endpoint> ep = parseEndpoint(value);
            if (!ep)
                return fail(lineNo, "Endpoint is not host:port");
            peer.endpoint = *ep;
        } else if (key == "PersistentKeepalive") {
            std::optional<long> seconds = parseDecimal(value, 0, 65535);
            if (!seconds)
                return fail(lineNo, "PersistentKeepalive out of range");
            peer.persistentKeepalive = static_cast<int>(*seconds);
        } else {
            return fail(lineNo, "unknown key in [Peer]");
        }
    }
    if (!seenInterface)
        return fail(0, "no [Interface] section");
    // The last peer has no following header, so it is finished here with the last line's number.
    if (section == Section::peer) {
        if (std::string e = finishPeer(lineNo); !e.empty())
            return fail(0, e);
    }
    // The required keys are checked only at the end, because they may come in any order. A
    // configuration without peers is accepted.
    if (!ifaceKeys.count("PrivateKey") || !ifaceKeys.count("Address") || !ifaceKeys.count("ListenPort"))
        return fail(0, "[Interface] needs PrivateKey, Address and ListenPort");
    ParseResult result;
    result.config = std::move(config);
    return result;
}

}  // namespace zarvo::tunneld
