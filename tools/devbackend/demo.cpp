// Demo data: a believable network owned by a simulated device, and the admin operation that
// brings a real account's device into it.
#include "backend_internal.h"

#include <stdexcept>

namespace zarvo::devbackend {

namespace {

// Builds demo content from simulated members. seedDemo creates a single demo network once (later
// calls return it). It adds an owner device and a Home hub, and calls populate for an Office hub,
// a two-hub device, an exit node with its user, and a VPN server. It then adds the kDemoDevices
// and certificates for all members. demoPopulate runs populate on any named network, and demoJoin
// puts a real account's pending or bound device into the demo network. Each public operation holds
// mutex_ and works inside one Transaction, so a throw rolls back everything it wrote.
struct DemoDevice {
    const char *nickname;
    const char *name;
    const char *model;
    bool inOffice;  // else in the default hub
    bool hubAdmin;  // administers its hub
};

// inOffice puts the device in the Office hub and otherwise in Home; hubAdmin sets is_admin in
// whichever hub was chosen.
const DemoDevice kDemoDevices[] = {
    {"Maya's iPhone", "iPhone", "phone - iPhone15,2", false, false},
    {"Living Room PC", "Linux", "desktop - Debian 12", false, false},
    {"Office Workstation", "Windows", "desktop - Windows 11", true, true},
    {"Build Server", "Linux", "server - Ubuntu 22.04", true, false},
    {"Team Phone", "Android", "phone - Pixel 8", true, false},
};

// Where the populated VPN server runs: a region of "getAllVMRegions", so clients show its flag.
const char *const kPopulatedVpnRegion = "do-fra1";

}  // namespace

// broadcast follows exitNode, so among members added here only exit nodes are broadcast.
Backend::Member Backend::addNamedSimulated(const Network &net, const std::string &deviceID, const std::string &userID,
                                           const std::string &nickname, const Json &deviceInfo, const std::string &hub,
                                           bool exitNode) {
    SimulatedDevice d;
    d.deviceID = deviceID;
    d.userID = userID;
    d.nickname = nickname;
    d.deviceInfo = deviceInfo;
    d.hub = hub;
    d.exitNode = exitNode;
    d.broadcast = exitNode;
    return addSimulatedMember(net, d);
}

Json Backend::populate(const Network &net) {
    const std::string home = defaultHub(net.networkID);
    const std::string office = addHub(net, "Office", false);
    // On a non-demo network, simulated devices get the owner's ID with kSimulatedUserPrefix rather
    // than the owner's own ID.
    const std::string userID = net.isDemo ? net.ownerUserID : kSimulatedUserPrefix + net.ownerUserID;
    auto simulate = [&](const char *nickname, const char *name, const char *model, bool exitNode) {
        return addNamedSimulated(net, newId("sim-"), userID, nickname, Json{{"name", name}, {"model", model}}, home, exitNode);
    };
    const Member both = simulate("Shared Desktop", "Linux", "desktop - Fedora 40", false);
    joinHub(net, office, both.deviceID, false);
    // The certificate is issued after the Office join, so it is built with both hub memberships in
    // place.
    issueCertificate(net, *member(net.networkID, both.deviceID));
    const Member exit = simulate("Amsterdam Exit", "Linux", "server - exit node", true);
    const Member user = simulate("Travel Phone", "Android", "phone - Pixel 7", false);
    // Routes the travel phone through the exit node by storing the exit's device ID in uses_exit.
    db_.exec("UPDATE members SET uses_exit = ? WHERE network_id = ? AND device_id = ?", {exit.deviceID, net.networkID, user.deviceID});
    // One VPN server per network: a running one is kept.
    auto running = db_.query("SELECT vm_id, device_id FROM vpn_servers WHERE network_id = ? AND status IN ('creating', 'ready')",
                             {net.networkID});
    // When an existing server is reused, publicIp stays empty; only vmID and deviceID are
    // returned.
    QueuedServer vpn;
    if (running.empty()) {
        // ready_at 0 is already due, so the next call creates the VPN member at once, along with
        // any other due servers.
        vpn = queueVpnServer(net.networkID, kPopulatedVpnRegion, 0);
        materializeDueServers(nowMs());
    } else {
        vpn.vmID = Database::text(running.front(), 0).value_or("");
        vpn.deviceID = Database::text(running.front(), 1).value_or("");
    }
    return Json{{"networkID", net.networkID},
                {"groupID", office},
                {"bothHubsDeviceID", both.deviceID},
                {"exitNodeDeviceID", exit.deviceID},
                {"exitUserDeviceID", user.deviceID},
                {"vmID", vpn.vmID},
                {"vpnDeviceID", vpn.deviceID}};
}

Json Backend::demoPopulate(const Json &request) {
    std::lock_guard lock(mutex_);
    const std::string networkID = adminText(request, "networkID");
    // An empty ID and an unknown network are both reported as invalid_argument; the transaction
    // rolls back if populate throws.
    if (networkID.empty()) throw std::invalid_argument("missing \"networkID\"");
    Transaction tx(db_);
    const auto net = network(networkID);
    if (!net) throw std::invalid_argument("network not found");
    Json out = populate(*net);
    tx.commit();
    return out;
}

std::string Backend::seedDemo() {
    std::lock_guard lock(mutex_);
    auto existing = db_.query("SELECT network_id FROM networks WHERE is_demo = 1 LIMIT 1");
    // Seeding is idempotent: if any demo network exists, its ID is returned and nothing is
    // written.
    if (!existing.empty()) return Database::text(existing.front(), 0).value_or("");
    Transaction tx(db_);
    const std::int64_t now = nowMs();
    Network net;
    net.networkID = "net_demo" + randomHex(4);
    net.name = "Demo Network";
    net.mask = allocateMask();
    net.ownerUserID = "demo-owner-" + randomHex(8);
    net.ownerDeviceID = "demo-maya-laptop";
    net.isDemo = true;
    // next_host starts at 2 for the network's host numbering.
    db_.exec("INSERT INTO networks(network_id, name, mask, owner_user_id, owner_device_id, next_host, is_demo, created_at) "
             "VALUES(?, ?, ?, ?, ?, 2, 1, ?)",
             {net.networkID, net.name, net.mask, net.ownerUserID, net.ownerDeviceID, now});
    const std::string home = "hub_demo_home";
    db_.exec("INSERT INTO hubs(group_id, network_id, name, is_default, created_at, updated_at, seq) VALUES(?, ?, 'Home', 1, ?, ?, 1)",
             {home, net.networkID, now, now});
    addNamedSimulated(net, net.ownerDeviceID, net.ownerUserID, "Maya's MacBook",
                      Json{{"name", "MacOS"}, {"model", "mac - MacBookPro18,3 - 14.4"}}, home, false);
    // The owner device becomes admin of Home directly, since addNamedSimulated does not set it.
    db_.exec("UPDATE hub_members SET is_admin = 1 WHERE group_id = ? AND device_id = ?", {home, net.ownerDeviceID});

    // The Office hub, a member of both hubs, the Amsterdam exit node and its user, a VPN server.
    const std::string office = populate(net)["groupID"].get<std::string>();
    joinHub(net, office, net.ownerDeviceID, true);
    for (const auto &d : kDemoDevices) {
        const std::string hub = d.inOffice ? office : home;
        const Member m = addNamedSimulated(net, newId("demo-"), net.ownerUserID, d.nickname,
                                           Json{{"name", d.name}, {"model", d.model}}, hub, false);
        if (d.hubAdmin) db_.exec("UPDATE hub_members SET is_admin = 1 WHERE group_id = ? AND device_id = ?", {hub, m.deviceID});
    }
    // Runs after every hub change, so each member's certificate, including the populated ones,
    // reflects its final hubs.
    for (const auto &m : members(net.networkID)) issueCertificate(net, m);
    tx.commit();
    return net.networkID;
}

Json Backend::demoJoin(const Json &request) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    auto demo = db_.query("SELECT network_id FROM networks WHERE is_demo = 1 LIMIT 1");
    // A missing demo network is reported as invalid_argument, and the transaction rolls back on
    // the throw.
    if (demo.empty()) throw std::invalid_argument("no demo network (start with --seed-demo)");
    const auto net = network(Database::text(demo.front(), 0).value_or(""));
    const std::string userID = adminText(request, "userID");
    const std::string wanted = adminText(request, "deviceID");
    if (userID.empty()) throw std::invalid_argument("missing \"userID\"");
    const std::string hub = defaultHub(net->networkID);

