/*
 * Brings a WireGuard tunnel interface up and down by running ip, wg, wireguard-go, resolvectl or
 * resolvconf as child programs. up resolves the peer endpoints first, then creates the link with
 * kernel WireGuard or else wireguard-go, and configures it through wg setconf or the UAPI socket.
 * It then adds addresses, the MTU, routes, policy rules for default routes and DNS. Any failing
 * step calls sweep, which, like down, goes through takeDown to undo the link, rules, routes, DNS
 * and a stale socket. The members m_up, m_kernel, m_policyRules, m_dnsSet and m_child record what
 * exists, while m_kernelAvailable persists across starts.
 */
#include "tunneld/dataplane.h"

#include "tunneld/process.h"

#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace zarvo::tunneld {

namespace {

std::string base64(const Key &key)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::uint8_t b : key) {
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += alphabet[(acc >> bits) & 0x3f];
        }
    }
    // The tail takes the leftover bits, padded with zeros, and adds one '='. For example, a
    // 32-byte input gives 42 full characters for 252 bits; the remaining 4 bits make the 43rd
    // character, and '=' brings the length to 44.
    out += alphabet[(acc << (6 - bits)) & 0x3f];
    out += '=';
    return out;
}

// "ip:port" or "[ip6]:port" for the endpoint; host names are looked up with a time limit.
std::optional<std::string> resolveEndpoint(const Endpoint &ep, int timeoutMs)
{
    auto format = [&](const std::string &ip, bool v6) {
        return (v6 ? "[" + ip + "]" : ip) + ":" + std::to_string(ep.port);
    };
    // A literal address with no '/' is used as it stands, and its toString text is cut at any '/'.
    // For example, host 2001:db8::1 with port 51820 gives "[2001:db8::1]:51820".
    if (std::optional<IpNetwork> literal = parseNetwork(ep.host); literal && ep.host.find('/') == std::string::npos) {
        const std::string s = literal->toString();
        return format(s.substr(0, s.find('/')), literal->v6);
    }
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<std::string> result;
    };
    // Shared ownership keeps the mutex and the result alive for the lookup thread even after the
    // caller has stopped waiting and returned.
    auto lookup = std::make_shared<Lookup>();
    // getaddrinfo has no time limit of its own: it runs on a detached thread that owns its state.
    std::thread([lookup, host = ep.host, format]() {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo *res = nullptr;
        std::optional<std::string> found;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &res) == 0) {
            // The first IPv4 or IPv6 address in getaddrinfo's order wins; entries of any other
            // family are skipped.
            for (addrinfo *ai = res; ai && !found; ai = ai->ai_next) {
                char buf[INET6_ADDRSTRLEN] = {};
                if (ai->ai_family == AF_INET) {
                    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(ai->ai_addr)->sin_addr, buf, sizeof buf);
                    found = format(buf, false);
                } else if (ai->ai_family == AF_INET6) {
                    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(ai->ai_addr)->sin6_addr, buf, sizeof buf);
                    found = format(buf, true);
                }
            }
            freeaddrinfo(res);
        }
        std::lock_guard lock(lookup->mutex);
        lookup->result = found;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    // After a time-out the result is still unset, so a slow lookup gives nullopt and its late
    // answer is thrown away.
    lookup->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return lookup->finished; });
    return lookup->result;
}

int connectUnix(const std::string &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path plus its terminating NUL must fit in sun_path; the zeroed address already supplies
    // the NUL.
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool writeProcFile(const char *path, const char *value)
{
    std::ofstream f(path);
    f << value;
    // The result is true only when the file both opened and took the write.
    return static_cast<bool>(f);
}

const char *familyFlag(bool v6) { return v6 ? "-6" : "-4"; }

}  // namespace

bool ipv6Enabled()
{
    std::ifstream f("/proc/sys/net/ipv6/conf/all/disable_ipv6");
    int disabled = 1;
    // A missing or unreadable file counts as IPv6 disabled.
    if (!(f >> disabled))
        return false;
    return disabled == 0;
}

