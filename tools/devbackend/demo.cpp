// Demo data: a believable network owned by a simulated device, and the admin operation that
// brings a real account's device into it.
#include "backend.h"
#include "core/crypto/keys.h"
#include "identity.h"

#include <stdexcept>

namespace zarvo::devbackend {

namespace {

struct DemoDevice {
    const char *deviceID;
    const char *nickname;
    const char *name;
    const char *model;
    bool inHome;
    bool inOffice;
    bool exitNode;
};

const DemoDevice kDemoDevices[] = {
    {"demo-maya-phone", "Maya's iPhone", "iPhone", "phone - iPhone15,2", true, false, false},
    {"demo-living-room", "Living Room PC", "Linux", "desktop - Debian 12", true, false, false},
    {"demo-office-ws", "Office Workstation", "Windows", "desktop - Windows 11", false, true, false},
    {"demo-build-server", "Build Server", "Linux", "server - Ubuntu 22.04", false, true, false},
    {"demo-team-phone", "Team Phone", "Android", "phone - Pixel 8", false, true, false},
    {"demo-exit-ams", "Amsterdam Exit", "Linux", "server - exit node", true, true, true},
};

}  // namespace

std::string Backend::seedDemo() {
    std::lock_guard lock(mutex_);
    auto existing = db_.query("SELECT network_id FROM networks WHERE is_demo = 1 LIMIT 1");
    if (!existing.empty()) return Database::text(existing.front(), 0).value_or("");
    Transaction tx(db_);
    const std::int64_t now = nowMs();
    Network net;
    net.networkID = "net_demo" + randomHex(4);
    net.name = "Demo Network";
    net.mask = allocateMask();
    net.ownerUserID = "demo-owner-" + randomHex(8);
    net.ownerDeviceID = "demo-maya-laptop";
    db_.exec("INSERT INTO networks(network_id, name, mask, owner_user_id, owner_device_id, next_host, is_demo, created_at) "
             "VALUES(?, ?, ?, ?, ?, 2, 1, ?)",
             {net.networkID, net.name, net.mask, net.ownerUserID, net.ownerDeviceID, now});
    const std::string home = "hub_demo_home";
    const std::string office = "hub_demo_office";
    db_.exec("INSERT INTO hubs(group_id, network_id, name, is_default, created_at, updated_at, seq) VALUES(?, ?, 'Home', 1, ?, ?, 1)",
             {home, net.networkID, now, now});
    db_.exec("INSERT INTO hubs(group_id, network_id, name, is_default, created_at, updated_at, seq) VALUES(?, ?, 'Office', 0, ?, ?, 2)",
             {office, net.networkID, now, now});

    auto simulate = [&](const std::string &deviceID, const std::string &nickname, const std::string &name,
                        const std::string &model, const std::string &hub, bool exitNode) {
        const auto keys = generateUserCurveKeys();
        if (!keys) throw std::runtime_error("cannot make keys");
        Member m = addMember(net, deviceID, net.ownerUserID, {keys->wgPubKey, keys->edPubKey}, nickname,
                             Json{{"name", name}, {"model", model}}, hub);
        db_.exec("UPDATE members SET simulated = 1, sim_ip = ?, exit_capable = ?, exit_public_ip = ?, broadcasted = ? "
                 "WHERE network_id = ? AND device_id = ?",
                 {nextSimulatedIp("next_sim_ip", "127.60."), std::int64_t(exitNode ? 1 : 0),
                  exitNode ? SqlValue(nextSimulatedIp("next_exit_ip", "127.80.")) : SqlValue(nullptr),
                  std::int64_t(exitNode ? 1 : 0), net.networkID, deviceID});
        return m;
    };
    auto joinHub = [&](const std::string &hub, const std::string &deviceID, bool admin) {
        const std::int64_t seq = Database::integer(db_.query("SELECT COALESCE(MAX(seq), 0) + 1 FROM hub_members").front(), 0, 1);
        db_.exec("INSERT OR IGNORE INTO hub_members(group_id, network_id, device_id, visible, is_admin, seq) VALUES(?, ?, ?, 1, ?, ?)",
                 {hub, net.networkID, deviceID, std::int64_t(admin ? 1 : 0), seq});
    };

    simulate(net.ownerDeviceID, "Maya's MacBook", "MacOS", "mac - MacBookPro18,3 - 14.4", home, false);
    db_.exec("UPDATE hub_members SET is_admin = 1 WHERE group_id = ? AND device_id = ?", {home, net.ownerDeviceID});
    joinHub(office, net.ownerDeviceID, true);
    for (const auto &d : kDemoDevices) {
        simulate(d.deviceID, d.nickname, d.name, d.model, d.inHome ? home : office, d.exitNode);
        if (d.inHome && d.inOffice) joinHub(office, d.deviceID, false);
    }
    // The office workstation administers the office hub.
    db_.exec("UPDATE hub_members SET is_admin = 1 WHERE group_id = ? AND device_id = 'demo-office-ws'", {office});
    for (const auto &m : members(net.networkID)) issueCertificate(net, m);
    tx.commit();
    return net.networkID;
}

Json Backend::demoJoin(const Json &request) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    auto demo = db_.query("SELECT network_id FROM networks WHERE is_demo = 1 LIMIT 1");
    if (demo.empty()) throw std::invalid_argument("no demo network (start with --seed-demo)");
    const auto net = network(Database::text(demo.front(), 0).value_or(""));
    const std::string userID = request.value("userID", std::string());
    const std::string wanted = request.value("deviceID", std::string());
    if (userID.empty()) throw std::invalid_argument("missing \"userID\"");
    const std::string hub = defaultHub(net->networkID);

    // A device waiting on the pairing screen is approved as if the demo owner had typed its code.
    auto pending = db_.query(
        "SELECT pending_id, device_id, wg_pub, ed_pub, device_json FROM pending WHERE user_id = ? AND status = 'pending' "
        "AND (? = '' OR device_id = ?) ORDER BY created_at DESC LIMIT 1",
        {userID, wanted, wanted});
    if (!pending.empty()) {
        const auto &row = pending.front();
        Json device = Json::parse(Database::text(row, 4).value_or("{}"), nullptr, false);
        Json info = device.is_object() && device.contains("deviceInfo") ? device["deviceInfo"] : Json(nullptr);
        Member m = addMember(*net, Database::text(row, 1).value_or(""), userID,
                             {Database::text(row, 2).value_or(""), Database::text(row, 3).value_or("")}, std::nullopt, info, hub);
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
    if (bound.empty()) throw std::invalid_argument("the user has no bound device and no pending request");
    const auto &row = bound.front();
    Json device = Json::parse(Database::text(row, 3).value_or("{}"), nullptr, false);
    Json info = device.is_object() && device.contains("deviceInfo") ? device["deviceInfo"] : Json(nullptr);
    Member m = addMember(*net, Database::text(row, 0).value_or(""), userID,
                         {Database::text(row, 1).value_or(""), Database::text(row, 2).value_or("")}, std::nullopt, info, hub);
    Json response = setupResponse(*net, m, "device added");
    tx.commit();
    return Json{{"mode", "direct"}, {"deviceID", m.deviceID}, {"networkID", net->networkID}, {"setupResponse", response}};
}

}  // namespace zarvo::devbackend
