// The admin interface's operations (tests and demos).
#include "backend_internal.h"

#include "core/crypto/keys.h"
#include "core/text/random_codes.h"

#include <algorithm>

namespace zarvo::devbackend {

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
