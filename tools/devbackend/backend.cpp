// The backend's core: its storage schema, the handshake, and calls opened, dispatched to their
// function family and sealed.
#include "backend_internal.h"

#include "core/models/device.h"

#include <chrono>

namespace zarvo::devbackend {

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {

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

}  // namespace zarvo::devbackend
