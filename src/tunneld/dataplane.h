#pragma once
// Brings the WireGuard interface up and down: wireguard-go (or kernel WireGuard), the UAPI
// configuration, addresses, MTU, routes with wg-quick style policy routing for default routes,
// and DNS through resolvectl or resolvconf when present.
#include "tunneld/wgconf.h"

#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace zarvo::tunneld {

struct DataPlaneOptions {
    std::string interfaceName = "zv0";
    std::string wireguardGo = "/usr/bin/wireguard-go";
    std::string uapiDirectory = "/var/run/wireguard";
    // fwmark of the tunnel's own socket and the routing table that holds the default routes.
    unsigned table = 51822;
    // Priorities of the two policy rules: "main suppress_prefixlength 0", then "not fwmark".
    unsigned suppressRulePriority = 31000;
    unsigned markRulePriority = 31001;
    int resolveTimeoutMs = 5000;
};

class DataPlane
{
public:
    explicit DataPlane(DataPlaneOptions options);
    ~DataPlane();

    // Brings the tunnel up. On failure everything is taken down again and `error` says why.
    bool up(const TunnelConfig &config, std::string &error);
    // Takes down what this object brought up (idempotent).
    void down();
    // Removes everything a tunnel on this interface may have left behind, also after a crash:
    // the interface, the policy rules, the routing table, a stale control socket.
    void sweep();
    // The userspace data plane exited on its own (checked without blocking).
    bool dataPlaneDied();
    bool isUp() const { return m_up; }

private:
    // One resolved "ip:port" (or nothing) per peer, in the configuration's order.
    using Endpoints = std::vector<std::optional<std::string>>;
    bool configureUapi(const TunnelConfig &config, const Endpoints &endpoints, bool useMark, std::string &error);
    bool configureKernel(const TunnelConfig &config, const Endpoints &endpoints, bool useMark, std::string &error);
    bool ip(const std::vector<std::string> &args, std::string &error);
    void ipQuiet(const std::vector<std::string> &args);
    void setDns(const TunnelConfig &config);
    void clearDns();
    void stopUserspace();
    void takeDown(bool sweep);

    DataPlaneOptions m_options;
    std::string m_ip;
    pid_t m_child = -1;
    bool m_kernel = false;
    bool m_up = false;
    bool m_dnsSet = false;
    bool m_kernelAvailable = true;
    bool m_policyRules[2] = {false, false};  // IPv4, IPv6
    std::string m_dnsTool;
};

// IPv6 is usable in this network namespace.
bool ipv6Enabled();

}  // namespace zarvo::tunneld
