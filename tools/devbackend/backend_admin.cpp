// The admin interface's operations (tests and demos).
#include "backend_internal.h"

#include "core/crypto/keys.h"
#include "core/text/random_codes.h"

#include <arpa/inet.h>

#include <algorithm>
#include <limits>

namespace zarvo::devbackend {

// Returns the text stored under key, or fallback when the key is missing or JSON null. An empty
// string is returned as it is, not replaced by fallback, which is why several callers test the
// result with empty() themselves.
std::string adminText(const Json &r, const char *key, const std::string &fallback) {
    return adminOptionalText(r, key).value_or(fallback);
}

// Missing keys and JSON null both give nullopt, so a request may send null to mean "not given".
// Any other non-string value, such as a number, throws invalid_argument with the key's name in the
// message.
std::optional<std::string> adminOptionalText(const Json &r, const char *key) {
    const auto it = r.find(key);
    if (it == r.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw std::invalid_argument(std::string("\"") + key + "\" must be a text");
    return it->get<std::string>();
}

// min and max are inclusive. A missing or null key gives fallback without any range check. A
// fraction such as 2.5 fails is_number_integer, so it is refused rather than rounded. For example,
// "count": 0 with min 1 throws "must be a whole number from 1 to …".
std::int64_t adminInteger(const Json &r, const char *key, std::int64_t fallback, std::int64_t min, std::int64_t max) {
    const auto it = r.find(key);
    if (it == r.end() || it->is_null()) return fallback;
    if (!it->is_number_integer() || it->get<std::int64_t>() < min || it->get<std::int64_t>() > max)
        throw std::invalid_argument(std::string("\"") + key + "\" must be a whole number from " + std::to_string(min) + " to " +
                                    std::to_string(max));
    return it->get<std::int64_t>();
}

// Only a real JSON boolean is accepted: 1, 0 and "true" all throw, while missing or null gives
// fallback.
bool adminFlag(const Json &r, const char *key, bool fallback) {
    const auto it = r.find(key);
    if (it == r.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) throw std::invalid_argument(std::string("\"") + key + "\" must be true or false");
    return it->get<bool>();
}

bool isIpv4(const std::string &text) {
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// Builds a snapshot of every table the admin interface shows, plus the in-memory scripted answers,
// all under the mutex and inside one transaction. materializeDueServers runs first with the
// current time, so any change it makes is part of what is read. The transaction commits only after
// all reads, so that change is kept. Text columns that are NULL come out as "", except lastIp,
// vpnStartedAt and the pending networkID, which come out as JSON null.
Json Backend::state() {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    materializeDueServers(nowMs());
    Json out = Json::object();
    Json users = Json::array();
    // Ordering by created_at and then user_id keeps the output order stable when two rows have the
    // same timestamp.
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
        // network() loads the whole network record, which groupsJson needs to list its hubs.
        const auto net = network(Database::text(row, 0).value_or(""));
        networks.push_back(Json{{"networkID", net->networkID}, {"name", net->name}, {"networkMask", net->mask},
                                {"ownerID", net->ownerUserID}, {"ownerDeviceID", net->ownerDeviceID}, {"isDemo", net->isDemo},
                                {"vpnStartedAt", net->vpnStartedAt ? Json(*net->vpnStartedAt) : Json(nullptr)},
                                {"groups", groupsJson(*net)}});
    }
    out["networks"] = networks;
    Json pending = Json::array();
    // network_id stays NULL until addDevice processes the request, so unprocessed entries show
    // networkID null.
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
    Json answers = Json::array();
    // Each scripted answer holds either an answer or an error (scriptAnswer enforces this), so an
    // empty error is shown as null.
    for (const auto &a : scriptedAnswers_)
        answers.push_back(Json{{"function", a.function}, {"remaining", a.remaining}, {"error", a.error.empty() ? Json(nullptr) : Json(a.error)}});
    out["answers"] = answers;
    tx.commit();
    return out;
}

// The hub an admin request names ("groupID"), or the network's default hub when it names none.
std::string Backend::requestedHub(const Network &net, const Json &request) {
    // An empty "groupID" is treated the same as a missing one.
    std::string hub = adminText(request, "groupID");
    if (hub.empty()) return defaultHub(net.networkID);
    // The hub must belong to this network. A group ID from another network is refused even though
    // it exists.
    if (db_.query("SELECT 1 FROM hubs WHERE group_id = ? AND network_id = ?", {hub, net.networkID}).empty())
        throw std::invalid_argument("hub not found");
    return hub;
}

// Every check runs inside the transaction before addSimulatedMember. A throw skips tx.commit(), so
// a refused request leaves no member behind.
Json Backend::addSimulatedDevice(const Json &request) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    const auto net = network(adminText(request, "networkID"));
    if (!net) throw std::invalid_argument("network not found");
    SimulatedDevice d;
    d.hub = requestedHub(*net, request);
    d.nickname = adminText(request, "nickname", "Simulated device");
    // The newId("sim-") argument is evaluated even when the request gives its own deviceID.
    d.deviceID = adminText(request, "deviceID", newId("sim-"));
    if (d.deviceID.size() > 256) throw std::invalid_argument("\"deviceID\" is too long");
    if (member(net->networkID, d.deviceID)) throw std::invalid_argument("the device is already a member of the network");
    // The simulated user ID is the prefix plus the owner's user ID. addDevice uses the same prefix
    // to tell simulated members apart.
    d.userID = kSimulatedUserPrefix + net->ownerUserID;
    // The device name defaults to the nickname, which itself defaults to "Simulated device".
    d.deviceInfo = {{"name", adminText(request, "name", d.nickname)}, {"model", adminText(request, "model", "simulated")}};
    d.exitNode = adminFlag(request, "exitNode", false);
    // broadcast defaults to the exitNode value, so {"exitNode": true} alone gives an exit node
    // that also broadcasts.
    d.broadcast = adminFlag(request, "broadcast", d.exitNode);
    // The key must decode from base64 to 32 bytes and must not already be a member's key in this
    // network. Other networks may use the same key.
    if (auto key = adminOptionalText(request, "wgPubKey")) {
        if (!key32FromBase64(*key)) throw std::invalid_argument("\"wgPubKey\" is not a base64 32-byte public key");
        if (!db_.query("SELECT 1 FROM members WHERE network_id = ? AND wg_pub = ?", {net->networkID, *key}).empty())
            throw std::invalid_argument("\"wgPubKey\" is already a member's key in this network");
        d.wgPubKey = key;
    }
    if (auto endpoint = adminOptionalText(request, "endpoint")) {
        const auto colon = endpoint->rfind(':');
        const std::string host = colon == std::string::npos ? *endpoint : endpoint->substr(0, colon);
        const std::string port = colon == std::string::npos ? std::string() : endpoint->substr(colon + 1);
        // The limit of five digits is checked before std::stoi, so a long digit string such as
        // "99999999999" is refused with this message instead of making stoi throw out_of_range.
        // Values such as "0" or "70000" still pass the digit test but fail the 1..65535 range.
        if (!isIpv4(host) || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(port) < 1 || std::stoi(port) > 65535)
            throw std::invalid_argument("\"endpoint\" must be IPv4 \"host:port\" with a port 1..65535");
        d.endpointIp = host;
        d.endpointPort = std::stoi(port);
    }
    // Only runs when "ipDevice" is given. Otherwise d.host keeps its default.
    if (auto address = adminOptionalText(request, "ipDevice")) d.host = freeHostOf(*net, *address);
    if (auto publicIp = adminOptionalText(request, "publicIp")) {
        // exitNode has already been read, so "publicIp" is refused unless the same request sets
        // "exitNode": true.
        if (!d.exitNode) throw std::invalid_argument("\"publicIp\" is for exit nodes (\"exitNode\": true)");
        if (!isIpv4(*publicIp)) throw std::invalid_argument("\"publicIp\" must be an IPv4 address");
        d.publicIp = publicIp;
    }
    const Member m = addSimulatedMember(*net, d);
    // The response is built before commit, so a throw from deviceJson also discards the new
    // member.
    Json out = deviceJson(*net, m);
    tx.commit();
    return out;
}

// The code is checked before the transaction opens. Any text of 1 to 256 characters is accepted.
Json Backend::simulatePendingRequest(const Json &request) {
    std::lock_guard lock(mutex_);
    const std::string code = adminText(request, "code");
    if (code.empty() || code.size() > 256) throw std::invalid_argument("\"code\" must be a text of 1 to 256 characters");
    const std::string name = adminText(request, "name", "Simulated device");
    Transaction tx(db_);
    // As "devicePending" stores it: only the hash of the code ever reaches the backend.
    const std::string codeHash = hashText(code);
    // Uses the same uniqueness rule on code_hash as devicePending, so a simulated request and a
    // real one cannot share a code.
    if (!db_.query("SELECT 1 FROM pending WHERE code_hash = ?", {codeHash}).empty())
        throw std::invalid_argument("the code is already registered");
    // Fresh keys are made for each request, since the simulated device has no binding to take keys
    // from.
    const auto keys = generateUserCurveKeys();
    if (!keys) throw std::runtime_error("cannot make keys");
    const std::string deviceID = newId("sim-");
    const std::string pendingID = newId("pend_");
    // The stored device JSON has the same shape addDevice reads: it uses deviceInfo and takes its
    // nickname fallback from this JSON.
    const Json device = {{"deviceID", deviceID}, {"deviceInfo", {{"name", name}, {"model", "simulated"}}}, {"nickname", nullptr},
                         {"edPubKey", keys->edPubKey}, {"wgPubKey", keys->wgPubKey}};
    db_.exec("INSERT INTO pending(pending_id, code_hash, device_id, user_id, wg_pub, ed_pub, device_json, status, created_at) "
             "VALUES(?, ?, ?, ?, ?, ?, ?, 'pending', ?)",
             {pendingID, codeHash, deviceID, kSimulatedUserPrefix + randomHex(8), keys->wgPubKey, keys->edPubKey, device.dump(),
              nowMs()});
    tx.commit();
    return Json{{"pendingID", pendingID}, {"deviceID", deviceID}, {"codeHash", codeHash}, {"status", "pending"}};
}

// Validation touches only the request, so it runs before the mutex is taken, and the lock covers
// only the queue.
Json Backend::scriptAnswer(const Json &request) {
    ScriptedAnswer scripted;
    scripted.function = adminText(request, "function");
    if (!functions().count(scripted.function)) throw std::invalid_argument("unknown function \"" + scripted.function + "\"");
    // The range 1 to 1000000 fits in int, so the cast cannot overflow.
    scripted.remaining = static_cast<int>(adminInteger(request, "count", 1, 1, 1000000));
    const bool hasAnswer = request.contains("answer");
    // Exactly one of the two keys must be present. Both or neither throws. A present "answer" that
    // is null still counts as given, and the object check below then refuses it.
    if (hasAnswer == request.contains("error")) throw std::invalid_argument("give either \"answer\" or \"error\"");
    if (hasAnswer) {
        scripted.answer = request["answer"];
        if (!scripted.answer.is_object()) throw std::invalid_argument("\"answer\" must be a JSON object");
    } else {
        scripted.error = adminText(request, "error");
        if (scripted.error.empty()) throw std::invalid_argument("\"error\" must be a non-empty text");
    }
    std::lock_guard lock(mutex_);
    scriptedAnswers_.push_back(scripted);
    // The total covers every queued entry for this function, not just the new one. For example,
    // scripting a count of 2 and then a count of 3 reports 5.
    int queued = 0;
    for (const auto &a : scriptedAnswers_)
        if (a.function == scripted.function) queued += a.remaining;
    return Json{{"function", scripted.function}, {"queued", queued}};
}

// Only the in-memory queue is cleared. The database is not touched.
void Backend::clearScriptedAnswers() {
    std::lock_guard lock(mutex_);
    scriptedAnswers_.clear();
}

// Creates an invitation pass for one hub. When "groupID" is absent, requestedHub picks the
// network's default hub.
Json Backend::createQuellanPass(const Json &request) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    const auto net = network(adminText(request, "networkID"));
    if (!net) throw std::invalid_argument("network not found");
    const std::string hub = requestedHub(*net, request);
    std::string code = adminText(request, "code");
    // An absent or empty code gets "bp_" followed by 16 random characters.
    if (code.empty()) code = "bp_" + generateRandomCode(16);
    const std::int64_t maxDevices = adminInteger(request, "maxDevices", 3, 1, 1000000);
    // The default expiry is 7 × 24 × 3600 × 1000 = 604800000 ms after now.
    const std::int64_t expiresAt = adminInteger(request, "expiresAt", nowMs() + 7LL * 24 * 3600 * 1000, 0, std::numeric_limits<std::int64_t>::max());
    // redeemed is stored as given, without being compared to maxDevices.
    const std::int64_t redeemed = adminInteger(request, "redeemed", 0, 0, 1000000);
    db_.exec("INSERT INTO quellan_passes(code, network_id, group_id, max_devices, redeemed, expires_at, created_at) VALUES(?, ?, ?, ?, ?, ?, ?)",
             {code, net->networkID, hub, maxDevices, redeemed, expiresAt, nowMs()});
    tx.commit();
    return Json{{"code", code}, {"networkID", net->networkID}, {"groupID", hub}};
}

