// The network's records: members, hubs, rights, addresses, and the answer records built from them.
#include "backend_internal.h"

#include "core/crypto/keys.h"
#include "core/models/certificate.h"
#include "core/models/device.h"
#include "core/models/group.h"
#include "core/models/network.h"
#include "core/models/role.h"

#include <arpa/inet.h>

#include <map>
#include <set>

namespace zarvo::devbackend {

namespace {

// memberFromRow reads these columns by position, so its indexes must follow this order. The last
// column, seq, is selected but not read.
const char *kMemberColumns =
    "network_id, device_id, user_id, nickname, device_info, wg_pub, ed_pub, ip, listen_port, is_admin, is_vpn, "
    "vm_id, vm_region, simulated, sim_ip, exit_capable, exit_public_ip, broadcasted, uses_exit, cert, seq";

// Builds a member from a row selected with kMemberColumns. Null text becomes an empty string in
// required fields and an empty optional in optional ones. Stored JSON that does not parse becomes
// null.
template <typename M>
M memberFromRow(const SqlRow &row) {
    M m;
    m.networkID = Database::text(row, 0).value_or("");
    m.deviceID = Database::text(row, 1).value_or("");
    m.userID = Database::text(row, 2).value_or("");
    m.nickname = Database::text(row, 3);
    m.deviceInfo = parseStored(Database::text(row, 4));
    m.wgPub = Database::text(row, 5).value_or("");
    m.edPub = Database::text(row, 6).value_or("");
    m.ip = Database::text(row, 7).value_or("");
    m.listenPort = Database::integer(row, 8);
    m.admin = Database::integer(row, 9) != 0;
    m.isVpn = Database::integer(row, 10) != 0;
    m.vmID = Database::text(row, 11);
    m.vmRegion = Database::text(row, 12);
    m.simulated = Database::integer(row, 13) != 0;
    m.simIp = Database::text(row, 14);
    m.exitCapable = Database::integer(row, 15) != 0;
    m.exitPublicIp = Database::text(row, 16);
    m.broadcasted = Database::integer(row, 17) != 0;
    m.usesExit = Database::text(row, 18);
    m.cert = parseStored(Database::text(row, 19));
    return m;
}

}  // namespace

// Reads one network by ID, or nullopt when it is absent. vpnStartedAt stays unset when its column
// is null.
std::optional<Backend::Network> Backend::network(const std::string &networkID) {
    auto rows = db_.query(
        "SELECT network_id, name, mask, owner_user_id, owner_device_id, vpn_started_at, is_demo FROM networks "
        "WHERE network_id = ?",
        {networkID});
    if (rows.empty()) return std::nullopt;
    const auto &row = rows.front();
    Network n;
    n.networkID = Database::text(row, 0).value_or("");
    n.name = Database::text(row, 1).value_or("");
    n.mask = Database::text(row, 2).value_or("");
    n.ownerUserID = Database::text(row, 3).value_or("");
    n.ownerDeviceID = Database::text(row, 4).value_or("");
    if (!std::holds_alternative<std::nullptr_t>(row[5])) n.vpnStartedAt = Database::integer(row, 5);
    n.isDemo = Database::integer(row, 6) != 0;
    return n;
}

// Reads one member record, or nullopt when the device is not in the network.
std::optional<Backend::Member> Backend::member(const std::string &networkID, const std::string &deviceID) {
    auto rows = db_.query(std::string("SELECT ") + kMemberColumns + " FROM members WHERE network_id = ? AND device_id = ?",
                          {networkID, deviceID});
    if (rows.empty()) return std::nullopt;
    return memberFromRow<Member>(rows.front());
}

// Returns all members of a network in join order, by the member seq that is shared across
// networks.
std::vector<Backend::Member> Backend::members(const std::string &networkID) {
    std::vector<Member> out;
    for (const auto &row : db_.query(std::string("SELECT ") + kMemberColumns + " FROM members WHERE network_id = ? ORDER BY seq",
                                     {networkID}))
        out.push_back(memberFromRow<Member>(row));
    return out;
}

// Returns the calling device's member record. It refuses when networkID is empty, the network is
// unknown, or the record fails isCallerRecord. The rights checks of the function families start
// from this record.
Backend::Member Backend::requireCallerMember(const Caller &c, const std::string &networkID) {
    if (networkID.empty()) throw Refusal("missing \"networkID\"");
    if (!network(networkID)) throw Refusal("network not found");
    auto m = member(networkID, c.binding.deviceID);
    if (!m || !isCallerRecord(c, *m)) throw Refusal("this device is not a member of the network");
    return *m;
}

// Rights come from the device whose bound keys opened the request: the member record must be
// that device's (same device ID, same userID) and hold the very keys of the binding.
bool Backend::isCallerRecord(const Caller &c, const Member &m) {
    return m.deviceID == c.binding.deviceID && m.userID == c.binding.userID && m.wgPub == c.binding.keys.wgPubKey &&
           m.edPub == c.binding.keys.edPubKey;
}

// The owner is the device and user recorded on the network row, read with a fresh query on each
// call.
bool Backend::isOwner(const Member &m) {
    auto n = network(m.networkID);
    return n && n->ownerDeviceID == m.deviceID && n->ownerUserID == m.userID;
}

// The owner counts as admin even when its admin column is 0.
bool Backend::isAdmin(const Member &m) { return m.admin || isOwner(m); }

// Returns the hubs where the member has the hub admin flag, in hub seq order.
std::vector<std::string> Backend::administeredHubs(const Member &m) {
    std::vector<std::string> out;
    for (const auto &row : db_.query(
             "SELECT hm.group_id FROM hub_members hm JOIN hubs h ON h.group_id = hm.group_id "
             "WHERE hm.network_id = ? AND hm.device_id = ? AND hm.is_admin = 1 ORDER BY h.seq",
             {m.networkID, m.deviceID}))
        out.push_back(Database::text(row, 0).value_or(""));
    return out;
}

// Prefers the default hub, then the lowest seq, and refuses when the network has no hub at all.
std::string Backend::defaultHub(const std::string &networkID) {
    auto rows = db_.query("SELECT group_id FROM hubs WHERE network_id = ? ORDER BY is_default DESC, seq LIMIT 1", {networkID});
    if (rows.empty()) throw Refusal("the network has no hub");
    return Database::text(rows.front(), 0).value_or("");
}

// Picks a free "10.x" prefix with x from 1 to 254. It becomes the first two octets of every member
// address in the network.
std::string Backend::allocateMask() {
    std::set<std::string> used;
    for (const auto &row : db_.query("SELECT mask FROM networks")) used.insert(Database::text(row, 0).value_or(""));
    // Start at a random second octet so that networks do not all look alike.
    const int start = static_cast<int>(std::stoul(randomHex(1), nullptr, 16) % 254);
    for (int i = 0; i < 254; ++i) {
        // Example: start 253 with i 1 gives 254 % 254 + 1 = 1, so "10.1". The modulo wraps around,
        // and each x is tried once.
        const std::string mask = "10." + std::to_string((start + i) % 254 + 1);
        if (!used.count(mask)) return mask;
    }
    // Reached only when all 254 prefixes are taken.
    throw Refusal("no free address range");
}

std::string Backend::nextSimulatedIp(const std::string &counterKey, const std::string &prefix) {
    auto rows = db_.query("SELECT value FROM settings WHERE key = ?", {counterKey});
    // std::stol throws when the stored counter is not a number.
    long n = rows.empty() ? 10 : std::stol(Database::text(rows.front(), 0).value_or("10"));
    db_.exec("INSERT INTO settings(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
             {counterKey, std::to_string(n + 1)});
    return prefix + std::to_string((n >> 8) & 255) + "." + std::to_string(n & 255);
}

// Picks the highest role in this order: owner, network admin, hub admin, device. issueCertificate
// parses the display text back into a role.
std::string Backend::roleOf(const Member &m) {
    if (isOwner(m)) return std::string(roleDisplayText(ZarvoNetworksRole::owner));
    if (m.admin) return std::string(roleDisplayText(ZarvoNetworksRole::admin));
    if (!administeredHubs(m).empty()) return std::string(roleDisplayText(ZarvoNetworksRole::hubAdmin));
    return std::string(roleDisplayText(ZarvoNetworksRole::device));
}

// Builds a certificate, signs it with keyMaterial_ and stores it on the member row. Each call
// makes a new certificate ID and replaces the stored certificate.
Json Backend::issueCertificate(const Network &net, const Member &m) {
    ZarvoCertificate cert;
    cert.certificateID = newId("devcert_");
    cert.deviceID = m.deviceID;
    cert.networkID = net.networkID;
    cert.ownerID = net.ownerUserID;
    cert.role = parseRole(roleOf(m));
    const std::int64_t now = nowMs();
    cert.notBeforeAt = std::to_string(now);
    // Ten years in milliseconds with 365-day years. Both times are stored as decimal strings.
    cert.expireAt = std::to_string(now + 10LL * 365 * 24 * 3600 * 1000);
    cert.friendlyName = m.nickname.value_or(m.deviceID);
    // Every hub the device belongs to is listed as true, visible or not.
    for (const auto &row : db_.query("SELECT group_id FROM hub_members WHERE network_id = ? AND device_id = ? ORDER BY seq",
                                     {m.networkID, m.deviceID}))
        cert.groupIDs.set(Database::text(row, 0).value_or(""), true);
    cert.numberOfDevices = 1;
    cert.devicesInUse = 1;
    Json signedCert = signWithBackend(keyMaterial_, cert.toJson());
    db_.exec("UPDATE members SET cert = ? WHERE network_id = ? AND device_id = ?", {signedCert.dump(), m.networkID, m.deviceID});
    return signedCert;
}

std::string Backend::hostAddress(const Network &net, std::int64_t host) const {
    return net.mask + "." + std::to_string(host >> 8) + "." + std::to_string(host & 255);
}

// An address counts as held when any member of the network has it.
bool Backend::addressHeld(const Network &net, std::int64_t host) {
    return !db_.query("SELECT 1 FROM members WHERE network_id = ? AND ip = ?", {net.networkID, hostAddress(net, host)}).empty();
}

// Checks an address chosen through the admin interface and returns its host number. Failures are
// std::invalid_argument. The address must parse as IPv4 and start with the network's prefix.
std::int64_t Backend::freeHostOf(const Network &net, const std::string &address) {
    const std::string prefix = net.mask + ".";
    in_addr parsed{};
    if (address.compare(0, prefix.size(), prefix) != 0 || ::inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        throw std::invalid_argument("\"ipDevice\" must be an address of the network (" + net.mask + ".a.b)");
    const std::int64_t host = ntohl(parsed.s_addr) & 0xffff;
    // mask.0.0 names the network, mask.0.1 its hub address; a last byte of 0 or 255 is never a device's.
    if (host <= 1 || (host & 255) == 0 || (host & 255) == 255)
        throw std::invalid_argument("\"ipDevice\" is not an address a device may hold");
    if (addressHeld(net, host)) throw std::invalid_argument("\"ipDevice\" is already held by a member");
    return host;
}

// Adds a device to a network and one hub, then issues its certificate. The host number is either
// chosenHost as given or the next usable value of the network's next_host counter.
Backend::Member Backend::addMember(const Network &net, const std::string &deviceID, const std::string &userID,
                                   const DeviceKeys &keys, const std::optional<std::string> &nickname,
                                   const Json &deviceInfo, const std::string &groupID, std::optional<std::int64_t> chosenHost) {
    // A device can join a given network only once.
    if (member(net.networkID, deviceID)) throw Refusal("the device is already a member of the network");
    std::int64_t host = 0;
    if (chosenHost) {
        host = *chosenHost;
    } else {
        auto rows = db_.query("SELECT next_host FROM networks WHERE network_id = ?", {net.networkID});
        host = rows.empty() ? 2 : Database::integer(rows.front(), 0, 2);
        // Skips addresses that are never a device's and those chosen through the admin interface.
        auto unusable = [&](std::int64_t h) {
            return (h & 255) == 0 || (h & 255) == 255 || h == 1 || addressHeld(net, h);
        };
        while (unusable(host) && host <= 65000) ++host;
        if (host > 65000) throw Refusal("the network has no free address");
        // The counter moves past the host just taken. Chosen hosts never move it, which is why the
        // loop also asks addressHeld.
        db_.exec("UPDATE networks SET next_host = ? WHERE network_id = ?", {host + 1, net.networkID});
    }
    const std::string ip = hostAddress(net, host);
    // Listen ports stay valid port numbers for every host number.
    const std::int64_t port = 51820 + host % 10000;
    // Member seq is global across networks and gives members() its order.
    const std::int64_t seq = Database::integer(db_.query("SELECT COALESCE(MAX(seq), 0) + 1 FROM members").front(), 0, 1);
    db_.exec(std::string("INSERT INTO members(network_id, device_id, user_id, nickname, device_info, wg_pub, ed_pub, ip, "
                         "listen_port, seq) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {net.networkID, deviceID, userID, nickname ? SqlValue(*nickname) : SqlValue(nullptr),
              deviceInfo.is_object() ? SqlValue(deviceInfo.dump()) : SqlValue(nullptr), keys.wgPubKey, keys.edPubKey, ip,
              port, seq});
    // The device joins its hub as a non-admin; callers raise the flag afterwards where needed.
    joinHub(net, groupID, deviceID, false);
    // Clears any earlier removal, so membershipCheck reports the device as active again.
    db_.exec("DELETE FROM removed_members WHERE network_id = ? AND device_id = ?", {net.networkID, deviceID});
    Member m = *member(net.networkID, deviceID);
    m.cert = issueCertificate(net, m);
    return m;
}

// With INSERT OR IGNORE, joining a hub again keeps the existing row and its admin and visible
// flags.
void Backend::joinHub(const Network &net, const std::string &groupID, const std::string &deviceID, bool admin) {
    const std::int64_t seq = Database::integer(db_.query("SELECT COALESCE(MAX(seq), 0) + 1 FROM hub_members").front(), 0, 1);
    db_.exec("INSERT OR IGNORE INTO hub_members(group_id, network_id, device_id, visible, is_admin, seq) VALUES(?, ?, ?, 1, ?, ?)",
             {groupID, net.networkID, deviceID, std::int64_t(admin ? 1 : 0), seq});
}

// Adds a hub with the next global hub seq and returns its new ID.
std::string Backend::addHub(const Network &net, const std::string &name, bool isDefault) {
    const std::int64_t now = nowMs();
    const std::string gid = newId("hub_");
    const std::int64_t seq = Database::integer(db_.query("SELECT COALESCE(MAX(seq), 0) + 1 FROM hubs").front(), 0, 1);
    db_.exec("INSERT INTO hubs(group_id, network_id, name, is_default, created_at, updated_at, seq) VALUES(?, ?, ?, ?, ?, ?, ?)",
             {gid, net.networkID, name, std::int64_t(isDefault ? 1 : 0), now, now, seq});
    return gid;
}

// Adds a member for a simulated device with freshly generated keys. The device's own WireGuard key
// is kept when d has one, while the ed key is always the generated one.
Backend::Member Backend::addSimulatedMember(const Network &net, const SimulatedDevice &d) {
    const auto keys = generateUserCurveKeys();
    if (!keys) throw std::runtime_error("cannot make keys");
    Member m = addMember(net, d.deviceID, d.userID, {d.wgPubKey.value_or(keys->wgPubKey), keys->edPubKey}, d.nickname,
                         d.deviceInfo, d.hub, d.host);
    // The endpoint is endpointIp with endpointPort when given. Otherwise it is the next simulated
    // address with the member's own listen port.
    const std::string simIp = d.endpointIp.value_or(nextSimulatedIp("next_sim_ip", "127.60."));
    const std::int64_t port = d.endpointIp ? d.endpointPort : m.listenPort;
    SqlValue exitIp = nullptr;
    // Only exit nodes get a public address: publicIp when given, else the endpoint address when
    // given, else the next address from a separate exit counter.
    if (d.exitNode) exitIp = d.publicIp ? *d.publicIp : d.endpointIp ? simIp : nextSimulatedIp("next_exit_ip", "127.80.");
    db_.exec("UPDATE members SET simulated = 1, sim_ip = ?, listen_port = ?, exit_capable = ?, exit_public_ip = ?, broadcasted = ? "
             "WHERE network_id = ? AND device_id = ?",
             {simIp, port, std::int64_t(d.exitNode ? 1 : 0), exitIp, std::int64_t(d.broadcast ? 1 : 0), net.networkID, d.deviceID});
    return *member(net.networkID, d.deviceID);
}

// Marks an existing member as simulated and gives it the next simulated address, keeping its
// listen port.
void Backend::markSimulated(const Member &m) {
    db_.exec("UPDATE members SET simulated = 1, sim_ip = ? WHERE network_id = ? AND device_id = ?",
             {nextSimulatedIp("next_sim_ip", "127.60."), m.networkID, m.deviceID});
}

// Simulated members answer their simulated address and others the last_ip of their binding. When
// neither is known, the result is empty.
std::string Backend::endpointHost(const Member &m) {
    if (m.simulated) return m.simIp.value_or("");
    auto rows = db_.query("SELECT last_ip FROM bindings WHERE user_id = ? AND device_id = ?", {m.userID, m.deviceID});
    if (rows.empty()) return {};
    return Database::text(rows.front(), 0).value_or("");
}

// Builds the exit-node part of a device record, whose peers are the members whose uses_exit names
// this device. It is null when the device is neither exit-capable nor broadcast and has no users.
Json Backend::exitNodeRecord(const Network &net, const Member &m) {
    Json users = Json::object();
    for (const auto &u : members(net.networkID)) {
        if (u.usesExit && *u.usesExit == m.deviceID)
            users[u.deviceID] = Json{{"publicKey", u.wgPub}, {"endpoint", nullptr}, {"allowedIPs", u.ip + "/32"},
                                     {"preSharedKey", nullptr}};
    }
    if (!m.exitCapable && !m.broadcasted && users.empty()) return nullptr;
    // exit_public_ip comes first, then the endpoint host; an empty result becomes a null publicIp.
    const std::string ip = m.exitPublicIp.value_or(endpointHost(m));
    return Json{{"listenPort", std::to_string(m.listenPort)},
                {"publicIp", ip.empty() ? Json(nullptr) : Json(ip)},
                {"isInUse", !users.empty()},
                {"peers", users}};
}

// Builds one device's WireGuard configuration. Hub peers come first, then devices linked through
// Quellan passes in both directions, and last the exit node in use. The private key and DNS are
// left null.
Json Backend::serverWgConfig(const Network &net, const Member &m) {
    // Peers: every other member that shares a hub with this device where both see each other.
    // A groupIDs value false marks a blind membership: the device is listed in that hub, but
    // that hub gives it no peers and makes it nobody's peer.
    auto rows = db_.query(
        "SELECT DISTINCT other.device_id FROM hub_members mine JOIN hub_members other "
        "ON other.group_id = mine.group_id AND other.device_id <> mine.device_id "
        "WHERE mine.network_id = ? AND mine.device_id = ? AND mine.visible = 1 AND other.visible = 1",
        {net.networkID, m.deviceID});
    std::set<std::string> peerIds;
    for (const auto &row : rows) peerIds.insert(Database::text(row, 0).value_or(""));
    Json peers = Json::array();
    auto addPeer = [&](const Member &p) {
        const std::string host = endpointHost(p);
        peers.push_back(Json{{"publicKey", p.wgPub},
                             {"endpoint", host.empty() ? Json(nullptr) : Json(host + ":" + std::to_string(p.listenPort))},
                             {"allowedIPs", p.ip + "/32"},
                             {"preSharedKey", nullptr}});
    };
    // Hub peers are added in member seq order, each once thanks to the set.
    for (const auto &p : members(net.networkID))
        if (peerIds.count(p.deviceID)) addPeer(p);
    // Quellan links: a device that redeemed a pass sees the pass hub's servers, and they see it.
    for (const auto &row : db_.query(
             "SELECT p.network_id, p.group_id FROM quellan_links l JOIN quellan_passes p ON p.code = l.code "
             "WHERE l.network_id = ? AND l.device_id = ?",
             {net.networkID, m.deviceID})) {
        const std::string adminNet = Database::text(row, 0).value_or("");
        const std::string hub = Database::text(row, 1).value_or("");
        // Only visible members of the pass hub become peers, and they are looked up in the pass's
        // own network.
        for (const auto &hr : db_.query("SELECT device_id FROM hub_members WHERE group_id = ? AND visible = 1 ORDER BY seq", {hub}))
            if (auto s = member(adminNet, Database::text(hr, 0).value_or(""))) addPeer(*s);
    }
    // This is the other direction: when this device sits in a pass hub of its network, devices
    // linked to that pass from other networks become its peers.
    for (const auto &row : db_.query(
             "SELECT l.network_id, l.device_id FROM quellan_links l JOIN quellan_passes p ON p.code = l.code "
             "JOIN hub_members hm ON hm.group_id = p.group_id AND hm.device_id = ? WHERE p.network_id = ?",
             {m.deviceID, net.networkID}))
        if (auto d = member(Database::text(row, 0).value_or(""), Database::text(row, 1).value_or(""))) addPeer(*d);
    // The exit node in use, exactly as the client builds that peer.
    if (m.usesExit) {
        if (auto exit = member(net.networkID, *m.usesExit)) {
            Json record = exitNodeRecord(net, *exit);
            // This is the same test devicePublicIp uses. The exit must have users, this device
            // among them, and a known public address. Otherwise no exit peer is added.
            if (record.is_object() && record["isInUse"].get<bool>() && record["publicIp"].is_string())
                peers.push_back(Json{{"publicKey", exit->wgPub},
                                     {"endpoint", record["publicIp"].get<std::string>() + ":" + record["listenPort"].get<std::string>()},
                                     {"allowedIPs", "0.0.0.0/0, ::/0"},
                                     {"preSharedKey", nullptr}});
        }
    }
    // The interface address is the member's own address as a /32.
    return Json{{"interface", {{"privateKey", nullptr}, {"address", m.ip + "/32"}, {"listenPort", m.listenPort}, {"dns", nullptr}}},
                {"peers", peers}};
}

// Builds a member's Device record. groupIDs maps each of its hubs to the visible flag, and
// groupAdminIDs lists only the hubs where it is admin. viaRecord reads the record back through
// Device before writing it, and throws when that fails.
Json Backend::deviceJson(const Network &net, const Member &m) {
    Json groupIDs = Json::object();
    Json groupAdminIDs = Json::object();
    for (const auto &row : db_.query(
             "SELECT hm.group_id, hm.visible, hm.is_admin FROM hub_members hm JOIN hubs h ON h.group_id = hm.group_id "
             "WHERE hm.network_id = ? AND hm.device_id = ? ORDER BY h.seq",
             {m.networkID, m.deviceID})) {
        const std::string gid = Database::text(row, 0).value_or("");
        groupIDs[gid] = Database::integer(row, 1) != 0;
        if (Database::integer(row, 2) != 0) groupAdminIDs[gid] = true;
    }
    return viaRecord<Device>(Json{{"deviceID", m.deviceID},
                {"deviceInfo", m.deviceInfo},
                {"nickname", m.nickname ? Json(*m.nickname) : Json(nullptr)},
                {"decryptedNickname", nullptr},
                {"isUser", false},
                {"edPubKey", m.edPub},
                {"wgPubKey", m.wgPub},
                {"ipDevice", m.ip},
                {"cert", m.cert},
                {"exitNode", exitNodeRecord(net, m)},
                {"broadcastedAsExitNode", m.broadcasted},
                {"isVPN", m.isVpn},
                {"vmID", m.vmID ? Json(*m.vmID) : Json(nullptr)},
                {"vmRegion", m.vmRegion ? Json(*m.vmRegion) : Json(nullptr)},
                {"wgConfig", serverWgConfig(net, m)},
                {"groupIDs", groupIDs},
                {"groupAdminIDs", groupAdminIDs},
                {"isNetworkAdmin", isAdmin(m)}}, true);
}

// Builds the setup answer. admins holds every member for which isAdmin holds, owner included, and
// ipNetwork is always the hub address mask.0.1.
Json Backend::setupResponse(const Network &net, const Member &m, const std::string &msg) {
    Json admins = Json::object();
    for (const auto &x : members(net.networkID))
        if (isAdmin(x)) admins[x.deviceID] = true;
    return viaRecord<NetworkSetupResponse>(Json{{"deviceID", m.deviceID},
                {"error", nullptr},
                {"networkID", net.networkID},
                {"ipDevice", m.ip},
                {"ipNetwork", net.mask + ".0.1"},
                {"msg", msg},
                {"ownerID", net.ownerUserID},
                {"networkMask", net.mask},
                {"networkName", net.name},
                {"edPubKey", m.edPub},
                {"wgPubKey", m.wgPub},
                {"dnsName", m.deviceID + "." + net.networkID + ".zarvo.internal"},
                {"port", std::to_string(m.listenPort)},
                {"wgConfig", serverWgConfig(net, m)},
                {"cert", m.cert},
                {"admins", admins}});
}

// Builds every hub of a network with its member devices, hubs in seq order. Members are loaded
// once into a map, and hub rows whose device is no longer a member are skipped.
Json Backend::groupsJson(const Network &net) {
    Json groups = Json::object();
    std::map<std::string, Member> byId;
    for (auto &m : members(net.networkID)) byId.emplace(m.deviceID, m);
    for (const auto &hub : db_.query("SELECT group_id, name, created_at, updated_at FROM hubs WHERE network_id = ? ORDER BY seq",
                                     {net.networkID})) {
        const std::string gid = Database::text(hub, 0).value_or("");
        Json admins = Json::object();
        Json devices = Json::object();
        for (const auto &row : db_.query("SELECT device_id, is_admin FROM hub_members WHERE group_id = ? ORDER BY seq", {gid})) {
            const std::string did = Database::text(row, 0).value_or("");
            auto it = byId.find(did);
            if (it == byId.end()) continue;
            if (Database::integer(row, 1) != 0) admins[did] = true;
            // A device in two hubs is built twice, with its WireGuard configuration and exit
            // record queried each time.
            devices[did] = deviceJson(net, it->second);
        }
        groups[gid] = viaRecord<GroupModel>(Json{{"groupID", gid},
                           {"networkID", net.networkID},
                           {"groupName", Database::text(hub, 1).value_or("")},
                           {"createdAt", Database::integer(hub, 2)},
                           {"updatedAt", Database::integer(hub, 3)},
                           {"admins", admins},
                           {"devices", devices}}, true);
    }
    return groups;
}

// Clears the exit choice of every member of the network that uses this exit node.
void Backend::detachExitUsers(const std::string &networkID, const std::string &exitDeviceID) {
    db_.exec("UPDATE members SET uses_exit = NULL WHERE network_id = ? AND uses_exit = ?", {networkID, exitDeviceID});
}

}  // namespace zarvo::devbackend
