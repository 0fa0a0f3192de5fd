// Functions on Quellan passes: validation and redemption.
#include "backend_internal.h"

#include <algorithm>

namespace zarvo::devbackend {

// Checks a pass code without needing membership. Failures are answered as {"error": ...} objects
// rather than refusals, checked in this order: unknown code, expiry, used up, then missing
// network.
Json Backend::quellanValidate(Caller &c, const Json &r) {
    (void)c;
    const std::string code = textOf(r, "code");
    auto rows = db_.query("SELECT network_id, group_id, max_devices, redeemed, expires_at FROM quellan_passes WHERE code = ?", {code});
    if (code.empty() || rows.empty()) return Json{{"error", "invalid_code"}};
    const auto &row = rows.front();
    // expires_at is compared with nowMs, so a pass already counts as expired at exactly its stored
    // time.
    if (Database::integer(row, 4) <= nowMs()) return Json{{"error", "expired"}};
    const std::int64_t max = Database::integer(row, 2);
    // Clamped at zero so that redemptions beyond max_devices show 0 rather than a negative count.
    const std::int64_t remaining = std::max<std::int64_t>(0, max - Database::integer(row, 3));
    if (remaining == 0) return Json{{"error", "fully_redeemed"}};
    const auto net = network(Database::text(row, 0).value_or(""));
    if (!net) return Json{{"error", "invalid_code"}};
    Json hubDevices = Json::object();
    // Lists the pass hub's devices that are members of the pass's network, keyed by device ID with
    // their nicknames, in hub seq order.
    for (const auto &hr : db_.query("SELECT device_id FROM hub_members WHERE group_id = ? ORDER BY seq", {Database::text(row, 1).value_or("")}))
        if (auto s = member(net->networkID, Database::text(hr, 0).value_or("")))
            hubDevices[s->deviceID] = Json{{"deviceName", s->nickname ? Json(*s->nickname) : Json(nullptr)}};
    return Json{{"remaining", remaining}, {"maxDevices", max}, {"hubDevices", hubDevices}, {"adminNetworkName", net->name}};
}

// Links devices of the caller's network to the pass hub of another network. The caller must be a
// member of its own network.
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
    // Example: max 5 and redeemed 3 give remaining 2, so a request with three devices is refused.
    if (static_cast<std::int64_t>(devices->size()) > remaining) return Json{{"error", "redeem_failed"}};
    const std::string adminNet = Database::text(row, 0).value_or("");
    const std::string hub = Database::text(row, 1).value_or("");
    if (!network(adminNet) || db_.query("SELECT 1 FROM hubs WHERE group_id = ?", {hub}).empty())
        return Json{{"error", "server_setup_failed"}};
    // A pass cannot be redeemed into the network that issued it.
    if (adminNet == networkID) return Json{{"error", "redeem_failed"}};
    std::vector<std::string> ids;
    // Every device is checked before any is linked, so one refused device leaves nothing linked.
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
    // redeemed grows only by the links actually added.
    db_.exec("UPDATE quellan_passes SET redeemed = redeemed + ? WHERE code = ?", {added, code});
    return Json{{"redeemed", added}, {"remaining", remaining - added}, {"networkID", networkID}};
}

}  // namespace zarvo::devbackend