// Publishes a warning or, when the warningID is reused, replaces its body. On conflict only body
// is updated, so the existing seq is kept and the newly computed one is dropped.
Json Backend::publishWarning(const Json &request) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    const std::int64_t now = nowMs();
    std::string id = adminText(request, "warningID");
    if (id.empty()) id = newId("warn_");
    // An empty message is refused the same way as a missing one.
    if (adminText(request, "message").empty()) throw std::invalid_argument("missing \"message\"");
    Json w = {{"message", adminText(request, "message")},
              {"block", adminFlag(request, "block", false)},
              {"expiresAt", adminInteger(request, "expiresAt", now + 3600 * 1000, 0, std::numeric_limits<std::int64_t>::max())},
              {"startsAt", adminInteger(request, "startsAt", now - 1000, 0, std::numeric_limits<std::int64_t>::max())},
              {"createdAt", adminInteger(request, "createdAt", now, 0, std::numeric_limits<std::int64_t>::max())},
              {"updatedAt", adminInteger(request, "updatedAt", now, 0, std::numeric_limits<std::int64_t>::max())}};
    // The next seq is MAX(seq) + 1, or 1 for an empty table. Computing it inside the transaction
    // under the mutex keeps two publishes from getting the same number.
    const std::int64_t seq = Database::integer(db_.query("SELECT COALESCE(MAX(seq), 0) + 1 FROM warnings").front(), 0, 1);
    db_.exec("INSERT INTO warnings(warning_id, body, seq) VALUES(?, ?, ?) ON CONFLICT(warning_id) DO UPDATE SET body = excluded.body",
             {id, w.dump(), seq});
    tx.commit();
    return Json{{"warningID", id}};
}

