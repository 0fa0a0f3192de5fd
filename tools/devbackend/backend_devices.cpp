// Functions on devices: pairing requests, adding, removing and editing members.
#include "backend_internal.h"

#include "core/models/pending.h"

#include <set>

namespace zarvo::devbackend {

// Registers a pairing request for the calling device, keyed by the hash of a code the device
// shows. addDevice later finds it by hashing that code.
Json Backend::devicePending(Caller &c, const Json &r) {
    const std::string codeHash = requireText(r, "codeHash");
    // Exactly 64 lowercase hex characters are required. An uppercase hash is refused.
    if (codeHash.size() != 64 || codeHash.find_first_not_of("0123456789abcdef") != std::string::npos)
        throw Refusal("\"codeHash\" is not a SHA-256 hash");
    const std::string deviceID = requireText(r, "deviceID");
    if (deviceID != c.binding.deviceID) throw Refusal("\"deviceID\" is not the calling device");
    if (!db_.query("SELECT 1 FROM pending WHERE code_hash = ?", {codeHash}).empty()) throw Refusal("the code is already registered");
    // When the caller has no binding row, "{}" is stored as device_json. addDevice then finds no
    // deviceInfo or device name in it.
    auto binding = db_.query("SELECT device_json FROM bindings WHERE user_id = ? AND device_id = ?", {c.binding.userID, deviceID});
    const std::string pendingID = newId("pend_");
    db_.exec("INSERT INTO pending(pending_id, code_hash, device_id, user_id, wg_pub, ed_pub, device_json, status, created_at) "
             "VALUES(?, ?, ?, ?, ?, ?, ?, 'pending', ?)",
             {pendingID, codeHash, deviceID, c.binding.userID, c.binding.keys.wgPubKey, c.binding.keys.edPubKey,
              binding.empty() ? std::string("{}") : Database::text(binding.front(), 0).value_or("{}"), nowMs()});
    return viaRecord<PendingResponse>(Json{{"pendingID", pendingID}, {"deviceID", deviceID}, {"status", "pending"}});
}

// Reports the state of the caller's own pairing request.
Json Backend::devicePendingCheck(Caller &c, const Json &r) {
    const std::string pendingID = requireText(r, "pendingID");
    auto rows = db_.query("SELECT device_id, user_id, status, network_id FROM pending WHERE pending_id = ?", {pendingID});
    if (rows.empty()) throw Refusal("pending request not found");
    const auto &row = rows.front();
    // A request owned by another user or device gives the same refusal as a missing one, so this
    // reply does not show whether the ID exists.
    if (Database::text(row, 1).value_or("") != c.binding.userID || Database::text(row, 0).value_or("") != c.binding.deviceID)
        throw Refusal("pending request not found");
    const std::string deviceID = Database::text(row, 0).value_or("");
    // Any status other than "processed" is reported as "pending".
    if (Database::text(row, 2).value_or("") != "processed")
        return Json{{"pendingID", pendingID}, {"deviceID", deviceID}, {"status", "pending"}};
    const auto net = network(Database::text(row, 3).value_or(""));
    auto m = net ? member(net->networkID, deviceID) : std::nullopt;
    // The request was processed, but its network is gone or the device is no longer a member, so
    // the reply is "removed".
    if (!net || !m) return Json{{"pendingID", pendingID}, {"deviceID", deviceID}, {"status", "removed"}};
    return viaRecord<PendingResponse>(Json{{"pendingID", pendingID}, {"status", "processed"}, {"wgConfig", serverWgConfig(*net, *m)},
                {"networkID", net->networkID}, {"networkMask", net->mask}, {"deviceID", deviceID}, {"cert", m->cert}});
}

Json Backend::addDevice(Caller &c, const Json &r) {
    const std::string networkID = requireText(r, "networkID");
    const std::string code = requireText(r, "codeToAdd");
    Member adder = requireCallerMember(c, networkID);
    std::string hub;
    // A network admin adds the device to the default hub. A hub admin adds it to the first hub
    // that administeredHubs returns.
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
    // The request's "nickname" comes first, then the name in the stored device JSON. When both are
    // empty, no nickname is set.
    if (const std::string n = textOf(r, "nickname"); !n.empty()) nickname = n;
    else if (const std::string d = deviceNameOf(device); !d.empty()) nickname = d;
    const auto net = network(networkID);
    Member m = addMember(*net, Database::text(row, 1).value_or(""), Database::text(row, 2).value_or(""),
                         {Database::text(row, 3).value_or(""), Database::text(row, 4).value_or("")}, nickname,
                         device.is_object() && device.contains("deviceInfo") ? device["deviceInfo"] : Json(nullptr), hub);
    // Sets network_id, which devicePendingCheck uses to find the network and build the processed
    // reply.
    db_.exec("UPDATE pending SET status = 'processed', network_id = ? WHERE pending_id = ?",
             {networkID, Database::text(row, 0).value_or("")});
    // A device simulated through the admin interface has no requests to take its address from.
    if (m.userID.rfind(kSimulatedUserPrefix, 0) == 0) {
        markSimulated(m);
        // The member is read again so the response includes what markSimulated changed.
        m = *member(networkID, m.deviceID);
    }
    return setupResponse(*net, m, "device added");
}

// Any member may remove its own device, only network admins may remove other devices, and the
// owner's device can never be removed.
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
    // Hub memberships, the member row and quellan links are removed first. Exit users are then
    // detached and the member's VPN server, if any, is marked removed.
    detachExitUsers(networkID, deviceID);
    if (target->vmID) db_.exec("UPDATE vpn_servers SET status = 'removed' WHERE vm_id = ?", {*target->vmID});
    // INSERT OR REPLACE means that removing the same device again updates removed_at instead of
    // failing.
    db_.exec("INSERT OR REPLACE INTO removed_members(network_id, device_id, removed_at) VALUES(?, ?, ?)", {networkID, deviceID, nowMs()});
    return Json{{"removed", true}, {"deviceID", deviceID}, {"networkID", networkID}};
}