DataPlane::DataPlane(DataPlaneOptions options) : m_options(std::move(options))
{
    m_ip = findProgram({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"});
    // resolvectl is chosen only when systemd-resolved's runtime directory also exists; otherwise
    // resolvconf is used. An empty m_dnsTool means DNS is left alone.
    if (!findProgram({"/usr/bin/resolvectl"}).empty() && access("/run/systemd/resolve", F_OK) == 0)
        m_dnsTool = "/usr/bin/resolvectl";
    else
        m_dnsTool = findProgram({"/usr/sbin/resolvconf", "/sbin/resolvconf"});
}

DataPlane::~DataPlane() { down(); }

bool DataPlane::ip(const std::vector<std::string> &args, std::string &error)
{
    std::vector<std::string> argv{m_ip};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult r = runProgram(argv);
    if (r.exitCode == 0)
        return true;
    std::string what;
    for (const std::string &a : args)
        what += (what.empty() ? "" : " ") + a;
    // Only the first line of the tool's output goes into the error, for example "ip link set mtu
    // 1420 up dev wg0 failed: <first line>".
    std::string out = r.output.substr(0, r.output.find('\n'));
    error = "ip " + what + " failed" + (out.empty() ? std::string() : ": " + out);
    return false;
}

// Runs ip and ignores the result, for clean-up steps where there may be nothing left to delete.
void DataPlane::ipQuiet(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{m_ip};
    argv.insert(argv.end(), args.begin(), args.end());
    runProgram(argv);
}

bool DataPlane::up(const TunnelConfig &config, std::string &error)
{
    const std::string &ifname = m_options.interfaceName;
    if (m_ip.empty()) {
        error = "ip (iproute2) is not installed";
        return false;
    }
    const bool v6 = ipv6Enabled();

    // Endpoints first: nothing is created when one cannot be resolved.
    Endpoints endpoints;
    // endpoints holds one entry per peer, in the same order, with nullopt for a peer without an
    // endpoint. configureUapi and configureKernel step through it alongside config.peers.
    for (const PeerConfig &peer : config.peers) {
        if (!peer.endpoint) {
            endpoints.emplace_back();
            continue;
        }
        std::optional<std::string> resolved = resolveEndpoint(*peer.endpoint, m_options.resolveTimeoutMs);
        if (!resolved) {
            error = "cannot resolve a peer endpoint";
            return false;
        }
        endpoints.push_back(resolved);
    }

    bool default4 = false, default6 = false;
    for (const PeerConfig &peer : config.peers) {
        for (const IpNetwork &net : peer.allowedIps) {
            // A prefix of 0 is a default route. It is never added as a plain route; it goes
            // through the policy table set up below.
            if (net.prefix == 0)
                (net.v6 ? default6 : default4) = true;
        }
    }
    if (!v6 && default6)
        logMessage("IPv6 is disabled here: IPv6 addresses and routes are left out");
    // WireGuard's own packets are given the fwmark only when a default route is taken over, so
    // that they can bypass the tunnel table.
    const bool useMark = default4 || (default6 && v6);

    // The link: kernel WireGuard when the kernel has it, wireguard-go otherwise.
    std::string ignored;
    // m_kernelAvailable gates the attempt. ip's error text goes into ignored only so the next
    // check can tell a kernel without the WireGuard link type from other failures.
    m_kernel = m_kernelAvailable && ip({"link", "add", "dev", ifname, "type", "wireguard"}, ignored);
    // A kernel without WireGuard stays without it: later starts go straight to wireguard-go.
    if (!m_kernel && ignored.find("Unknown device type") != std::string::npos)
        m_kernelAvailable = false;
    if (m_kernel) {
        if (!configureKernel(config, endpoints, useMark, error)) {
            sweep();  // whatever this attempt created, also half-way
            return false;
        }
    } else {
        m_child = spawnProgram({m_options.wireguardGo, "-f", ifname}, {"LOG_LEVEL=error"});
        if (m_child < 0) {
            error = "cannot start wireguard-go";
            return false;
        }
        // Wait for its UAPI socket.
        const std::string sock = m_options.uapiDirectory + "/" + ifname + ".sock";
        bool ready = false;
        // Polls for up to 100 × 50 ms = 5 s, and stops early if the child exits.
        for (int i = 0; i < 100 && !ready; ++i) {
            if (dataPlaneDied()) {
                error = "wireguard-go exited at start";
                sweep();  // whatever this attempt created, also half-way
                return false;
            }
            const int fd = connectUnix(sock);
            if (fd >= 0) {
                close(fd);
                ready = true;
            } else {
                usleep(50'000);
            }
        }
        if (!ready) {
            error = "wireguard-go did not open its control socket";
            sweep();  // whatever this attempt created, also half-way
            return false;
        }
        m_up = true;  // from here on down() has something to take down
        if (!configureUapi(config, endpoints, useMark, error)) {
            sweep();  // whatever this attempt created, also half-way
            return false;
        }
    }
    m_up = true;

    for (const IpNetwork &addr : config.addresses) {
        if (addr.v6 && !v6)
            continue;
        if (!ip({familyFlag(addr.v6), "address", "add", addr.toString(), "dev", ifname}, error)) {
            sweep();  // whatever this attempt created, also half-way
            return false;
        }
    }
    if (!ip({"link", "set", "mtu", std::to_string(config.mtu), "up", "dev", ifname}, error)) {
        sweep();  // whatever this attempt created, also half-way
        return false;
    }

    // Routes are deduplicated by their text, so a network allowed by two peers is added only once.
    std::set<std::string> routed;
    for (const PeerConfig &peer : config.peers) {
        for (const IpNetwork &net : peer.allowedIps) {
            if (net.v6 && !v6)
                continue;
            if (net.prefix == 0 || !routed.insert(net.toString()).second)
                continue;
            if (!ip({familyFlag(net.v6), "route", "replace", net.toString(), "dev", ifname}, error)) {
                sweep();  // whatever this attempt created, also half-way
                return false;
            }
        }
    }
    const std::string table = std::to_string(m_options.table);
    for (bool family6 : {false, true}) {
        if (!(family6 ? (default6 && v6) : default4))
            continue;
        const char *f = familyFlag(family6);
        const std::string any = family6 ? "::/0" : "0.0.0.0/0";
        // The flag is set before the commands run, so a rule added ahead of a later failure is
        // still removed by takeDown.
        m_policyRules[family6] = true;
        // Traffic without the mark is looked up in the tunnel table, which holds the default
        // route. The main table is consulted first with suppress_prefixlength 0, so its specific
        // routes still apply while its default route is ignored. WireGuard's marked packets skip
        // the tunnel table and leave through the main table.
        if (!ip({f, "route", "replace", any, "dev", ifname, "table", table}, error) ||
            !ip({f, "rule", "add", "not", "fwmark", table, "table", table, "pref",
                 std::to_string(m_options.markRulePriority)},
                error) ||
            !ip({f, "rule", "add", "table", "main", "suppress_prefixlength", "0", "pref",
                 std::to_string(m_options.suppressRulePriority)},
                error)) {
            sweep();  // whatever this attempt created, also half-way
            return false;
        }
        // For IPv4, src_valid_mark makes the kernel's source validation take the fwmark into
        // account.
        if (!family6)
            writeProcFile("/proc/sys/net/ipv4/conf/all/src_valid_mark", "1");
    }
    // A DNS failure is only logged inside setDns and does not fail up.
    setDns(config);
    return true;
}

bool DataPlane::configureUapi(const TunnelConfig &config, const Endpoints &endpoints, bool useMark,
                              std::string &error)
{
    // The UAPI set message has keys in hex and one key=value per line, and a blank line ends it.
    // replace_peers and replace_allowed_ips drop whatever the device held before.
    std::string msg = "set=1\nprivate_key=" + toHex(config.privateKey) + "\nlisten_port=" +
                      std::to_string(config.listenPort) + "\n";
    if (useMark)
        msg += "fwmark=" + std::to_string(m_options.table) + "\n";
    msg += "replace_peers=true\n";
    std::size_t index = 0;
    for (const PeerConfig &peer : config.peers) {
        msg += "public_key=" + toHex(peer.publicKey) + "\nreplace_allowed_ips=true\n";
        if (const auto &resolved = endpoints[index++])
            msg += "endpoint=" + *resolved + "\n";
        msg += "persistent_keepalive_interval=" + std::to_string(peer.persistentKeepalive) + "\n";
        for (const IpNetwork &net : peer.allowedIps)
            msg += "allowed_ip=" + net.toString() + "\n";
    }
    msg += "\n";

    const int fd = connectUnix(m_options.uapiDirectory + "/" + m_options.interfaceName + ".sock");
    if (fd < 0) {
        error = "cannot reach the WireGuard control socket";
        return false;
    }
    // Five-second send and receive time-outs keep a stuck wireguard-go from blocking this process.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::size_t sent = 0;
    while (sent < msg.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. A failed send ends
        // the loop, and the reply check then decides the outcome.
        const ssize_t n = send(fd, msg.data() + sent, msg.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    // The message held the private key, so it is overwritten once it has been sent.
    std::fill(msg.begin(), msg.end(), '\0');
    std::string reply;
    char buf[256];
    // Reads until the blank line that ends the reply, until 4096 bytes have arrived, or until a
    // time-out or close.
    while (reply.find("\n\n") == std::string::npos && reply.size() < 4096) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        reply.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    // Success only when the reply begins with errno=0. An empty reply fails too and shows up as
    // empty parentheses in the error.
    if (reply.rfind("errno=0\n", 0) != 0) {
        error = "WireGuard refused the configuration (" + reply.substr(0, reply.find('\n')) + ")";
        return false;
    }
    return true;
}

bool DataPlane::configureKernel(const TunnelConfig &config, const Endpoints &endpoints, bool useMark,
                                std::string &error)
{
    const std::string wg = findProgram({"/usr/bin/wg", "/usr/sbin/wg"});
    if (wg.empty()) {
        error = "wg (wireguard-tools) is not installed";
        return false;
    }
    std::string text = "[Interface]\nPrivateKey = " + base64(config.privateKey) +
                       "\nListenPort = " + std::to_string(config.listenPort) + "\n";
    if (useMark)
        text += "FwMark = " + std::to_string(m_options.table) + "\n";
    std::size_t index = 0;
    for (const PeerConfig &peer : config.peers) {
        text += "[Peer]\nPublicKey = " + base64(peer.publicKey) + "\n";
        if (const auto &resolved = endpoints[index++])
            text += "Endpoint = " + *resolved + "\n";
        text += "PersistentKeepalive = " + std::to_string(peer.persistentKeepalive) + "\n";
        std::string prefixes;
        for (const IpNetwork &net : peer.allowedIps)
            prefixes += (prefixes.empty() ? "" : ",") + net.toString();
        text += "AllowedIPs = " + prefixes + "\n";
    }
    // The configuration, private key included, reaches wg on its standard input rather than
    // through a file, and the buffer is wiped right after.
    const RunResult r = runProgram({wg, "setconf", m_options.interfaceName, "/dev/stdin"}, &text);
    std::fill(text.begin(), text.end(), '\0');
    if (r.exitCode != 0) {
        error = "wg setconf failed";
        return false;
    }
    return true;
}

void DataPlane::setDns(const TunnelConfig &config)
{
    if (config.dns.empty())
        return;
    const std::string &ifname = m_options.interfaceName;
    if (m_dnsTool.empty()) {
        logMessage("neither systemd-resolved nor resolvconf is present: DNS left alone");
        return;
    }
    RunResult r;
    // With resolvectl the servers are set on the interface, and the routing domain "~." sends
    // every lookup there. The domain step runs only if the first step succeeded.
    if (m_dnsTool.ends_with("resolvectl")) {
        std::vector<std::string> argv{m_dnsTool, "dns", ifname};
        argv.insert(argv.end(), config.dns.begin(), config.dns.end());
        r = runProgram(argv);
        if (r.exitCode == 0)
            r = runProgram({m_dnsTool, "domain", ifname, "~."});
    } else {
        std::string input;
        for (const std::string &server : config.dns)
            input += "nameserver " + server + "\n";
        // resolvconf receives the servers as nameserver lines on standard input, under the record
        // name tun.<interface>.
        r = runProgram({m_dnsTool, "-a", "tun." + ifname, "-m", "0", "-x"}, &input);
    }
    // This is set even when a command failed, so clearDns still tries to revert whatever was
    // partly applied.
    m_dnsSet = true;
    if (r.exitCode != 0)
        logMessage("setting DNS failed; DNS left alone");
}

void DataPlane::clearDns()
{
    // There is nothing to revert unless setDns has run since the last clear.
    if (!m_dnsSet || m_dnsTool.empty())
        return;
    if (m_dnsTool.ends_with("resolvectl"))
        runProgram({m_dnsTool, "revert", m_options.interfaceName});
    else
        runProgram({m_dnsTool, "-d", "tun." + m_options.interfaceName, "-f"});
    m_dnsSet = false;
}

bool DataPlane::dataPlaneDied()
{
    if (m_child <= 0)
        return false;
    int status = 0;
    // With WNOHANG a child that is still running gives 0 and counts as alive. A reaped child's pid
    // is cleared so it is never waited on twice.
    if (waitpid(m_child, &status, WNOHANG) == m_child) {
        m_child = -1;
        return true;
    }
    return false;
}

void DataPlane::stopUserspace()
{
    if (m_child <= 0)
        return;
    // Sends SIGTERM first and allows up to 60 × 50 ms = 3 s to exit, then sends SIGKILL and waits
    // until the child is gone.
    kill(m_child, SIGTERM);
    for (int i = 0; i < 60; ++i) {
        int status = 0;
        if (waitpid(m_child, &status, WNOHANG) == m_child) {
            m_child = -1;
            return;
        }
        usleep(50'000);
    }
    kill(m_child, SIGKILL);
    waitpid(m_child, nullptr, 0);
    m_child = -1;
}

void DataPlane::down() { takeDown(false); }

void DataPlane::sweep() { takeDown(true); }

void DataPlane::takeDown(bool sweep)
{
    // Without ip nothing can have been created, so there is nothing to undo.
    if (m_ip.empty())
        return;
    const std::string &ifname = m_options.interfaceName;
    clearDns();
    // wireguard-go removes its own interface when told to stop; the kernel's goes with ip.
    stopUserspace();
    // A sweep deletes the link even when up failed before m_up was set; ipQuiet tolerates a link
    // that is already gone.
    if (sweep || m_up)
        ipQuiet({"link", "del", "dev", ifname});
    const std::string table = std::to_string(m_options.table);
    for (bool family6 : {false, true}) {
        const char *f = familyFlag(family6);
        // The IPv6 family is skipped entirely while IPv6 is disabled on the host.
        if (family6 && !ipv6Enabled())
            continue;
        if (!sweep && !m_policyRules[family6])
            continue;
        m_policyRules[family6] = false;
        std::string ignored;
        // Deletes the rule again and again, up to 16 times, until ip reports none left, so copies
        // left by earlier runs go too.
        for (int i = 0; i < 16; ++i) {
            if (!ip({f, "rule", "del", "not", "fwmark", table, "table", table, "pref",
                     std::to_string(m_options.markRulePriority)},
                    ignored))
                break;
        }
        for (int i = 0; i < 16; ++i) {
            if (!ip({f, "rule", "del", "table", "main", "suppress_prefixlength", "0", "pref",
                     std::to_string(m_options.suppressRulePriority)},
                    ignored))
                break;
        }
        // Flushing the whole table removes the default route that up placed there.
        ipQuiet({f, "route", "flush", "table", table});
    }
    // A control socket that nothing serves any more (a crashed data plane's) goes too.
    const std::string sock = m_options.uapiDirectory + "/" + ifname + ".sock";
    struct stat st{};
    // A socket is unlinked only when nothing accepts a connection on it; one that still answers
    // belongs to a running wireguard-go and is left in place.
    if (lstat(sock.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        const int fd = connectUnix(sock);
        if (fd >= 0)
            close(fd);
        else
            unlink(sock.c_str());
    }
    m_up = false;
    m_kernel = false;
}

}  // namespace zarvo::tunneld