    // A device waiting on the pairing screen is approved as if the demo owner had typed its code.
    auto pending = db_.query(
        "SELECT pending_id, device_id, wg_pub, ed_pub, device_json FROM pending WHERE user_id = ? AND status = 'pending' "
        "AND (? = '' OR device_id = ?) ORDER BY created_at DESC LIMIT 1",
        {userID, wanted, wanted});
    if (!pending.empty()) {
        const auto &row = pending.front();
        // Parses without exceptions, so malformed JSON gives a value that is not an object and
        // info falls back to null.
        Json device = Json::parse(Database::text(row, 4).value_or("{}"), nullptr, false);
        Json info = device.is_object() && device.contains("deviceInfo") ? device["deviceInfo"] : Json(nullptr);
        Member m = addMember(*net, Database::text(row, 1).value_or(""), userID,
                             {Database::text(row, 2).value_or(""), Database::text(row, 3).value_or("")}, std::nullopt, info, hub);
        // The request is recorded as processed against the demo network in the same transaction as
        // the new member.
        db_.exec("UPDATE pending SET status = 'processed', network_id = ? WHERE pending_id = ?", {net->networkID, Database::text(row, 0).value_or("")});
        tx.commit();
        return Json{{"mode", "pending"}, {"pendingID", Database::text(row, 0).value_or("")}, {"deviceID", m.deviceID},
                    {"networkID", net->networkID}};
    }
    // Otherwise the account's bound device is added directly; the answer is its setup response.
    auto bound = db_.query(
        "SELECT device_id, wg_pub, ed_pub, device_json FROM bindings WHERE user_id = ? AND (? = '' OR device_id = ?) "
        "ORDER BY updated_at DESC LIMIT 1",
        {userID, wanted, wanted});
    // A pending request is preferred; the binding is only used when none matches, taking the most
    // recently updated one.
    if (bound.empty()) throw std::invalid_argument("the user has no bound device and no pending request");
    const auto &row = bound.front();
    Json device = Json::parse(Database::text(row, 3).value_or("{}"), nullptr, false);
    Json info = device.is_object() && device.contains("deviceInfo") ? device["deviceInfo"] : Json(nullptr);
    Member m = addMember(*net, Database::text(row, 0).value_or(""), userID,
                         {Database::text(row, 1).value_or(""), Database::text(row, 2).value_or("")}, std::nullopt, info, hub);
    // Built before commit, inside the same transaction as the added member.
    Json response = setupResponse(*net, m, "device added");
    tx.commit();
    return Json{{"mode", "direct"}, {"deviceID", m.deviceID}, {"networkID", net->networkID}, {"setupResponse", response}};
}

}  // namespace zarvo::devbackend
