#pragma once
// Strict reader of the WireGuard configuration text the app hands to the helper.
//
// Accepted: one "[Interface]" section (PrivateKey, Address, ListenPort, optional MTU and DNS)
// followed by any number of "[Peer]" sections (PublicKey, AllowedIPs, optional Endpoint and
// PersistentKeepalive). Keys are Base64 of 32 bytes; addresses and prefixes are IPv4/IPv6
// networks; DNS entries are IP literals. Repeated sections for one public key are merged.
// Anything else is refused. Error texts never carry key material.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::tunneld {

using Key = std::array<std::uint8_t, 32>;

struct IpNetwork {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};  // the first 4 for IPv4
    int prefix = 0;

    // "10.1.2.3/24" with the bits as written.
    std::string toString() const;
    // The same network with the host bits cleared ("10.1.2.0/24").
    IpNetwork masked() const;
    bool operator==(const IpNetwork &) const = default;
};

struct Endpoint {
    std::string host;  // an IP literal (without brackets) or a host name
    std::uint16_t port = 0;
    bool operator==(const Endpoint &) const = default;
};

struct PeerConfig {
    Key publicKey{};
    std::optional<Endpoint> endpoint;
    std::vector<IpNetwork> allowedIps;  // masked, without duplicates
    int persistentKeepalive = 0;
};

struct TunnelConfig {
    Key privateKey{};
    std::vector<IpNetwork> addresses;  // as written (host bits kept)
    std::uint16_t listenPort = 0;
    int mtu = 1280;
    std::vector<std::string> dns;  // canonical IP literals
    std::vector<PeerConfig> peers;
};

struct ParseResult {
    std::optional<TunnelConfig> config;
    std::string error;  // set when config is absent
};

inline constexpr std::size_t kMaxConfigBytes = 256 * 1024;
inline constexpr std::size_t kMaxPeers = 2048;
inline constexpr std::size_t kMaxPrefixesPerPeer = 1024;
inline constexpr std::size_t kMaxAddresses = 64;
inline constexpr std::size_t kMaxDnsServers = 16;

ParseResult parseTunnelConfig(std::string_view text);

// Building blocks, exposed for the tests.
std::optional<Key> decodeKey(std::string_view base64);
std::optional<IpNetwork> parseNetwork(std::string_view text);  // "a.b.c.d[/n]", "x::y[/n]"
std::optional<Endpoint> parseEndpoint(std::string_view text);  // "host:port", "[v6]:port"
std::string toHex(const Key &key);

// An interface name the kernel accepts and no tool reads as an option: 1 to 15 bytes of
// letters, digits, "_", "-", "."; not starting with "-"; not "." or "..".
bool isValidInterfaceName(std::string_view name);

}  // namespace zarvo::tunneld
