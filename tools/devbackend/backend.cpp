#include "backend.h"

#include "core/crypto/keys.h"
#include "core/models/certificate.h"
#include "core/models/device.h"
#include "core/models/group.h"
#include "core/models/network.h"
#include "core/models/pending.h"
#include "core/models/vpn_server.h"
#include "core/models/role.h"
#include "core/text/random_codes.h"
#include "identity.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>

namespace zarvo::devbackend {

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {

// An error answer of a function: its text becomes {"error": text}.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

const char *kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS users(user_id TEXT PRIMARY KEY, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS bindings(
  user_id TEXT NOT NULL, device_id TEXT NOT NULL, wg_pub TEXT NOT NULL, ed_pub TEXT NOT NULL,
  device_json TEXT NOT NULL, last_ip TEXT, updated_at INTEGER NOT NULL,
  PRIMARY KEY(user_id, device_id));
CREATE TABLE IF NOT EXISTS networks(
  network_id TEXT PRIMARY KEY, name TEXT NOT NULL, mask TEXT NOT NULL UNIQUE,
  owner_user_id TEXT NOT NULL, owner_device_id TEXT NOT NULL, next_host INTEGER NOT NULL,
  vpn_started_at INTEGER, is_demo INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS members(
  network_id TEXT NOT NULL, device_id TEXT NOT NULL, user_id TEXT NOT NULL, nickname TEXT,
  device_info TEXT, wg_pub TEXT NOT NULL, ed_pub TEXT NOT NULL, ip TEXT NOT NULL,
  listen_port INTEGER NOT NULL, is_admin INTEGER NOT NULL DEFAULT 0, is_vpn INTEGER NOT NULL DEFAULT 0,
  vm_id TEXT, vm_region TEXT, simulated INTEGER NOT NULL DEFAULT 0, sim_ip TEXT,
  exit_capable INTEGER NOT NULL DEFAULT 0, exit_public_ip TEXT, broadcasted INTEGER NOT NULL DEFAULT 0,
  uses_exit TEXT, cert TEXT, seq INTEGER NOT NULL,
  PRIMARY KEY(network_id, device_id));
CREATE TABLE IF NOT EXISTS removed_members(
  network_id TEXT NOT NULL, device_id TEXT NOT NULL, removed_at INTEGER NOT NULL,
  PRIMARY KEY(network_id, device_id));
CREATE TABLE IF NOT EXISTS hubs(
  group_id TEXT PRIMARY KEY, network_id TEXT NOT NULL, name TEXT NOT NULL,
  is_default INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
  seq INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS hub_members(
  group_id TEXT NOT NULL, network_id TEXT NOT NULL, device_id TEXT NOT NULL,
  visible INTEGER NOT NULL DEFAULT 1, is_admin INTEGER NOT NULL DEFAULT 0, seq INTEGER NOT NULL,
  PRIMARY KEY(group_id, device_id));
CREATE TABLE IF NOT EXISTS pending(
  pending_id TEXT PRIMARY KEY, code_hash TEXT NOT NULL UNIQUE, device_id TEXT NOT NULL,
  user_id TEXT NOT NULL, wg_pub TEXT NOT NULL, ed_pub TEXT NOT NULL, device_json TEXT NOT NULL,
  status TEXT NOT NULL, network_id TEXT, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS certificates(
  certificate_id TEXT PRIMARY KEY, network_id TEXT NOT NULL, body TEXT NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS notifications(
  notification_id TEXT PRIMARY KEY, user_id TEXT, title TEXT NOT NULL, body TEXT, data TEXT,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS notification_reads(
  notification_id TEXT NOT NULL, user_id TEXT NOT NULL, PRIMARY KEY(notification_id, user_id));
CREATE TABLE IF NOT EXISTS warnings(warning_id TEXT PRIMARY KEY, body TEXT NOT NULL, seq INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS quellan_passes(
  code TEXT PRIMARY KEY, network_id TEXT NOT NULL, group_id TEXT NOT NULL, max_devices INTEGER NOT NULL,
  redeemed INTEGER NOT NULL DEFAULT 0, expires_at INTEGER NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS quellan_links(
  code TEXT NOT NULL, network_id TEXT NOT NULL, device_id TEXT NOT NULL,
  PRIMARY KEY(code, network_id, device_id));
CREATE TABLE IF NOT EXISTS vpn_servers(
  vm_id TEXT PRIMARY KEY, network_id TEXT NOT NULL, device_id TEXT NOT NULL, region TEXT NOT NULL,
  public_ip TEXT NOT NULL, status TEXT NOT NULL, created_at INTEGER NOT NULL, ready_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
)SQL";

const char *kMemberColumns =
    "network_id, device_id, user_id, nickname, device_info, wg_pub, ed_pub, ip, listen_port, is_admin, is_vpn, "
    "vm_id, vm_region, simulated, sim_ip, exit_capable, exit_public_ip, broadcasted, uses_exit, cert, seq";

struct Region {
    const char *regionName;
    const char *country;
    const char *city;
    const char *isoCode;
};

// Several cities in one country (United States, Germany), one city twice in a country
// (Frankfurt), and fast "do-" regions next to standard ones.
const Region kRegions[] = {
    {"do-nyc1", "United States", "New York", "US"},
    {"do-sfo3", "United States", "San Francisco", "US"},
    {"do-ams3", "Netherlands", "Amsterdam", "NL"},
    {"do-fra1", "Germany", "Frankfurt", "DE"},
    {"do-sgp1", "Singapore", "Singapore", "SG"},
    {"do-lon1", "United Kingdom", "London", "GB"},
    {"us-east1", "United States", "Moncks Corner", "US"},
    {"us-west1", "United States", "The Dalles", "US"},
    {"europe-west3", "Germany", "Frankfurt", "DE"},
    {"europe-west10", "Germany", "Berlin", "DE"},
    {"asia-northeast1", "Japan", "Tokyo", "JP"},
    {"australia-southeast1", "Australia", "Sydney", "AU"},
    {"southamerica-east1", "Brazil", "Sao Paulo", "BR"},
};

const Region *findRegion(const std::string &name) {
    for (const auto &r : kRegions)
        if (name == r.regionName) return &r;
    return nullptr;
}

std::string textOf(const Json &r, const char *key) {
    auto it = r.find(key);
    if (it == r.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

std::string requireText(const Json &r, const char *key) {
    std::string value = textOf(r, key);
    if (value.empty()) throw Refusal(std::string("missing \"") + key + "\"");
    return value;
}

Json parseStored(const std::optional<std::string> &text) {
    if (!text) return nullptr;
    Json j = Json::parse(*text, nullptr, false);
    return j.is_discarded() ? Json(nullptr) : j;
}

// Every answer record goes through the shared record code: read as the client reads it, then
// written by the shared writer, so the two ends cannot drift apart.
template <typename Record, typename... Args>
Json viaRecord(const Json &j, Args... args) {
    auto record = Record::fromJson(j);
    if (!record) throw std::runtime_error("an answer record does not read back");
    return record->toJson(args...);
}

std::string newId(const char *prefix) { return std::string(prefix) + randomHex(8); }

std::string deviceNameOf(const Json &deviceJson) {
    if (deviceJson.is_object()) {
        auto info = deviceJson.find("deviceInfo");
        if (info != deviceJson.end() && info->is_object()) {
            auto name = info->find("name");
            if (name != info->end() && name->is_string()) return name->get<std::string>();
        }
    }
    return {};
}

}  // namespace

namespace {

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

Backend::Backend(Database &db, const CurveKeyModel &keyMaterial, BackendOptions options)
    : db_(db), keyMaterial_(keyMaterial),
      keys_(*[&] {
          auto k = BackendKeys::fromBase64(keyMaterial.privateKey, keyMaterial.privateKey);
          if (!k) throw std::runtime_error("unusable backend keys");
          return k;
      }()),
      options_(std::move(options)) {
    db_.script(kSchema);
    if (!options_.faqConfiguration.is_null()) {
        // The configured file is only a default: a configuration set through the admin interface wins.
        auto rows = db_.query("SELECT value FROM settings WHERE key = 'faq'");
        if (rows.empty()) setFaq(options_.faqConfiguration);
    }
}

// ---------------------------------------------------------------- handshake and calls

CallAnswer Backend::handshake(const std::string &token, const Json &envelope, const std::string &sourceIp) {
    const auto parsed = parseHandshakeToken(token);
    if (!parsed) return {Json{{"error", "invalid handshake token"}}, false};
    const DeviceKeys keys{parsed->wgPubKey, parsed->edPubKey};
    const Opened opened = openEnvelope(keys_, keys, envelope);
    if (opened.error == OpenError::BadSignature) return {Json{{"error", "invalid signature"}}, false};
    if (opened.error != OpenError::None) return {Json{{"error", "error while decrypting handshake"}}, false};
    const auto deviceIt = opened.data.find("device");
    if (deviceIt == opened.data.end() || !deviceIt->is_object())
        return {Json{{"error", "handshake carries no device"}}, false};
    const auto record = Device::fromJson(*deviceIt);
    if (!record) return {Json{{"error", "handshake carries no readable device"}}, false};
    const Json device = record->toJson();
    const std::string deviceID = record->deviceID;
    if (deviceID.empty() || deviceID.size() > 256) return {Json{{"error", "handshake carries no device ID"}}, false};
    if (record->wgPubKey.value_or("") != keys.wgPubKey || record->edPubKey.value_or("") != keys.edPubKey)
        return {Json{{"error", "device keys do not match the handshake token"}}, false};
    if (parsed->userID.size() > 256) return {Json{{"error", "invalid user ID"}}, false};

    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    const std::int64_t now = nowMs();
    db_.exec("INSERT OR IGNORE INTO users(user_id, created_at) VALUES(?, ?)", {parsed->userID, now});
    db_.exec(
        "INSERT INTO bindings(user_id, device_id, wg_pub, ed_pub, device_json, last_ip, updated_at) "
        "VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(user_id, device_id) DO UPDATE SET wg_pub = excluded.wg_pub, "
        "ed_pub = excluded.ed_pub, device_json = excluded.device_json, last_ip = excluded.last_ip, "
        "updated_at = excluded.updated_at",
        {parsed->userID, deviceID, keys.wgPubKey, keys.edPubKey, device.dump(), sourceIp, now});
    // Memberships keep the keys they were admitted with: a rebinding with new keys carries none
    // of the old binding's rights (see requireCallerMember).
    tx.commit();
    return {Json{{"data", {{"status", "success"}}}}, true};
}

CallAnswer Backend::call(const std::string &function, const std::string &userID, const Json &envelope,
                         const std::string &sourceIp, const AnswerFault &fault) {
    std::lock_guard lock(mutex_);
    if (userID.empty() || userID.size() > 256) return {Json{{"error", "user not found"}}, false};
    auto rows = db_.query(
        "SELECT device_id, wg_pub, ed_pub FROM bindings WHERE user_id = ? ORDER BY updated_at DESC", {userID});
    if (rows.empty()) return {Json{{"error", "user not found"}}, false};
    std::optional<Caller> caller;
    Json request;
    bool badSignature = false;
    bool badHash = false;
    for (const auto &row : rows) {
        Binding b{userID, Database::text(row, 0).value_or(""), {Database::text(row, 1).value_or(""), Database::text(row, 2).value_or("")}};
        const Opened opened = openEnvelope(keys_, b.keys, envelope);
        if (opened.error == OpenError::None) {
            caller = Caller{b};
            request = opened.data;
            break;
        }
        // The envelope decrypted with this binding's shared key but its signed object is wrong.
        if (opened.error == OpenError::BadSignature) badSignature = true;
        if (opened.error == OpenError::HashMismatch) badHash = true;
    }
    if (!caller) {
        if (badSignature) return {Json{{"error", "invalid signature"}}, false};
        if (badHash) return {Json{{"error", "data hash does not match"}}, false};
        return {Json{{"error", "error while decrypting data for userID"}}, false};
    }

    Json result;
    std::string error;
    try {
        Transaction tx(db_);
        const std::int64_t now = nowMs();
        db_.exec("UPDATE bindings SET last_ip = ? WHERE user_id = ? AND device_id = ?",
                 {sourceIp, userID, caller->binding.deviceID});
        materializeDueServers(now);
        if (fault.notFound)
            result = Json{{"found", false}, {"deviceID", caller->binding.deviceID}};
        else
            result = dispatch(function, *caller, request, sourceIp);
        tx.commit();
    } catch (const Refusal &refusal) {
        error = refusal.what();
    } catch (const SqlError &sqlError) {
        error = std::string("storage error: ") + sqlError.what();
    } catch (const std::exception &other) {
        error = std::string("internal error: ") + other.what();
    }
    if (!error.empty()) return {Json{{"error", error}}, false};
    const auto sealed = sealEnvelope(keys_, caller->binding.keys, result, fault.flaw);
    if (!sealed) return {Json{{"error", "cannot seal the answer"}}, false};
    return {Json{{"data", *sealed}}, true};
}

Json Backend::dispatch(const std::string &f, Caller &c, const Json &r, const std::string &sourceIp) {
    if (f == "setupNetwork") return setupNetwork(c, r);
    if (f == "listNetworkGroups") return listNetworkGroups(c, r);
    if (f == "v1/network/device-membership/check") return membershipCheck(c, r);
    if (f == "devicePending") return devicePending(c, r);
    if (f == "devicePendingCheck") return devicePendingCheck(c, r);
    if (f == "addDevice") return addDevice(c, r);
    if (f == "deviceRemove") return deviceRemove(c, r);
    if (f == "editDevice") return editDevice(c, r);
    if (f == "createGroupForNetwork") return createGroup(c, r);
    if (f == "removeGroupFromNetwork") return removeGroup(c, r);
    if (f == "useExitNode") return useExitNode(c, r);
    if (f == "removeExitNode") return removeExitNode(c, r);
    if (f == "broadcastAsExitNode") return broadcastExitNode(c, r, true);
    if (f == "stopBroadcastAsExitNode") return broadcastExitNode(c, r, false);
    if (f == "getDevicePublicIP") return devicePublicIp(c, sourceIp);
    if (f == "getAllVMRegions") return allRegions();
    if (f == "startZarvoVPNServer") return startVpnServer(c, r);
    if (f == "listCertificates") return listCertificates(c, r);
    if (f == "saveCertificate") return saveCertificate(c, r);
    if (f == "deleteCertificate") return deleteCertificate(c, r);
    if (f == "getUserNotifications") return userNotifications(c);
    if (f == "markNotificationsAsRead") return markNotificationsRead(c);
    if (f == "getWarnings") return warnings();
    if (f == "listFaqConversations") return faqConversations(r);
    if (f == "v1/quellan/validate") return quellanValidate(c, r);
    if (f == "v1/quellan/redeem") return quellanRedeem(c, r);
    throw Refusal("unknown function");
}

// ---------------------------------------------------------------- helpers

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

std::optional<Backend::Member> Backend::member(const std::string &networkID, const std::string &deviceID) {
    auto rows = db_.query(std::string("SELECT ") + kMemberColumns + " FROM members WHERE network_id = ? AND device_id = ?",
                          {networkID, deviceID});
    if (rows.empty()) return std::nullopt;
    return memberFromRow<Member>(rows.front());
}

std::vector<Backend::Member> Backend::members(const std::string &networkID) {
    std::vector<Member> out;
    for (const auto &row : db_.query(std::string("SELECT ") + kMemberColumns + " FROM members WHERE network_id = ? ORDER BY seq",
                                     {networkID}))
        out.push_back(memberFromRow<Member>(row));
    return out;
}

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

bool Backend::isOwner(const Member &m) {
    auto n = network(m.networkID);
    return n && n->ownerDeviceID == m.deviceID && n->ownerUserID == m.userID;
}

bool Backend::isAdmin(const Member &m) { return m.admin || isOwner(m); }

std::vector<std::string> Backend::administeredHubs(const Member &m) {
    std::vector<std::string> out;
    for (const auto &row : db_.query(
             "SELECT hm.group_id FROM hub_members hm JOIN hubs h ON h.group_id = hm.group_id "
             "WHERE hm.network_id = ? AND hm.device_id = ? AND hm.is_admin = 1 ORDER BY h.seq",
             {m.networkID, m.deviceID}))
        out.push_back(Database::text(row, 0).value_or(""));
    return out;
}

std::string Backend::defaultHub(const std::string &networkID) {
    auto rows = db_.query("SELECT group_id FROM hubs WHERE network_id = ? ORDER BY is_default DESC, seq LIMIT 1", {networkID});
    if (rows.empty()) throw Refusal("the network has no hub");
    return Database::text(rows.front(), 0).value_or("");
}

std::string Backend::allocateMask() {
    std::set<std::string> used;
    for (const auto &row : db_.query("SELECT mask FROM networks")) used.insert(Database::text(row, 0).value_or(""));
    // Start at a random second octet so that networks do not all look alike.
    const int start = static_cast<int>(std::stoul(randomHex(1), nullptr, 16) % 254);
    for (int i = 0; i < 254; ++i) {
        const std::string mask = "10." + std::to_string((start + i) % 254 + 1);
        if (!used.count(mask)) return mask;
    }
    throw Refusal("no free address range");
}

std::string Backend::nextSimulatedIp(const std::string &counterKey, const std::string &prefix) {
    auto rows = db_.query("SELECT value FROM settings WHERE key = ?", {counterKey});
    long n = rows.empty() ? 10 : std::stol(Database::text(rows.front(), 0).value_or("10"));
    db_.exec("INSERT INTO settings(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
             {counterKey, std::to_string(n + 1)});
    return prefix + std::to_string((n >> 8) & 255) + "." + std::to_string(n & 255);
}

std::string Backend::roleOf(const Member &m) {
    if (isOwner(m)) return std::string(roleDisplayText(ZarvoNetworksRole::owner));
    if (m.admin) return std::string(roleDisplayText(ZarvoNetworksRole::admin));
    if (!administeredHubs(m).empty()) return std::string(roleDisplayText(ZarvoNetworksRole::hubAdmin));
    return std::string(roleDisplayText(ZarvoNetworksRole::device));
}

Json Backend::issueCertificate(const Network &net, const Member &m) {
    ZarvoCertificate cert;
    cert.certificateID = newId("devcert_");
    cert.deviceID = m.deviceID;
    cert.networkID = net.networkID;
    cert.ownerID = net.ownerUserID;
    cert.role = parseRole(roleOf(m));
    const std::int64_t now = nowMs();
    cert.notBeforeAt = std::to_string(now);
    cert.expireAt = std::to_string(now + 10LL * 365 * 24 * 3600 * 1000);
    cert.friendlyName = m.nickname.value_or(m.deviceID);
    for (const auto &row : db_.query("SELECT group_id FROM hub_members WHERE network_id = ? AND device_id = ? ORDER BY seq",
                                     {m.networkID, m.deviceID}))
        cert.groupIDs.set(Database::text(row, 0).value_or(""), true);
    cert.numberOfDevices = 1;
    cert.devicesInUse = 1;
    Json signedCert = signWithBackend(keyMaterial_, cert.toJson());
    db_.exec("UPDATE members SET cert = ? WHERE network_id = ? AND device_id = ?", {signedCert.dump(), m.networkID, m.deviceID});
    return signedCert;
}

Backend::Member Backend::addMember(const Network &net, const std::string &deviceID, const std::string &userID,
                                   const DeviceKeys &keys, const std::optional<std::string> &nickname,
                                   const Json &deviceInfo, const std::string &groupID) {
    if (member(net.networkID, deviceID)) throw Refusal("the device is already a member of the network");
    auto rows = db_.query("SELECT next_host FROM networks WHERE network_id = ?", {net.networkID});
    std::int64_t host = rows.empty() ? 2 : Database::integer(rows.front(), 0, 2);
    while ((host & 255) == 0 || (host & 255) == 255 || host == 1) ++host;
    if (host > 65000) throw Refusal("the network has no free address");
    db_.exec("UPDATE networks SET next_host = ? WHERE network_id = ?", {host + 1, net.networkID});
    const std::string ip = net.mask + "." + std::to_string(host >> 8) + "." + std::to_string(host & 255);
    const std::int64_t port = 51820 + host;
    const std::int64_t seq = Database::integer(db_.query("SELECT COALESCE(MAX(seq), 0) + 1 FROM members").front(), 0, 1);
    db_.exec(std::string("INSERT INTO members(network_id, device_id, user_id, nickname, device_info, wg_pub, ed_pub, ip, "
                         "listen_port, seq) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {net.networkID, deviceID, userID, nickname ? SqlValue(*nickname) : SqlValue(nullptr),
              deviceInfo.is_object() ? SqlValue(deviceInfo.dump()) : SqlValue(nullptr), keys.wgPubKey, keys.edPubKey, ip,
              port, seq});
    const std::int64_t hubSeq = Database::integer(db_.query("SELECT COALESCE(MAX(seq), 0) + 1 FROM hub_members").front(), 0, 1);
    db_.exec("INSERT INTO hub_members(group_id, network_id, device_id, visible, is_admin, seq) VALUES(?, ?, ?, 1, 0, ?)",
             {groupID, net.networkID, deviceID, hubSeq});
    db_.exec("DELETE FROM removed_members WHERE network_id = ? AND device_id = ?", {net.networkID, deviceID});
    Member m = *member(net.networkID, deviceID);
    m.cert = issueCertificate(net, m);
    return m;
}

std::string Backend::endpointHost(const Member &m) {
    if (m.simulated) return m.simIp.value_or("");
    auto rows = db_.query("SELECT last_ip FROM bindings WHERE user_id = ? AND device_id = ?", {m.userID, m.deviceID});
    if (rows.empty()) return {};
    return Database::text(rows.front(), 0).value_or("");
}

Json Backend::exitNodeRecord(const Network &net, const Member &m) {
    Json users = Json::object();
    for (const auto &u : members(net.networkID)) {
        if (u.usesExit && *u.usesExit == m.deviceID)
            users[u.deviceID] = Json{{"publicKey", u.wgPub}, {"endpoint", nullptr}, {"allowedIPs", u.ip + "/32"},
                                     {"preSharedKey", nullptr}};
    }
    if (!m.exitCapable && !m.broadcasted && users.empty()) return nullptr;
    const std::string ip = m.exitPublicIp.value_or(endpointHost(m));
    return Json{{"listenPort", std::to_string(m.listenPort)},
                {"publicIp", ip.empty() ? Json(nullptr) : Json(ip)},
                {"isInUse", !users.empty()},
                {"peers", users}};
}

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
    for (const auto &p : members(net.networkID))
        if (peerIds.count(p.deviceID)) addPeer(p);
    // Quellan links: a device that redeemed a pass sees the pass hub's servers, and they see it.
    for (const auto &row : db_.query(
             "SELECT p.network_id, p.group_id FROM quellan_links l JOIN quellan_passes p ON p.code = l.code "
             "WHERE l.network_id = ? AND l.device_id = ?",
             {net.networkID, m.deviceID})) {
        const std::string adminNet = Database::text(row, 0).value_or("");
        const std::string hub = Database::text(row, 1).value_or("");
        for (const auto &hr : db_.query("SELECT device_id FROM hub_members WHERE group_id = ? AND visible = 1 ORDER BY seq", {hub}))
            if (auto s = member(adminNet, Database::text(hr, 0).value_or(""))) addPeer(*s);
    }
    for (const auto &row : db_.query(
             "SELECT l.network_id, l.device_id FROM quellan_links l JOIN quellan_passes p ON p.code = l.code "
             "JOIN hub_members hm ON hm.group_id = p.group_id AND hm.device_id = ? WHERE p.network_id = ?",
             {m.deviceID, net.networkID}))
        if (auto d = member(Database::text(row, 0).value_or(""), Database::text(row, 1).value_or(""))) addPeer(*d);
    // The exit node in use, exactly as the client builds that peer.
    if (m.usesExit) {
        if (auto exit = member(net.networkID, *m.usesExit)) {
            Json record = exitNodeRecord(net, *exit);
            if (record.is_object() && record["isInUse"].get<bool>() && record["publicIp"].is_string())
                peers.push_back(Json{{"publicKey", exit->wgPub},
                                     {"endpoint", record["publicIp"].get<std::string>() + ":" + record["listenPort"].get<std::string>()},
                                     {"allowedIPs", "0.0.0.0/0, ::/0"},
                                     {"preSharedKey", nullptr}});
        }
    }
    return Json{{"interface", {{"privateKey", nullptr}, {"address", m.ip + "/32"}, {"listenPort", m.listenPort}, {"dns", nullptr}}},
                {"peers", peers}};
}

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

void Backend::detachExitUsers(const std::string &networkID, const std::string &exitDeviceID) {
    db_.exec("UPDATE members SET uses_exit = NULL WHERE network_id = ? AND uses_exit = ?", {networkID, exitDeviceID});
}

void Backend::materializeDueServers(std::int64_t now) {
    for (const auto &row : db_.query(
             "SELECT vm_id, network_id, device_id, region, public_ip FROM vpn_servers WHERE status = 'creating' AND ready_at <= ?",
             {now})) {
        const std::string vmID = Database::text(row, 0).value_or("");
        const auto net = network(Database::text(row, 1).value_or(""));
        if (!net) {
            db_.exec("UPDATE vpn_servers SET status = 'failed' WHERE vm_id = ?", {vmID});
            continue;
        }
        const Region *region = findRegion(Database::text(row, 3).value_or(""));
        const auto keys = generateUserCurveKeys();
        if (!keys) continue;
        const std::string city = region ? region->city : "cloud";
        Json info = {{"name", "Zarvo VPN " + city}, {"model", "server - " + Database::text(row, 3).value_or("")}};
        Member m = addMember(*net, Database::text(row, 2).value_or(""), net->ownerUserID, {keys->wgPubKey, keys->edPubKey},
                             "Zarvo VPN " + city, info, defaultHub(net->networkID));
        db_.exec("UPDATE members SET simulated = 1, sim_ip = ?, is_vpn = 1, vm_id = ?, vm_region = ?, exit_capable = 1, "
                 "exit_public_ip = ?, broadcasted = 0 WHERE network_id = ? AND device_id = ?",
                 {Database::text(row, 4).value_or(""), vmID, Database::text(row, 3).value_or(""), Database::text(row, 4).value_or(""),
                  m.networkID, m.deviceID});
        db_.exec("UPDATE vpn_servers SET status = 'ready' WHERE vm_id = ?", {vmID});
    }
}

// ---------------------------------------------------------------- functions

Json Backend::setupNetwork(Caller &c, const Json &r) {
    const auto request = NetworkSetupRequest::fromJson(r);
    if (!request) throw Refusal("not a network setup request");
    const std::string deviceID = request->deviceID;
    if (deviceID != c.binding.deviceID) throw Refusal("\"deviceID\" is not the calling device");
    if (request->wgPubKey != c.binding.keys.wgPubKey || request->edPubKey != c.binding.keys.edPubKey)
        throw Refusal("the keys are not the calling device's");
    std::string name = request->networkName;
    if (name.empty()) name = "myZarvoNetwork";
    const std::int64_t now = nowMs();
    Network net;
    net.networkID = newId("net_");
    net.name = name;
    net.mask = allocateMask();
    net.ownerUserID = c.binding.userID;
    net.ownerDeviceID = deviceID;
    db_.exec("INSERT INTO networks(network_id, name, mask, owner_user_id, owner_device_id, next_host, created_at) "
             "VALUES(?, ?, ?, ?, ?, 2, ?)",
             {net.networkID, net.name, net.mask, net.ownerUserID, net.ownerDeviceID, now});
    const std::string hub = newId("hub_");
    db_.exec("INSERT INTO hubs(group_id, network_id, name, is_default, created_at, updated_at, seq) VALUES(?, ?, ?, 1, ?, ?, 1)",
             {hub, net.networkID, "Main Hub", now, now});
    auto binding = db_.query("SELECT device_json FROM bindings WHERE user_id = ? AND device_id = ?", {c.binding.userID, deviceID});
    Json device = binding.empty() ? Json(nullptr) : parseStored(Database::text(binding.front(), 0));
    Json info = device.is_object() && device.contains("deviceInfo") ? device["deviceInfo"] : Json(nullptr);
    std::optional<std::string> nickname;
    if (const std::string n = deviceNameOf(device); !n.empty()) nickname = n;
    Member m = addMember(net, deviceID, c.binding.userID, c.binding.keys, nickname, info, hub);
    db_.exec("UPDATE hub_members SET is_admin = 1 WHERE group_id = ? AND device_id = ?", {hub, deviceID});
    m.cert = issueCertificate(net, m);
    return setupResponse(net, m, "network created");
}

Json Backend::listNetworkGroups(Caller &c, const Json &r) {
    const std::string networkID = textOf(r, "networkID");
    const auto net = network(networkID);
    auto m = net ? member(networkID, c.binding.deviceID) : std::nullopt;
    if (!net || !m || !isCallerRecord(c, *m)) return Json{{"found", false}, {"deviceID", c.binding.deviceID}};
    return Json{{"found", true},
                {"deviceID", m->deviceID},
                {"groups", groupsJson(*net)},
                {"networkData", {{"networkID", net->networkID}, {"vpnStartedAt", net->vpnStartedAt ? Json(*net->vpnStartedAt) : Json(nullptr)}}},
                {"isNetworkAdmin", isAdmin(*m)}};
}

Json Backend::membershipCheck(Caller &c, const Json &r) {
    const std::string networkID = requireText(r, "networkID");
    const std::string deviceID = requireText(r, "deviceID");
    // A device may always ask about itself (it may have been removed); others must be members.
    if (deviceID != c.binding.deviceID) requireCallerMember(c, networkID);
    for (const std::string &key : {deviceID, std::string()}) {
        auto it = membershipScripts_.find(key);
        if (it == membershipScripts_.end()) continue;
        MembershipScript &script = it->second;
        if (script.pending > 0) {
            --script.pending;
            return Json{{"deviceID", deviceID}, {"networkID", networkID}, {"membershipState", "pending"},
                        {"deviceFoundInNetwork", false}, {"pendingConfirmation", true}, {"confirmedRemoved", false},
                        {"reason", "membership is being confirmed"}};
        }
        if (script.outcome == "removed")
            return Json{{"deviceID", deviceID}, {"networkID", networkID}, {"membershipState", "removed"},
                        {"deviceFoundInNetwork", false}, {"pendingConfirmation", false}, {"confirmedRemoved", true},
                        {"reason", "the device was removed from the network"}};
        if (script.outcome == "active")
            return Json{{"deviceID", deviceID}, {"networkID", networkID}, {"membershipState", "active"},
                        {"deviceFoundInNetwork", true}, {"pendingConfirmation", false}, {"confirmedRemoved", false},
                        {"reason", "the device is a member"}};
        if (script.outcome == "otherDevice")
            return Json{{"deviceID", "other-" + deviceID}, {"networkID", networkID}, {"membershipState", "removed"},
                        {"deviceFoundInNetwork", false}, {"pendingConfirmation", false}, {"confirmedRemoved", true},
                        {"reason", "another device was removed"}};
    }
    auto m = member(networkID, deviceID);
    if (m) {
        return Json{{"deviceID", deviceID}, {"networkID", networkID}, {"membershipState", "active"},
                    {"deviceFoundInNetwork", true}, {"pendingConfirmation", false}, {"confirmedRemoved", false},
                    {"reason", "the device is a member"}};
    }
    const bool removed = !db_.query("SELECT 1 FROM removed_members WHERE network_id = ? AND device_id = ?", {networkID, deviceID}).empty();
    return Json{{"deviceID", deviceID}, {"networkID", networkID}, {"membershipState", removed ? "removed" : "unknown"},
                {"deviceFoundInNetwork", false}, {"pendingConfirmation", false}, {"confirmedRemoved", removed},
                {"reason", removed ? "the device was removed from the network" : "the device was never a member"}};
}

Json Backend::devicePending(Caller &c, const Json &r) {
    const std::string codeHash = requireText(r, "codeHash");
    if (codeHash.size() != 64 || codeHash.find_first_not_of("0123456789abcdef") != std::string::npos)
        throw Refusal("\"codeHash\" is not a SHA-256 hash");
    const std::string deviceID = requireText(r, "deviceID");
    if (deviceID != c.binding.deviceID) throw Refusal("\"deviceID\" is not the calling device");
    if (!db_.query("SELECT 1 FROM pending WHERE code_hash = ?", {codeHash}).empty()) throw Refusal("the code is already registered");
    auto binding = db_.query("SELECT device_json FROM bindings WHERE user_id = ? AND device_id = ?", {c.binding.userID, deviceID});
    const std::string pendingID = newId("pend_");
    db_.exec("INSERT INTO pending(pending_id, code_hash, device_id, user_id, wg_pub, ed_pub, device_json, status, created_at) "
             "VALUES(?, ?, ?, ?, ?, ?, ?, 'pending', ?)",
             {pendingID, codeHash, deviceID, c.binding.userID, c.binding.keys.wgPubKey, c.binding.keys.edPubKey,
              binding.empty() ? std::string("{}") : Database::text(binding.front(), 0).value_or("{}"), nowMs()});
    return viaRecord<PendingResponse>(Json{{"pendingID", pendingID}, {"deviceID", deviceID}, {"status", "pending"}});
}

Json Backend::devicePendingCheck(Caller &c, const Json &r) {
    const std::string pendingID = requireText(r, "pendingID");
    auto rows = db_.query("SELECT device_id, user_id, status, network_id FROM pending WHERE pending_id = ?", {pendingID});
    if (rows.empty()) throw Refusal("pending request not found");
    const auto &row = rows.front();
    if (Database::text(row, 1).value_or("") != c.binding.userID || Database::text(row, 0).value_or("") != c.binding.deviceID)
        throw Refusal("pending request not found");
    const std::string deviceID = Database::text(row, 0).value_or("");
    if (Database::text(row, 2).value_or("") != "processed")
        return Json{{"pendingID", pendingID}, {"deviceID", deviceID}, {"status", "pending"}};
    const auto net = network(Database::text(row, 3).value_or(""));
    auto m = net ? member(net->networkID, deviceID) : std::nullopt;
    if (!net || !m) return Json{{"pendingID", pendingID}, {"deviceID", deviceID}, {"status", "removed"}};
    return viaRecord<PendingResponse>(Json{{"pendingID", pendingID}, {"status", "processed"}, {"wgConfig", serverWgConfig(*net, *m)},
                {"networkID", net->networkID}, {"networkMask", net->mask}, {"deviceID", deviceID}, {"cert", m->cert}});
}

Json Backend::addDevice(Caller &c, const Json &r) {
    const std::string networkID = requireText(r, "networkID");
    const std::string code = requireText(r, "codeToAdd");
    Member adder = requireCallerMember(c, networkID);
    std::string hub;
    if (isAdmin(adder)) {
        hub = defaultHub(networkID);
    } else {
        const auto hubs = administeredHubs(adder);
        if (hubs.empty()) throw Refusal("only network admins and hub admins may add devices");
        hub = hubs.front();
    }
    auto rows = db_.query(
        "SELECT pending_id, device_id, user_id, wg_pub, ed_pub, device_json FROM pending WHERE code_hash = ? AND status = 'pending'",
        {hashText(code)});
    if (rows.empty()) throw Refusal("no pending request for this code");
    const auto &row = rows.front();
    const Json device = parseStored(Database::text(row, 5));
    std::optional<std::string> nickname;
    if (const std::string n = textOf(r, "nickname"); !n.empty()) nickname = n;
    else if (const std::string d = deviceNameOf(device); !d.empty()) nickname = d;
    const auto net = network(networkID);
    Member m = addMember(*net, Database::text(row, 1).value_or(""), Database::text(row, 2).value_or(""),
                         {Database::text(row, 3).value_or(""), Database::text(row, 4).value_or("")}, nickname,
                         device.is_object() && device.contains("deviceInfo") ? device["deviceInfo"] : Json(nullptr), hub);
    db_.exec("UPDATE pending SET status = 'processed', network_id = ? WHERE pending_id = ?",
             {networkID, Database::text(row, 0).value_or("")});
    return setupResponse(*net, m, "device added");
}

Json Backend::deviceRemove(Caller &c, const Json &r) {
    const std::string networkID = requireText(r, "networkID");
    const std::string deviceID = requireText(r, "deviceID");
    Member caller = requireCallerMember(c, networkID);
    if (deviceID != caller.deviceID && !isAdmin(caller)) throw Refusal("only network admins may remove other devices");
    auto target = member(networkID, deviceID);
    if (!target) throw Refusal("device not found in the network");
    if (isOwner(*target)) throw Refusal("the owner's device cannot be removed");
    db_.exec("DELETE FROM hub_members WHERE network_id = ? AND device_id = ?", {networkID, deviceID});
    db_.exec("DELETE FROM members WHERE network_id = ? AND device_id = ?", {networkID, deviceID});
    db_.exec("DELETE FROM quellan_links WHERE network_id = ? AND device_id = ?", {networkID, deviceID});
    detachExitUsers(networkID, deviceID);
    if (target->vmID) db_.exec("UPDATE vpn_servers SET status = 'removed' WHERE vm_id = ?", {*target->vmID});
    db_.exec("INSERT OR REPLACE INTO removed_members(network_id, device_id, removed_at) VALUES(?, ?, ?)", {networkID, deviceID, nowMs()});
    return Json{{"removed", true}, {"deviceID", deviceID}, {"networkID", networkID}};
}

Json Backend::editDevice(Caller &c, const Json &r) {
    const std::string networkID = requireText(r, "networkID");
    const std::string deviceID = requireText(r, "deviceID");
    Member caller = requireCallerMember(c, networkID);
    if (!isAdmin(caller)) throw Refusal("only network admins may edit devices");
    auto target = member(networkID, deviceID);
    if (!target) throw Refusal("device not found in the network");
    const auto net = network(networkID);
    std::set<std::string> hubs;
    for (const auto &row : db_.query("SELECT group_id FROM hubs WHERE network_id = ?", {networkID})) hubs.insert(Database::text(row, 0).value_or(""));
    if (auto name = r.find("deviceName"); name != r.end() && name->is_string() && !name->get<std::string>().empty())
        db_.exec("UPDATE members SET nickname = ? WHERE network_id = ? AND device_id = ?", {name->get<std::string>(), networkID, deviceID});
    if (auto groups = r.find("groupIDs"); groups != r.end() && groups->is_object()) {
        for (const auto &[gid, value] : groups->items())
            if (!hubs.count(gid) || !value.is_boolean()) throw Refusal("unknown hub " + gid);
        Json adminOf = r.contains("groupAdminIDs") && r["groupAdminIDs"].is_object() ? r["groupAdminIDs"] : Json::object();
        db_.exec("DELETE FROM hub_members WHERE network_id = ? AND device_id = ?", {networkID, deviceID});
        for (const auto &[gid, value] : groups->items()) {
            auto a = adminOf.find(gid);
            const bool hubAdmin = a != adminOf.end() && (a->is_boolean() ? a->get<bool>() : !a->is_null());
            const std::int64_t seq = Database::integer(db_.query("SELECT COALESCE(MAX(seq), 0) + 1 FROM hub_members").front(), 0, 1);
            db_.exec("INSERT INTO hub_members(group_id, network_id, device_id, visible, is_admin, seq) VALUES(?, ?, ?, ?, ?, ?)",
                     {gid, networkID, deviceID, std::int64_t(value.get<bool>() ? 1 : 0), std::int64_t(hubAdmin ? 1 : 0), seq});
        }
    }
    if (auto admin = r.find("shouldBeAdmin"); admin != r.end() && admin->is_boolean() && !isOwner(*target))
        db_.exec("UPDATE members SET is_admin = ? WHERE network_id = ? AND device_id = ?",
                 {std::int64_t(admin->get<bool>() ? 1 : 0), networkID, deviceID});
    issueCertificate(*net, *member(networkID, deviceID));
    return Json{{"edited", true}, {"deviceID", deviceID}};
}

Json Backend::createGroup(Caller &c, const Json &r) {
    const std::string networkID = requireText(r, "networkID");
    const std::string name = requireText(r, "groupName");
    Member caller = requireCallerMember(c, networkID);
    if (!isAdmin(caller)) throw Refusal("only network admins may create hubs");
    const std::int64_t now = nowMs();
    const std::string gid = newId("hub_");
    const std::int64_t seq = Database::integer(db_.query("SELECT COALESCE(MAX(seq), 0) + 1 FROM hubs").front(), 0, 1);
    db_.exec("INSERT INTO hubs(group_id, network_id, name, is_default, created_at, updated_at, seq) VALUES(?, ?, ?, 0, ?, ?, ?)",
             {gid, networkID, name, now, now, seq});
    Json admins = r.contains("admins") && r["admins"].is_object() ? r["admins"] : Json::object();
    if (auto devices = r.find("devices"); devices != r.end() && devices->is_object()) {
        for (const auto &[did, value] : devices->items()) {
            (void)value;
            if (!member(networkID, did)) continue;
            auto a = admins.find(did);
            const bool hubAdmin = a != admins.end() && a->is_boolean() && a->get<bool>();
            const std::int64_t hs = Database::integer(db_.query("SELECT COALESCE(MAX(seq), 0) + 1 FROM hub_members").front(), 0, 1);
            db_.exec("INSERT OR IGNORE INTO hub_members(group_id, network_id, device_id, visible, is_admin, seq) VALUES(?, ?, ?, 1, ?, ?)",
                     {gid, networkID, did, std::int64_t(hubAdmin ? 1 : 0), hs});
        }
    }
    return Json{{"groupID", gid}, {"networkID", networkID}, {"groupName", name}};
}

Json Backend::removeGroup(Caller &c, const Json &r) {
    const std::string networkID = requireText(r, "networkID");
    const std::string gid = requireText(r, "groupID");
    Member caller = requireCallerMember(c, networkID);
    if (!isAdmin(caller)) throw Refusal("only network admins may remove hubs");
    auto rows = db_.query("SELECT is_default FROM hubs WHERE group_id = ? AND network_id = ?", {gid, networkID});
    if (rows.empty()) throw Refusal("hub not found");
    if (Database::integer(rows.front(), 0) != 0) throw Refusal("the default hub cannot be removed");
    if (!db_.query("SELECT 1 FROM hub_members WHERE group_id = ?", {gid}).empty()) throw Refusal("the hub still has devices");
    db_.exec("DELETE FROM hubs WHERE group_id = ?", {gid});
    return Json{{"removed", true}, {"groupID", gid}};
}

Json Backend::useExitNode(Caller &c, const Json &r) {
    const std::string networkID = requireText(r, "networkID");
    const std::string deviceID = requireText(r, "deviceID");
    const std::string exitID = requireText(r, "exitNodeDeviceID");
    Member caller = requireCallerMember(c, networkID);
    const bool admin = isAdmin(caller);
    if (deviceID != caller.deviceID && !admin) throw Refusal("only network admins may choose another device's exit node");
    auto user = member(networkID, deviceID);
    auto exit = member(networkID, exitID);
    if (!user || !exit) throw Refusal("device not found in the network");
    if (deviceID == exitID) throw Refusal("a device cannot be its own exit node");
    if (!exit->broadcasted && !(admin && exit->exitCapable)) throw Refusal("the device is not offered as an exit node");
    db_.exec("UPDATE members SET uses_exit = ? WHERE network_id = ? AND device_id = ?", {exitID, networkID, deviceID});
    return Json{{"status", "success"}, {"deviceID", deviceID}, {"exitNodeDeviceID", exitID}};
}

Json Backend::removeExitNode(Caller &c, const Json &r) {
    const std::string networkID = requireText(r, "networkID");
    const std::string deviceID = requireText(r, "deviceID");
    const std::string exitID = requireText(r, "exitNodeDeviceID");
    Member caller = requireCallerMember(c, networkID);
    if (deviceID != caller.deviceID && !isAdmin(caller)) throw Refusal("only network admins may change another device's exit node");
    if (!member(networkID, deviceID)) throw Refusal("device not found in the network");
    const int changed = db_.exec("UPDATE members SET uses_exit = NULL WHERE network_id = ? AND device_id = ? AND uses_exit = ?",
                                 {networkID, deviceID, exitID});
    return Json{{"status", "success"}, {"removed", changed > 0}};
}

Json Backend::broadcastExitNode(Caller &c, const Json &r, bool on) {
    const std::string networkID = requireText(r, "networkID");
    const std::string exitID = requireText(r, "exitNodeDeviceID");
    Member caller = requireCallerMember(c, networkID);
    if (exitID != caller.deviceID && !isAdmin(caller)) throw Refusal("only network admins may offer another device as exit node");
    auto exit = member(networkID, exitID);
    if (!exit) throw Refusal("device not found in the network");
    db_.exec("UPDATE members SET broadcasted = ? WHERE network_id = ? AND device_id = ?", {std::int64_t(on ? 1 : 0), networkID, exitID});
    if (!on && !exit->exitCapable) detachExitUsers(networkID, exitID);
    return Json{{"status", "success"}, {"exitNodeDeviceID", exitID}, {"broadcastedAsExitNode", on}};
}

Json Backend::devicePublicIp(Caller &c, const std::string &sourceIp) {
    for (const auto &row : db_.query("SELECT network_id, uses_exit FROM members WHERE device_id = ? AND user_id = ? AND wg_pub = ? "
                                     "AND uses_exit IS NOT NULL",
                                     {c.binding.deviceID, c.binding.userID, c.binding.keys.wgPubKey})) {
        const auto net = network(Database::text(row, 0).value_or(""));
        auto exit = net ? member(net->networkID, Database::text(row, 1).value_or("")) : std::nullopt;
        if (!exit) continue;
        Json record = exitNodeRecord(*net, *exit);
        if (record.is_object() && record["isInUse"].get<bool>() && record["publicIp"].is_string())
            return Json{{"publicIp", record["publicIp"]}};
    }
    return Json{{"publicIp", sourceIp}};
}

Json Backend::allRegions() {
    Json out = Json::object();
    for (const auto &r : kRegions)
        out[r.regionName] = viaRecord<CountryRegionModel>(
            Json{{"country", r.country}, {"city", r.city}, {"isoCode", r.isoCode}, {"regionName", r.regionName}});
    return out;
}

Json Backend::startVpnServer(Caller &c, const Json &r) {
    const std::string networkID = requireText(r, "networkID");
    const std::string regionName = requireText(r, "region");
    Member caller = requireCallerMember(c, networkID);
    if (!isAdmin(caller)) throw Refusal("only network admins may start a VPN server");
    const Region *region = findRegion(regionName);
    if (!region) throw Refusal("unknown region");
    auto certIt = r.find("cert");
    if (certIt == r.end() || !certIt->is_object()) throw Refusal("missing \"cert\"");
    const Opened cert = openEnvelope(keys_, c.binding.keys, *certIt);
    if (cert.error != OpenError::None) throw Refusal("the server certificate cannot be opened");
    if (textOf(cert.data, "networkID") != networkID) throw Refusal("the server certificate names another network");
    if (textOf(cert.data, "ownerID") != c.binding.userID) throw Refusal("the server certificate names another owner");
    auto expire = cert.data.find("expireAt");
    if (expire == cert.data.end() || !expire->is_number_integer()) throw Refusal("the server certificate has no expiry");
    const std::int64_t now = nowMs();
    if (expire->get<std::int64_t>() <= now) throw Refusal("the server certificate has expired");
    if (!db_.query("SELECT 1 FROM vpn_servers WHERE network_id = ? AND status IN ('creating', 'ready')", {networkID}).empty())
        throw Refusal("a VPN server is already running in this network");
    const std::string vmID = newId("vm-");
    const std::string deviceID = newId("vpn-");
    const std::string publicIp = nextSimulatedIp("next_exit_ip", "127.80.");
    db_.exec("INSERT INTO vpn_servers(vm_id, network_id, device_id, region, public_ip, status, created_at, ready_at) "
             "VALUES(?, ?, ?, ?, ?, 'creating', ?, ?)",
             {vmID, networkID, deviceID, regionName, publicIp, now, now + std::max<std::int64_t>(0, options_.vpnDelayMs)});
    db_.exec("UPDATE networks SET vpn_started_at = ? WHERE network_id = ?", {now, networkID});
    if (options_.vpnDelayMs <= 0) materializeDueServers(now);
    return viaRecord<VirtualMachine>(Json{{"command", "create"}, {"country", region->country}, {"createdAt", std::to_string(now)},
                {"deviceID", deviceID}, {"networkID", networkID}, {"publicIP", publicIp}, {"region", regionName},
                {"status", "creating"}, {"updatedAt", std::to_string(now)}, {"vmID", vmID}, {"zone", regionName + "-a"}});
}

Json Backend::listCertificates(Caller &c, const Json &r) {
    const std::string networkID = requireText(r, "networkID");
    requireCallerMember(c, networkID);
    Json certs = Json::object();
    for (const auto &row : db_.query("SELECT certificate_id, body FROM certificates WHERE network_id = ? ORDER BY created_at, certificate_id",
                                     {networkID}))
        certs[Database::text(row, 0).value_or("")] = parseStored(Database::text(row, 1));
    return Json{{"certificates", certs}};
}

Json Backend::saveCertificate(Caller &c, const Json &r) {
    const auto cert = ZarvoCertificate::fromJson(r);
    if (!cert) throw Refusal("not a certificate");
    Member caller = requireCallerMember(c, cert->networkID);
    if (!isAdmin(caller)) throw Refusal("only network admins may create Lorvane keys");
    if (cert->ownerID != c.binding.userID) throw Refusal("the certificate names another owner");
    if (cert->numberOfDevices < 1 || cert->numberOfDevices >= 1000) throw Refusal("invalid number of devices");
    const auto expire = cert->expireAtMs();
    if (!expire || *expire <= nowMs()) throw Refusal("the certificate has expired");
    for (const auto &[gid, on] : cert->groupIDs) {
        (void)on;
        if (db_.query("SELECT 1 FROM hubs WHERE group_id = ? AND network_id = ?", {gid, cert->networkID}).empty())
            throw Refusal("unknown hub " + gid);
    }
    if (!db_.query("SELECT 1 FROM certificates WHERE certificate_id = ?", {cert->certificateID}).empty())
        throw Refusal("a certificate with this ID exists");
    db_.exec("INSERT INTO certificates(certificate_id, network_id, body, created_at) VALUES(?, ?, ?, ?)",
             {cert->certificateID, cert->networkID, cert->toJson().dump(), nowMs()});
    return Json{{"certificateID", cert->certificateID}};
}

Json Backend::deleteCertificate(Caller &c, const Json &r) {
    const std::string id = requireText(r, "certificateID");
    const std::string networkID = requireText(r, "networkID");
    Member caller = requireCallerMember(c, networkID);
    if (!isAdmin(caller)) throw Refusal("only network admins may delete Lorvane keys");
    if (db_.exec("DELETE FROM certificates WHERE certificate_id = ? AND network_id = ?", {id, networkID}) == 0)
        throw Refusal("certificate not found");
    return Json{{"certificateID", id}};
}

Json Backend::userNotifications(Caller &c) {
    Json out = Json::object();
    for (const auto &row : db_.query(
             "SELECT n.notification_id, n.title, n.body, n.data, n.created_at, r.user_id FROM notifications n "
             "LEFT JOIN notification_reads r ON r.notification_id = n.notification_id AND r.user_id = ? "
             "WHERE n.user_id IS NULL OR n.user_id = ? ORDER BY n.created_at, n.notification_id",
             {c.binding.userID, c.binding.userID})) {
        out[Database::text(row, 0).value_or("")] =
            Json{{"title", Database::text(row, 1).value_or("")},
                 {"body", Database::text(row, 2) ? Json(*Database::text(row, 2)) : Json(nullptr)},
                 {"data", parseStored(Database::text(row, 3))},
                 {"createdAt", Database::integer(row, 4)},
                 {"status", std::holds_alternative<std::nullptr_t>(row[5]) ? "unread" : "read"}};
    }
    return Json{{"notifications", out}};
}

Json Backend::markNotificationsRead(Caller &c) {
    const int n = db_.exec(
        "INSERT OR IGNORE INTO notification_reads(notification_id, user_id) "
        "SELECT notification_id, ? FROM notifications WHERE user_id IS NULL OR user_id = ?",
        {c.binding.userID, c.binding.userID});
    return Json{{"markedAsRead", n}};
}

Json Backend::warnings() {
    Json out = Json::object();
    for (const auto &row : db_.query("SELECT warning_id, body FROM warnings ORDER BY seq"))
        out[Database::text(row, 0).value_or("")] = parseStored(Database::text(row, 1));
    return Json{{"warnings", out}};
}

Json Backend::faqConversations(const Json &r) {
    auto rows = db_.query("SELECT key, value FROM settings WHERE key IN ('faq', 'faq_set_at')");
    Json config = Json{{"faqConversations", {{"items", Json::object()}}}};
    std::int64_t setAt = 0;
    for (const auto &row : rows) {
        if (Database::text(row, 0) == "faq") config = parseStored(Database::text(row, 1));
        else setAt = std::stoll(Database::text(row, 1).value_or("0"));
    }
    // "since" is seconds since the epoch: nothing newer than that gives an empty answer.
    if (auto since = r.find("since"); since != r.end() && since->is_number_integer() && setAt > 0 &&
                                      since->get<std::int64_t>() * 1000 >= setAt)
        return Json::object();
    return config;
}

Json Backend::quellanValidate(Caller &c, const Json &r) {
    (void)c;
    const std::string code = textOf(r, "code");
    auto rows = db_.query("SELECT network_id, group_id, max_devices, redeemed, expires_at FROM quellan_passes WHERE code = ?", {code});
    if (code.empty() || rows.empty()) return Json{{"error", "invalid_code"}};
    const auto &row = rows.front();
    if (Database::integer(row, 4) <= nowMs()) return Json{{"error", "expired"}};
    const std::int64_t max = Database::integer(row, 2);
    const std::int64_t remaining = std::max<std::int64_t>(0, max - Database::integer(row, 3));
    if (remaining == 0) return Json{{"error", "fully_redeemed"}};
    const auto net = network(Database::text(row, 0).value_or(""));
    if (!net) return Json{{"error", "invalid_code"}};
    Json hubDevices = Json::object();
    for (const auto &hr : db_.query("SELECT device_id FROM hub_members WHERE group_id = ? ORDER BY seq", {Database::text(row, 1).value_or("")}))
        if (auto s = member(net->networkID, Database::text(hr, 0).value_or("")))
            hubDevices[s->deviceID] = Json{{"deviceName", s->nickname ? Json(*s->nickname) : Json(nullptr)}};
    return Json{{"remaining", remaining}, {"maxDevices", max}, {"hubDevices", hubDevices}, {"adminNetworkName", net->name}};
}

Json Backend::quellanRedeem(Caller &c, const Json &r) {
    const std::string code = textOf(r, "code");
    const std::string networkID = requireText(r, "networkID");
    Member caller = requireCallerMember(c, networkID);
    auto rows = db_.query("SELECT network_id, group_id, max_devices, redeemed, expires_at FROM quellan_passes WHERE code = ?", {code});
    if (code.empty() || rows.empty()) return Json{{"error", "invalid_code"}};
    const auto &row = rows.front();
    if (Database::integer(row, 4) <= nowMs()) return Json{{"error", "expired"}};
    const std::int64_t remaining = Database::integer(row, 2) - Database::integer(row, 3);
    auto devices = r.find("devices");
    if (devices == r.end() || !devices->is_array() || devices->empty()) return Json{{"error", "redeem_failed"}};
    if (static_cast<std::int64_t>(devices->size()) > remaining) return Json{{"error", "redeem_failed"}};
    const std::string adminNet = Database::text(row, 0).value_or("");
    const std::string hub = Database::text(row, 1).value_or("");
    if (!network(adminNet) || db_.query("SELECT 1 FROM hubs WHERE group_id = ?", {hub}).empty())
        return Json{{"error", "server_setup_failed"}};
    if (adminNet == networkID) return Json{{"error", "redeem_failed"}};
    std::vector<std::string> ids;
    for (const auto &d : *devices) {
        const std::string did = d.is_object() ? textOf(d, "deviceID") : std::string();
        // A network admin may take any device of the network along; others only their own.
        if (did.empty() || !member(networkID, did)) return Json{{"error", "device_setup_failed"}};
        if (did != caller.deviceID && !isAdmin(caller)) return Json{{"error", "device_setup_failed"}};
        ids.push_back(did);
    }
    std::int64_t added = 0;
    for (const auto &did : ids)
        added += db_.exec("INSERT OR IGNORE INTO quellan_links(code, network_id, device_id) VALUES(?, ?, ?)", {code, networkID, did});
    db_.exec("UPDATE quellan_passes SET redeemed = redeemed + ? WHERE code = ?", {added, code});
    return Json{{"redeemed", added}, {"remaining", remaining - added}, {"networkID", networkID}};
}

// ---------------------------------------------------------------- admin interface

Json Backend::state() {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    materializeDueServers(nowMs());
    Json out = Json::object();
    Json users = Json::array();
    for (const auto &row : db_.query("SELECT user_id FROM users ORDER BY created_at, user_id")) {
        Json bindings = Json::array();
        for (const auto &b : db_.query("SELECT device_id, wg_pub, ed_pub, last_ip FROM bindings WHERE user_id = ? ORDER BY updated_at",
                                       {Database::text(row, 0).value_or("")}))
            bindings.push_back(Json{{"deviceID", Database::text(b, 0).value_or("")}, {"wgPubKey", Database::text(b, 1).value_or("")},
                                    {"edPubKey", Database::text(b, 2).value_or("")},
                                    {"lastIp", Database::text(b, 3) ? Json(*Database::text(b, 3)) : Json(nullptr)}});
        users.push_back(Json{{"userID", Database::text(row, 0).value_or("")}, {"devices", bindings}});
    }
    out["users"] = users;
    Json networks = Json::array();
    for (const auto &row : db_.query("SELECT network_id FROM networks ORDER BY created_at, network_id")) {
        const auto net = network(Database::text(row, 0).value_or(""));
        networks.push_back(Json{{"networkID", net->networkID}, {"name", net->name}, {"networkMask", net->mask},
                                {"ownerID", net->ownerUserID}, {"ownerDeviceID", net->ownerDeviceID}, {"isDemo", net->isDemo},
                                {"vpnStartedAt", net->vpnStartedAt ? Json(*net->vpnStartedAt) : Json(nullptr)},
                                {"groups", groupsJson(*net)}});
    }
    out["networks"] = networks;
    Json pending = Json::array();
    for (const auto &row : db_.query("SELECT pending_id, code_hash, device_id, user_id, status, network_id FROM pending ORDER BY created_at"))
        pending.push_back(Json{{"pendingID", Database::text(row, 0).value_or("")}, {"codeHash", Database::text(row, 1).value_or("")},
                               {"deviceID", Database::text(row, 2).value_or("")}, {"userID", Database::text(row, 3).value_or("")},
                               {"status", Database::text(row, 4).value_or("")},
                               {"networkID", Database::text(row, 5) ? Json(*Database::text(row, 5)) : Json(nullptr)}});
    out["pending"] = pending;
    Json servers = Json::array();
    for (const auto &row : db_.query("SELECT vm_id, network_id, device_id, region, public_ip, status, ready_at FROM vpn_servers ORDER BY created_at"))
        servers.push_back(Json{{"vmID", Database::text(row, 0).value_or("")}, {"networkID", Database::text(row, 1).value_or("")},
                               {"deviceID", Database::text(row, 2).value_or("")}, {"region", Database::text(row, 3).value_or("")},
                               {"publicIp", Database::text(row, 4).value_or("")}, {"status", Database::text(row, 5).value_or("")},
                               {"readyAt", Database::integer(row, 6)}});
    out["vpnServers"] = servers;
    Json passes = Json::array();
    for (const auto &row : db_.query("SELECT code, network_id, group_id, max_devices, redeemed, expires_at FROM quellan_passes ORDER BY created_at"))
        passes.push_back(Json{{"code", Database::text(row, 0).value_or("")}, {"networkID", Database::text(row, 1).value_or("")},
                              {"groupID", Database::text(row, 2).value_or("")}, {"maxDevices", Database::integer(row, 3)},
                              {"redeemed", Database::integer(row, 4)}, {"expiresAt", Database::integer(row, 5)}});
    out["quellanPasses"] = passes;
    tx.commit();
    return out;
}

// The hub an admin request names ("groupID"), or the network's default hub when it names none.
std::string Backend::requestedHub(const Network &net, const Json &request) {
    std::string hub = textOf(request, "groupID");
    if (hub.empty()) return defaultHub(net.networkID);
    if (db_.query("SELECT 1 FROM hubs WHERE group_id = ? AND network_id = ?", {hub, net.networkID}).empty())
        throw std::invalid_argument("hub not found");
    return hub;
}

Json Backend::addSimulatedDevice(const Json &request) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    const auto net = network(textOf(request, "networkID"));
    if (!net) throw std::invalid_argument("network not found");
    const std::string hub = requestedHub(*net, request);
    const auto keys = generateUserCurveKeys();
    if (!keys) throw std::runtime_error("cannot make keys");
    std::string nickname = textOf(request, "nickname");
    if (nickname.empty()) nickname = "Simulated device";
    std::string deviceID = textOf(request, "deviceID");
    if (deviceID.empty()) deviceID = newId("sim-");
    Json info = {{"name", textOf(request, "name").empty() ? nickname : textOf(request, "name")},
                 {"model", textOf(request, "model").empty() ? std::string("simulated") : textOf(request, "model")}};
    Member m = addMember(*net, deviceID, "simulated-" + net->ownerUserID, {keys->wgPubKey, keys->edPubKey}, nickname, info, hub);
    const bool exitNode = request.value("exitNode", false);
    const bool broadcast = request.value("broadcast", exitNode);
    const std::string simIp = nextSimulatedIp("next_sim_ip", "127.60.");
    db_.exec("UPDATE members SET simulated = 1, sim_ip = ?, exit_capable = ?, exit_public_ip = ?, broadcasted = ? "
             "WHERE network_id = ? AND device_id = ?",
             {simIp, std::int64_t(exitNode ? 1 : 0), exitNode ? SqlValue(nextSimulatedIp("next_exit_ip", "127.80.")) : SqlValue(nullptr),
              std::int64_t(broadcast ? 1 : 0), net->networkID, deviceID});
    Json out = deviceJson(*net, *member(net->networkID, deviceID));
    tx.commit();
    return out;
}

Json Backend::createQuellanPass(const Json &request) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    const auto net = network(textOf(request, "networkID"));
    if (!net) throw std::invalid_argument("network not found");
    const std::string hub = requestedHub(*net, request);
    std::string code = textOf(request, "code");
    if (code.empty()) code = "bp_" + generateRandomCode(16);
    const std::int64_t maxDevices = request.value("maxDevices", 3);
    const std::int64_t expiresAt = request.value("expiresAt", nowMs() + 7LL * 24 * 3600 * 1000);
    const std::int64_t redeemed = request.value("redeemed", 0);
    db_.exec("INSERT INTO quellan_passes(code, network_id, group_id, max_devices, redeemed, expires_at, created_at) VALUES(?, ?, ?, ?, ?, ?, ?)",
             {code, net->networkID, hub, maxDevices, redeemed, expiresAt, nowMs()});
    tx.commit();
    return Json{{"code", code}, {"networkID", net->networkID}, {"groupID", hub}};
}

Json Backend::publishWarning(const Json &request) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    const std::int64_t now = nowMs();
    std::string id = textOf(request, "warningID");
    if (id.empty()) id = newId("warn_");
    if (textOf(request, "message").empty()) throw std::invalid_argument("missing \"message\"");
    Json w = {{"message", textOf(request, "message")},
              {"block", request.value("block", false)},
              {"expiresAt", request.value("expiresAt", now + 3600 * 1000)},
              {"startsAt", request.value("startsAt", now - 1000)},
              {"createdAt", request.value("createdAt", now)},
              {"updatedAt", request.value("updatedAt", now)}};
    const std::int64_t seq = Database::integer(db_.query("SELECT COALESCE(MAX(seq), 0) + 1 FROM warnings").front(), 0, 1);
    db_.exec("INSERT INTO warnings(warning_id, body, seq) VALUES(?, ?, ?) ON CONFLICT(warning_id) DO UPDATE SET body = excluded.body",
             {id, w.dump(), seq});
    tx.commit();
    return Json{{"warningID", id}};
}

void Backend::clearWarnings() {
    std::lock_guard lock(mutex_);
    db_.exec("DELETE FROM warnings");
}

Json Backend::publishNotification(const Json &request) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    if (textOf(request, "title").empty()) throw std::invalid_argument("missing \"title\"");
    const std::string id = textOf(request, "notificationID").empty() ? newId("ntf_") : textOf(request, "notificationID");
    const std::string user = textOf(request, "userID");
    db_.exec("INSERT INTO notifications(notification_id, user_id, title, body, data, created_at) VALUES(?, ?, ?, ?, ?, ?)",
             {id, user.empty() ? SqlValue(nullptr) : SqlValue(user), textOf(request, "title"), textOf(request, "body"),
              request.contains("data") && request["data"].is_object() ? SqlValue(request["data"].dump()) : SqlValue(nullptr),
              request.value("createdAt", nowMs())});
    tx.commit();
    return Json{{"notificationID", id}};
}

void Backend::clearNotifications() {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    db_.exec("DELETE FROM notification_reads");
    db_.exec("DELETE FROM notifications");
    tx.commit();
}

void Backend::setFaq(const Json &configuration) {
    std::lock_guard lock(mutex_);
    if (!configuration.is_object()) throw std::invalid_argument("the FAQ configuration must be an object");
    Transaction tx(db_);
    db_.exec("INSERT INTO settings(key, value) VALUES('faq', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value", {configuration.dump()});
    db_.exec("INSERT INTO settings(key, value) VALUES('faq_set_at', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
             {std::to_string(nowMs())});
    tx.commit();
}

Json Backend::fastForwardVpn(const Json &request) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    const std::string networkID = textOf(request, "networkID");
    const int n = networkID.empty()
                      ? db_.exec("UPDATE vpn_servers SET ready_at = 0 WHERE status = 'creating'")
                      : db_.exec("UPDATE vpn_servers SET ready_at = 0 WHERE status = 'creating' AND network_id = ?", {networkID});
    materializeDueServers(nowMs());
    tx.commit();
    return Json{{"ready", n}};
}

void Backend::scriptMembership(const std::string &deviceID, int pending, const std::string &outcome) {
    if (outcome != "removed" && outcome != "active" && outcome != "otherDevice")
        throw std::invalid_argument("\"then\" must be removed, active or otherDevice");
    std::lock_guard lock(mutex_);
    membershipScripts_[deviceID] = MembershipScript{std::max(0, pending), outcome};
}

void Backend::clearMembershipScripts() {
    std::lock_guard lock(mutex_);
    membershipScripts_.clear();
}

}  // namespace zarvo::devbackend
