// Functions on networks and hubs: creation, listing, the membership check, hubs.
#include "backend_internal.h"

#include "core/models/network.h"

namespace zarvo::devbackend {

// Creates a network with the calling device as owner, first member and admin of its default hub.
// The request must name the calling device and carry exactly its bound keys.
Json Backend::setupNetwork(Caller &c, const Json &r) {
    const auto request = NetworkSetupRequest::fromJson(r);
    if (!request) throw Refusal("not a network setup request");
    const std::string deviceID = request->deviceID;
    if (deviceID != c.binding.deviceID) throw Refusal("\"deviceID\" is not the calling device");
    if (request->wgPubKey != c.binding.keys.wgPubKey || request->edPubKey != c.binding.keys.edPubKey)
        throw Refusal("the keys are not the calling device's");
    std::string name = request->networkName;
    // An empty name falls back to a fixed default name.
    if (name.empty()) name = "myZarvoNetwork";
    const std::int64_t now = nowMs();
    Network net;
    net.networkID = newId("net_");
    net.name = name;
    net.mask = allocateMask();
    net.ownerUserID = c.binding.userID;
    net.ownerDeviceID = deviceID;
    // next_host starts at 2 because host 0 names the network and host 1 (mask.0.1) is the hub
    // address. addMember skips both anyway.
    db_.exec("INSERT INTO networks(network_id, name, mask, owner_user_id, owner_device_id, next_host, created_at) "
             "VALUES(?, ?, ?, ?, ?, 2, ?)",
             {net.networkID, net.name, net.mask, net.ownerUserID, net.ownerDeviceID, now});
    // Every new network gets one default hub with seq 1. defaultHub prefers is_default rows.
    const std::string hub = newId("hub_");
    db_.exec("INSERT INTO hubs(group_id, network_id, name, is_default, created_at, updated_at, seq) VALUES(?, ?, ?, 1, ?, ?, 1)",
             {hub, net.networkID, "Main Hub", now, now});
    // The binding's stored device JSON supplies deviceInfo and the nickname. A missing binding or
    // unreadable JSON leaves both empty.
    auto binding = db_.query("SELECT device_json FROM bindings WHERE user_id = ? AND device_id = ?", {c.binding.userID, deviceID});
    Json device = binding.empty() ? Json(nullptr) : parseStored(Database::text(binding.front(), 0));
    Json info = device.is_object() && device.contains("deviceInfo") ? device["deviceInfo"] : Json(nullptr);
    std::optional<std::string> nickname;
    if (const std::string n = deviceNameOf(device); !n.empty()) nickname = n;
    // addMember already issues a certificate. It is issued again below, after the hub admin flag
    // is set, so the stored and answered certificate is the second one.
    Member m = addMember(net, deviceID, c.binding.userID, c.binding.keys, nickname, info, hub);
    // Makes the owner an admin of the default hub; addMember joins it as a non-admin.
    db_.exec("UPDATE hub_members SET is_admin = 1 WHERE group_id = ? AND device_id = ?", {hub, deviceID});
    m.cert = issueCertificate(net, m);
    return setupResponse(net, m, "network created");
}

// Answers found=false rather than refusing when the network is unknown or the caller's member
// record does not match its binding.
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

// Answers the membership state of a device. Scripted outcomes in membershipScripts_ come first:
// the entry for this device, then the entry under an empty key, which applies to any device.
Json Backend::membershipCheck(Caller &c, const Json &r) {
    const std::string networkID = requireText(r, "networkID");
    const std::string deviceID = requireText(r, "deviceID");
    // A device may always ask about itself (it may have been removed); others must be members.
    if (deviceID != c.binding.deviceID) requireCallerMember(c, networkID);
    for (const std::string &key : {deviceID, std::string()}) {
        auto it = membershipScripts_.find(key);
        if (it == membershipScripts_.end()) continue;
        MembershipScript &script = it->second;
        // Each call while pending is above zero uses up one pending answer. Example: pending 2
        // gives two "pending" answers, then the scripted outcome on the third call.
        if (script.pending > 0) {
            --script.pending;
            return Json{{"deviceID", deviceID}, {"networkID", networkID}, {"membershipState", "pending"},
                        {"deviceFoundInNetwork", false}, {"pendingConfirmation", true}, {"confirmedRemoved", false},
                        {"reason", "membership is being confirmed"}};
        }
        // An outcome other than the three named here falls through to the next key and then to the
        // stored records.
        if (script.outcome == "removed")
            return Json{{"deviceID", deviceID}, {"networkID", networkID}, {"membershipState", "removed"},
                        {"deviceFoundInNetwork", false}, {"pendingConfirmation", false}, {"confirmedRemoved", true},
                        {"reason", "the device was removed from the network"}};
        if (script.outcome == "active")
            return Json{{"deviceID", deviceID}, {"networkID", networkID}, {"membershipState", "active"},
                        {"deviceFoundInNetwork", true}, {"pendingConfirmation", false}, {"confirmedRemoved", false},
                        {"reason", "the device is a member"}};
        // "otherDevice" reports the removal of a different device ID, made by prefixing "other-".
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
    // removed_members tells a removed device apart from one never seen. addMember deletes the row
    // when the device joins again.
    const bool removed = !db_.query("SELECT 1 FROM removed_members WHERE network_id = ? AND device_id = ?", {networkID, deviceID}).empty();
    return Json{{"deviceID", deviceID}, {"networkID", networkID}, {"membershipState", removed ? "removed" : "unknown"},
                {"deviceFoundInNetwork", false}, {"pendingConfirmation", false}, {"confirmedRemoved", removed},
                {"reason", removed ? "the device was removed from the network" : "the device was never a member"}};
}

// Creates a non-default hub, which only admins may do. Listed devices that are members of the
// network join it and their values are ignored. "admins" marks hub admins by device ID with the
// value true.
Json Backend::createGroup(Caller &c, const Json &r) {
    const std::string networkID = requireText(r, "networkID");
    const std::string name = requireText(r, "groupName");
    Member caller = requireCallerMember(c, networkID);
    if (!isAdmin(caller)) throw Refusal("only network admins may create hubs");
    const std::int64_t now = nowMs();
    const std::string gid = newId("hub_");
    // seq is counted across all hubs of all networks: one more than the largest so far, or 1 for
    // the first.
    const std::int64_t seq = Database::integer(db_.query("SELECT COALESCE(MAX(seq), 0) + 1 FROM hubs").front(), 0, 1);
    db_.exec("INSERT INTO hubs(group_id, network_id, name, is_default, created_at, updated_at, seq) VALUES(?, ?, ?, 0, ?, ?, ?)",
             {gid, networkID, name, now, now, seq});
    Json admins = r.contains("admins") && r["admins"].is_object() ? r["admins"] : Json::object();
    if (auto devices = r.find("devices"); devices != r.end() && devices->is_object()) {
        for (const auto &[did, value] : devices->items()) {
            (void)value;
            // Devices that are not members of this network are skipped without an error.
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

// Removes a hub only when it belongs to the named network, is not the default hub and has no
// member rows left.
Json Backend::removeGroup(Caller &c, const Json &r) {
    const std::string networkID = requireText(r, "networkID");
    const std::string gid = requireText(r, "groupID");
    Member caller = requireCallerMember(c, networkID);
    if (!isAdmin(caller)) throw Refusal("only network admins may remove hubs");
    auto rows = db_.query("SELECT is_default FROM hubs WHERE group_id = ? AND network_id = ?", {gid, networkID});
    if (rows.empty()) throw Refusal("hub not found");
    if (Database::integer(rows.front(), 0) != 0) throw Refusal("the default hub cannot be removed");
    // Any member row, visible or not, keeps the hub from being removed.
    if (!db_.query("SELECT 1 FROM hub_members WHERE group_id = ?", {gid}).empty()) throw Refusal("the hub still has devices");
    db_.exec("DELETE FROM hubs WHERE group_id = ?", {gid});
    return Json{{"removed", true}, {"groupID", gid}};
}

}  // namespace zarvo::devbackend
