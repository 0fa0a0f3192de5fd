// Functions on exit nodes and the public address a device is seen with.
#include "backend_internal.h"

namespace zarvo::devbackend {

// Lets a device use another member as its exit node. The caller may change only its own device
// unless isAdmin holds, and the owner counts as admin there. Both devices must already be members
// of the same network.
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
    // An exit node must be broadcast before it can be chosen. An admin may also pick a device that
    // is exit-capable but not broadcast. Example: with exitCapable true and broadcasted false, an
    // admin's request passes and an ordinary member's is refused.
    if (!exit->broadcasted && !(admin && exit->exitCapable)) throw Refusal("the device is not offered as an exit node");
    // This overwrites any earlier choice, so a device holds at most one uses_exit value per
    // network.
    db_.exec("UPDATE members SET uses_exit = ? WHERE network_id = ? AND device_id = ?", {exitID, networkID, deviceID});
    return Json{{"status", "success"}, {"deviceID", deviceID}, {"exitNodeDeviceID", exitID}};
}

// Clears a device's exit choice under the same rights rule as useExitNode. The device must still
// be a member, but the exit node itself is not looked up.
Json Backend::removeExitNode(Caller &c, const Json &r) {
    const std::string networkID = requireText(r, "networkID");
    const std::string deviceID = requireText(r, "deviceID");
    const std::string exitID = requireText(r, "exitNodeDeviceID");
    Member caller = requireCallerMember(c, networkID);
    if (deviceID != caller.deviceID && !isAdmin(caller)) throw Refusal("only network admins may change another device's exit node");
    if (!member(networkID, deviceID)) throw Refusal("device not found in the network");
    // The uses_exit = ? condition clears the choice only while the device still uses the named
    // exit node. When it has since switched or already cleared, changed is 0 and "removed" answers
    // false instead of undoing the newer choice.
    const int changed = db_.exec("UPDATE members SET uses_exit = NULL WHERE network_id = ? AND device_id = ? AND uses_exit = ?",
                                 {networkID, deviceID, exitID});
    return Json{{"status", "success"}, {"removed", changed > 0}};
}

// Sets or clears the broadcast flag of one member, with on choosing which. Only the device itself
// or an admin may do this.
Json Backend::broadcastExitNode(Caller &c, const Json &r, bool on) {
    const std::string networkID = requireText(r, "networkID");
    const std::string exitID = requireText(r, "exitNodeDeviceID");
    Member caller = requireCallerMember(c, networkID);
    if (exitID != caller.deviceID && !isAdmin(caller)) throw Refusal("only network admins may offer another device as exit node");
    auto exit = member(networkID, exitID);
    if (!exit) throw Refusal("device not found in the network");
    db_.exec("UPDATE members SET broadcasted = ? WHERE network_id = ? AND device_id = ?", {std::int64_t(on ? 1 : 0), networkID, exitID});
    // Devices using this exit node are cut off only when broadcasting stops and the device is not
    // exit-capable. An exit-capable device keeps its users, and exitNodeRecord still builds a
    // record for it.
    if (!on && !exit->exitCapable) detachExitUsers(networkID, exitID);
    return Json{{"status", "success"}, {"exitNodeDeviceID", exitID}, {"broadcastedAsExitNode", on}};
}

// Answers the public address the calling device appears with. That is the public address of its
// exit node when one in use has a known address, and otherwise sourceIp unchanged.
Json Backend::devicePublicIp(Caller &c, const std::string &sourceIp) {
    // The member row must carry the binding's WireGuard key as well, so memberships joined with
    // other keys are not considered.
    for (const auto &row : db_.query("SELECT network_id, uses_exit FROM members WHERE device_id = ? AND user_id = ? AND wg_pub = ? "
                                     "AND uses_exit IS NOT NULL",
                                     {c.binding.deviceID, c.binding.userID, c.binding.keys.wgPubKey})) {
        const auto net = network(Database::text(row, 0).value_or(""));
        auto exit = net ? member(net->networkID, Database::text(row, 1).value_or("")) : std::nullopt;
        // Rows whose network or exit member no longer exists are skipped.
        if (!exit) continue;
        Json record = exitNodeRecord(*net, *exit);
        // The first usable exit in query order wins. exitNodeRecord gives null for a device that
        // is neither capable nor broadcast and has no users, and the is_object test filters that
        // out.
        if (record.is_object() && record["isInUse"].get<bool>() && record["publicIp"].is_string())
            return Json{{"publicIp", record["publicIp"]}};
    }
    return Json{{"publicIp", sourceIp}};
}

}  // namespace zarvo::devbackend
