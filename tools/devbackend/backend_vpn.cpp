// Personal VPN servers: regions, starting one, and its appearance once it is due.
#include "backend_internal.h"

#include "core/crypto/keys.h"
#include "core/models/vpn_server.h"

#include <algorithm>

namespace zarvo::devbackend {

namespace {

// Keeps a fixed table of VM regions and runs VPN servers through two stages that share only the
// vpn_servers table. startVpnServer checks the caller, the region and the sealed certificate, then
// queueVpnServer records a 'creating' row with a ready time. Later, materializeDueServers turns
// each due row into a simulated network member and marks it 'ready', or marks it 'failed' if its
// network is gone. With a zero or negative delay, the server is materialized in the same call that
// starts it. allRegions publishes the same table that findRegion searches.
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

// Linear search by exact regionName; unknown names give nullptr, and a returned pointer refers to
// the static table.
const Region *findRegion(const std::string &name) {
    for (const auto &r : kRegions)
        if (name == r.regionName) return &r;
    return nullptr;
}

}  // namespace

// Each selected row leaves the 'creating' state once handled, so repeated calls process every
// server once it is due; the query is not filtered by network, so one call handles due servers of
// all networks.
void Backend::materializeDueServers(std::int64_t now) {
    for (const auto &row : db_.query(
             "SELECT vm_id, network_id, device_id, region, public_ip FROM vpn_servers WHERE status = 'creating' AND ready_at <= ?",
             {now})) {
        const std::string vmID = Database::text(row, 0).value_or("");
        const auto net = network(Database::text(row, 1).value_or(""));
        // Marking the row 'failed' stops it from being selected on every later call.
        if (!net) {
            db_.exec("UPDATE vpn_servers SET status = 'failed' WHERE vm_id = ?", {vmID});
            continue;
        }
        const Region *region = findRegion(Database::text(row, 3).value_or(""));
        const auto keys = generateUserCurveKeys();
        // The row stays 'creating' with no status change, so key generation is retried on the next
        // call.
        if (!keys) continue;
        // A region missing from the table falls back to "cloud"; for example, "do-fra1" yields the
        // name "Zarvo VPN Frankfurt".
        const std::string city = region ? region->city : "cloud";
        Json info = {{"name", "Zarvo VPN " + city}, {"model", "server - " + Database::text(row, 3).value_or("")}};
        Member m = addMember(*net, Database::text(row, 2).value_or(""), net->ownerUserID, {keys->wgPubKey, keys->edPubKey},
                             "Zarvo VPN " + city, info, defaultHub(net->networkID));
        // The server's public_ip serves as both the member's simulated IP and its exit public IP,
        // turning the new member into an exit-capable VPN node.
        db_.exec("UPDATE members SET simulated = 1, sim_ip = ?, is_vpn = 1, vm_id = ?, vm_region = ?, exit_capable = 1, "
                 "exit_public_ip = ?, broadcasted = 0 WHERE network_id = ? AND device_id = ?",
                 {Database::text(row, 4).value_or(""), vmID, Database::text(row, 3).value_or(""), Database::text(row, 4).value_or(""),
                  m.networkID, m.deviceID});
        // Set only after the member exists, so a 'ready' row always has its member.
        db_.exec("UPDATE vpn_servers SET status = 'ready' WHERE vm_id = ?", {vmID});
    }
}

// Returns an object keyed by region name, with each entry shaped through CountryRegionModel.
Json Backend::allRegions() {
    Json out = Json::object();
    for (const auto &r : kRegions)
        out[r.regionName] = viaRecord<CountryRegionModel>(
            Json{{"country", r.country}, {"city", r.city}, {"isoCode", r.isoCode}, {"regionName", r.regionName}});
    return out;
}

// The new IP comes from the "next_exit_ip" counter in the 127.80. range. vpn_started_at records
// the queueing time, not readyAt.
Backend::QueuedServer Backend::queueVpnServer(const std::string &networkID, const std::string &region, std::int64_t readyAt) {
    const std::int64_t now = nowMs();
    QueuedServer queued{newId("vm-"), newId("vpn-"), nextSimulatedIp("next_exit_ip", "127.80.")};
    db_.exec("INSERT INTO vpn_servers(vm_id, network_id, device_id, region, public_ip, status, created_at, ready_at) "
             "VALUES(?, ?, ?, ?, ?, 'creating', ?, ?)",
             {queued.vmID, networkID, queued.deviceID, region, queued.publicIp, now, readyAt});
    db_.exec("UPDATE networks SET vpn_started_at = ? WHERE network_id = ?", {now, networkID});
    return queued;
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
    // The certificate is opened with the backend's keys and the caller's binding keys. It must
    // name this network and the calling user, and carry an integer expireAt later than now in
    // milliseconds.
    const Opened cert = openEnvelope(keys_, c.binding.keys, *certIt);
    if (cert.error != OpenError::None) throw Refusal("the server certificate cannot be opened");
    if (textOf(cert.data, "networkID") != networkID) throw Refusal("the server certificate names another network");
    if (textOf(cert.data, "ownerID") != c.binding.userID) throw Refusal("the server certificate names another owner");
    auto expire = cert.data.find("expireAt");
    if (expire == cert.data.end() || !expire->is_number_integer()) throw Refusal("the server certificate has no expiry");
    const std::int64_t now = nowMs();
    if (expire->get<std::int64_t>() <= now) throw Refusal("the server certificate has expired");
    // Only one 'creating' or 'ready' server per network is allowed; 'failed' rows do not block a
    // new one.
    if (!db_.query("SELECT 1 FROM vpn_servers WHERE network_id = ? AND status IN ('creating', 'ready')", {networkID}).empty())
        throw Refusal("a VPN server is already running in this network");
    // A negative delay is clamped to zero; for example, vpnDelayMs 30000 gives ready_at = now +
    // 30000.
    const QueuedServer queued = queueVpnServer(networkID, regionName, now + std::max<std::int64_t>(0, options_.vpnDelayMs));
    const std::string &vmID = queued.vmID;
    const std::string &deviceID = queued.deviceID;
    const std::string &publicIp = queued.publicIp;
    // The member is created before returning, yet the response below still reports "creating".
    if (options_.vpnDelayMs <= 0) materializeDueServers(now);
    // Times are sent as decimal strings, and the zone is the region name plus "-a", e.g.
    // "do-fra1-a".
    return viaRecord<VirtualMachine>(Json{{"command", "create"}, {"country", region->country}, {"createdAt", std::to_string(now)},
                {"deviceID", deviceID}, {"networkID", networkID}, {"publicIP", publicIp}, {"region", regionName},
                {"status", "creating"}, {"updatedAt", std::to_string(now)}, {"vmID", vmID}, {"zone", regionName + "-a"}});
}

}  // namespace zarvo::devbackend