void Backend::clearWarnings() {
    std::lock_guard lock(mutex_);
    // A single statement, so no explicit transaction is opened.
    db_.exec("DELETE FROM warnings");
}

Json Backend::publishNotification(const Json &request) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    if (adminText(request, "title").empty()) throw std::invalid_argument("missing \"title\"");
    // An empty notificationID is treated as absent and replaced by newId("ntf_").
    const std::string id = adminText(request, "notificationID").empty() ? newId("ntf_") : adminText(request, "notificationID");
    const std::string user = adminText(request, "userID");
    db_.exec("INSERT INTO notifications(notification_id, user_id, title, body, data, created_at) VALUES(?, ?, ?, ?, ?, ?)",
             {id, user.empty() ? SqlValue(nullptr) : SqlValue(user), adminText(request, "title"), adminText(request, "body"),
              request.contains("data") && request["data"].is_object() ? SqlValue(request["data"].dump()) : SqlValue(nullptr),
              adminInteger(request, "createdAt", nowMs(), 0, std::numeric_limits<std::int64_t>::max())});
    tx.commit();
    return Json{{"notificationID", id}};
}

// Both tables are cleared in one transaction, so read marks and notifications are removed
// together.
void Backend::clearNotifications() {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    db_.exec("DELETE FROM notification_reads");
    db_.exec("DELETE FROM notifications");
    tx.commit();
}