// Only network admins may call this. Each optional field changes only when present and well
// formed, and the certificate is reissued afterwards in every case.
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
    // A missing, non-string or empty name leaves the nickname unchanged.
    if (auto name = r.find("deviceName"); name != r.end() && name->is_string() && !name->get<std::string>().empty())
        db_.exec("UPDATE members SET nickname = ? WHERE network_id = ? AND device_id = ?", {name->get<std::string>(), networkID, deviceID});
    if (auto groups = r.find("groupIDs"); groups != r.end() && groups->is_object()) {
        // Every entry is checked before the DELETE, so a bad hub or a non-boolean value refuses
        // the request before any membership is changed.
        for (const auto &[gid, value] : groups->items())
            if (!hubs.count(gid) || !value.is_boolean()) throw Refusal("unknown hub " + gid);
        Json adminOf = r.contains("groupAdminIDs") && r["groupAdminIDs"].is_object() ? r["groupAdminIDs"] : Json::object();
        db_.exec("DELETE FROM hub_members WHERE network_id = ? AND device_id = ?", {networkID, deviceID});
        for (const auto &[gid, value] : groups->items()) {
            auto a = adminOf.find(gid);
            // A boolean in groupAdminIDs is used as given, and any other non-null value counts as
            // true. For example, {"h1": 1} makes the device admin of hub h1.
            const bool hubAdmin = a != adminOf.end() && (a->is_boolean() ? a->get<bool>() : !a->is_null());
            const std::int64_t seq = Database::integer(db_.query("SELECT COALESCE(MAX(seq), 0) + 1 FROM hub_members").front(), 0, 1);
            db_.exec("INSERT INTO hub_members(group_id, network_id, device_id, visible, is_admin, seq) VALUES(?, ?, ?, ?, ?, ?)",
                     {gid, networkID, deviceID, std::int64_t(value.get<bool>() ? 1 : 0), std::int64_t(hubAdmin ? 1 : 0), seq});
        }
    }
    // A request for the owner's device ignores shouldBeAdmin.
    if (auto admin = r.find("shouldBeAdmin"); admin != r.end() && admin->is_boolean() && !isOwner(*target))
        db_.exec("UPDATE members SET is_admin = ? WHERE network_id = ? AND device_id = ?",
                 {std::int64_t(admin->get<bool>() ? 1 : 0), networkID, deviceID});
    // The member is read again after the updates, so the new certificate includes the new
    // nickname, hubs and admin flag.
    issueCertificate(*net, *member(networkID, deviceID));
    return Json{{"edited", true}, {"deviceID", deviceID}};
}

}  // namespace zarvo::devbackend
