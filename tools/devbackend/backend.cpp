// The backend's core: its storage schema, the handshake, and calls opened, dispatched to their
// function family and sealed.
#include "backend_internal.h"

#include "core/models/device.h"

#include <algorithm>
#include <chrono>

namespace zarvo::devbackend {

// Wall-clock milliseconds since the Unix epoch, used for the created_at and updated_at columns and
// for VPN readiness times.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {

// Every table uses IF NOT EXISTS, so running the script on an existing database leaves stored data
// alone. Bindings are keyed by (user, device), while members keep their own copy of keys per
// (network, device). A network's mask and a pending request's code_hash must each be unique.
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

// keys_ is built inside a lambda, so an unusable key throws std::runtime_error and the Backend is
// never constructed.
Backend::Backend(Database &db, const CurveKeyModel &keyMaterial, BackendOptions options)
    : db_(db), keyMaterial_(keyMaterial),
      keys_(*[&] {
          auto k = BackendKeys::fromBase64(keyMaterial.privateKey, keyMaterial.privateKey);
          if (!k) throw std::runtime_error("unusable backend keys");
          return k;
      }()),
      options_(std::move(options)) {
    // The schema must exist before anything else runs, because the FAQ check below reads the
    // settings table.
    db_.script(kSchema);
    if (!options_.faqConfiguration.is_null()) {
        // The configured file is only a default: a configuration set through the admin interface wins.
        auto rows = db_.query("SELECT value FROM settings WHERE key = 'faq'");
        // The configured FAQ is stored only when no FAQ row exists yet, so one set earlier through
        // the admin interface stays in place.
        if (rows.empty()) setFaq(options_.faqConfiguration);
    }
}

// ---------------------------------------------------------------- handshake and calls

CallAnswer Backend::handshake(const std::string &token, const Json &envelope, const std::string &sourceIp) {
    const auto parsed = parseHandshakeToken(token);
    if (!parsed) return {Json{{"error", "invalid handshake token"}}, false};
    const DeviceKeys keys{parsed->wgPubKey, parsed->edPubKey};
    // Opens the envelope with the keys carried in the token. A bad signature gets its own message,
    // and every other opening failure gets a generic one.
    const Opened opened = openEnvelope(keys_, keys, envelope);
    if (opened.error == OpenError::BadSignature) return {Json{{"error", "invalid signature"}}, false};
    if (opened.error != OpenError::None) return {Json{{"error", "error while decrypting handshake"}}, false};
    const auto deviceIt = opened.data.find("device");
    if (deviceIt == opened.data.end() || !deviceIt->is_object())
        return {Json{{"error", "handshake carries no device"}}, false};
    // The device is parsed into a record and written back to JSON, so the stored device_json is
    // the record's own form and not the raw request.
    const auto record = Device::fromJson(*deviceIt);
    if (!record) return {Json{{"error", "handshake carries no readable device"}}, false};
    const Json device = record->toJson();
    const std::string deviceID = record->deviceID;
    // Device IDs must be 1 to 256 characters, and user IDs at most 256, the same limit that call()
    // applies.
    if (deviceID.empty() || deviceID.size() > 256) return {Json{{"error", "handshake carries no device ID"}}, false};
    // The keys inside the device record must match the keys in the token. A key missing from the
    // record compares as an empty string.
    if (record->wgPubKey.value_or("") != keys.wgPubKey || record->edPubKey.value_or("") != keys.edPubKey)
        return {Json{{"error", "device keys do not match the handshake token"}}, false};
    if (parsed->userID.size() > 256) return {Json{{"error", "invalid user ID"}}, false};

    // All checks and decryption above run without the lock. Only the writes take the mutex and
    // share one transaction.
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    const std::int64_t now = nowMs();
    // INSERT OR IGNORE keeps the user's first created_at when the same user does another
    // handshake.
    db_.exec("INSERT OR IGNORE INTO users(user_id, created_at) VALUES(?, ?)", {parsed->userID, now});
    // A repeat handshake for the same (user, device) replaces that binding's keys, device JSON,
    // last IP and time, leaving one row.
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
    // Unlike handshake(), the whole call runs under the lock, including decryption and sealing.
    std::lock_guard lock(mutex_);
    if (userID.empty() || userID.size() > 256) return {Json{{"error", "user not found"}}, false};
    // Newest bindings come first. If a user has device A (updated at 200) and B (updated at 100),
    // and B sent the envelope, A is tried, fails, and then B opens it and becomes the caller.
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
    // When no binding opens the envelope, a signature failure is reported before a hash mismatch,
    // and both are reported before the generic decryption error.
    if (!caller) {
        if (badSignature) return {Json{{"error", "invalid signature"}}, false};
        if (badHash) return {Json{{"error", "data hash does not match"}}, false};
        return {Json{{"error", "error while decrypting data for userID"}}, false};
    }

    Json result;
    std::string error;
    try {
        // Every storage change of the call shares this transaction, which is committed only after
        // a result has been produced without throwing.
        Transaction tx(db_);
        const std::int64_t now = nowMs();
        db_.exec("UPDATE bindings SET last_ip = ? WHERE user_id = ? AND device_id = ?",
                 {sourceIp, userID, caller->binding.deviceID});
        // VPN servers whose ready time has passed are materialized before any handler runs, so
        // every function sees them.
        materializeDueServers(now);
        std::optional<ScriptedAnswer> scripted;
        // notFound takes precedence over scripted answers and dispatch, and in that case no
        // scripted answer is used up.
        if (fault.notFound) {
            result = Json{{"found", false}, {"deviceID", caller->binding.deviceID}};
        } else if (scripted = takeScriptedAnswer(function); scripted) {
            // A scripted error uses up one scripted use and is reported as a refusal, so the
            // transaction is not committed.
            if (!scripted->error.empty()) throw Refusal(scripted->error);
            result = scripted->answer;
        } else {
            result = dispatch(function, *caller, request, sourceIp);
        }
        tx.commit();
    } catch (const Refusal &refusal) {
        error = refusal.what();
    } catch (const SqlError &sqlError) {
        error = std::string("storage error: ") + sqlError.what();
    } catch (const std::exception &other) {
        error = std::string("internal error: ") + other.what();
    }
    // Errors are sent as plain {"error": ...} bodies and are never sealed.
    if (!error.empty()) return {Json{{"error", error}}, false};
    // The answer is sealed with the keys of the binding that opened the request. fault.flaw is
    // passed along so the seal can be spoiled on purpose.
    const auto sealed = sealEnvelope(keys_, caller->binding.keys, result, fault.flaw);
    if (!sealed) return {Json{{"error", "cannot seal the answer"}}, false};
    return {Json{{"data", *sealed}}, true};
}

const std::map<std::string, Backend::Handler> &Backend::functions() {
    // Built once, on first use. broadcastAsExitNode and stopBroadcastAsExitNode share one member
    // and differ only in its flag. Some entries ignore the caller or request, and only
    // getDevicePublicIP uses the source IP.
    static const std::map<std::string, Handler> table = {
        {"setupNetwork", [](Backend &b, Caller &c, const Json &r, const std::string &) { return b.setupNetwork(c, r); }},
        {"listNetworkGroups", [](Backend &b, Caller &c, const Json &r, const std::string &) { return b.listNetworkGroups(c, r); }},
        {"v1/network/device-membership/check", [](Backend &b, Caller &c, const Json &r, const std::string &) { return b.membershipCheck(c, r); }},
        {"devicePending", [](Backend &b, Caller &c, const Json &r, const std::string &) { return b.devicePending(c, r); }},
        {"devicePendingCheck", [](Backend &b, Caller &c, const Json &r, const std::string &) { return b.devicePendingCheck(c, r); }},
        {"addDevice", [](Backend &b, Caller &c, const Json &r, const std::string &) { return b.addDevice(c, r); }},
        {"deviceRemove", [](Backend &b, Caller &c, const Json &r, const std::string &) { return b.deviceRemove(c, r); }},
        {"editDevice", [](Backend &b, Caller &c, const Json &r, const std::string &) { return b.editDevice(c, r); }},
        {"createGroupForNetwork", [](Backend &b, Caller &c, const Json &r, const std::string &) { return b.createGroup(c, r); }},
        {"removeGroupFromNetwork", [](Backend &b, Caller &c, const Json &r, const std::string &) { return b.removeGroup(c, r); }},
        {"useExitNode", [](Backend &b, Caller &c, const Json &r, const std::string &) { return b.useExitNode(c, r); }},
        {"removeExitNode", [](Backend &b, Caller &c, const Json &r, const std::string &) { return b.removeExitNode(c, r); }},
        {"broadcastAsExitNode", [](Backend &b, Caller &c, const Json &r, const std::string &) { return b.broadcastExitNode(c, r, true); }},
        {"stopBroadcastAsExitNode", [](Backend &b, Caller &c, const Json &r, const std::string &) { return b.broadcastExitNode(c, r, false); }},
        {"getDevicePublicIP", [](Backend &b, Caller &c, const Json &, const std::string &ip) { return b.devicePublicIp(c, ip); }},
        {"getAllVMRegions", [](Backend &b, Caller &, const Json &, const std::string &) { return b.allRegions(); }},
        {"startZarvoVPNServer", [](Backend &b, Caller &c, const Json &r, const std::string &) { return b.startVpnServer(c, r); }},
        {"listCertificates", [](Backend &b, Caller &c, const Json &r, const std::string &) { return b.listCertificates(c, r); }},
        {"saveCertificate", [](Backend &b, Caller &c, const Json &r, const std::string &) { return b.saveCertificate(c, r); }},
        {"deleteCertificate", [](Backend &b, Caller &c, const Json &r, const std::string &) { return b.deleteCertificate(c, r); }},
        {"getUserNotifications", [](Backend &b, Caller &c, const Json &, const std::string &) { return b.userNotifications(c); }},
        {"markNotificationsAsRead", [](Backend &b, Caller &c, const Json &, const std::string &) { return b.markNotificationsRead(c); }},
        {"getWarnings", [](Backend &b, Caller &, const Json &, const std::string &) { return b.warnings(); }},
        {"listFaqConversations", [](Backend &b, Caller &, const Json &r, const std::string &) { return b.faqConversations(r); }},
        {"v1/quellan/validate", [](Backend &b, Caller &c, const Json &r, const std::string &) { return b.quellanValidate(c, r); }},
        {"v1/quellan/redeem", [](Backend &b, Caller &c, const Json &r, const std::string &) { return b.quellanRedeem(c, r); }},
    };
    return table;
}

std::optional<Backend::ScriptedAnswer> Backend::takeScriptedAnswer(const std::string &function) {
    // Takes the first scripted entry for the function, in the order they were added.
    const auto it = std::find_if(scriptedAnswers_.begin(), scriptedAnswers_.end(),
                                 [&](const ScriptedAnswer &a) { return a.function == function; });
    if (it == scriptedAnswers_.end()) return std::nullopt;
    // The copy is taken before the count is lowered, so the last use still returns the answer.
    // With a count of 2, the first call leaves 1 remaining and the second erases the entry. An
    // entry added with a count of 0 or less is still served once.
    ScriptedAnswer taken = *it;
    if (--it->remaining <= 0) scriptedAnswers_.erase(it);
    return taken;
}

Json Backend::dispatch(const std::string &f, Caller &c, const Json &r, const std::string &sourceIp) {
    const auto it = functions().find(f);
    // An unknown name throws a Refusal, which call() reports as {"error": "unknown function"}.
    if (it == functions().end()) throw Refusal("unknown function");
    return it->second(*this, c, r, sourceIp);
}

}  // namespace zarvo::devbackend