void Backend::setFaq(const Json &configuration) {
    std::lock_guard lock(mutex_);
    // The check runs before the transaction, so a non-object leaves both settings untouched.
    if (!configuration.is_object()) throw std::invalid_argument("the FAQ configuration must be an object");
    Transaction tx(db_);
    db_.exec("INSERT INTO settings(key, value) VALUES('faq', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value", {configuration.dump()});
    // The time is stored as the decimal text of the millisecond clock, next to the FAQ it belongs
    // to.
    db_.exec("INSERT INTO settings(key, value) VALUES('faq_set_at', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
             {std::to_string(nowMs())});
    tx.commit();
}

// Setting ready_at to 0 makes every 'creating' server due, either for one network or, when
// networkID is empty, for all networks. materializeDueServers then runs in the same transaction.
// "ready" is the number of rows the update changed.
Json Backend::fastForwardVpn(const Json &request) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    const std::string networkID = adminText(request, "networkID");
    const int n = networkID.empty()
                      ? db_.exec("UPDATE vpn_servers SET ready_at = 0 WHERE status = 'creating'")
                      : db_.exec("UPDATE vpn_servers SET ready_at = 0 WHERE status = 'creating' AND network_id = ?", {networkID});
    materializeDueServers(nowMs());
    tx.commit();
    return Json{{"ready", n}};
}

// The outcome is checked before the lock is taken. A negative pending count is clamped to 0, and a
// new script for the same device replaces the earlier one.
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
