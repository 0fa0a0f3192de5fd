// The reconciliation in the app, the exit-node queries, following the assignment and the hard
// stop, over the fake plug-in, a scripted pinger, scripted backend calls and virtual time.
#include "tunneltestsupport.h"

#include "app/tunnel/tunnelutils.h"
#include "core/wireguard/wg_text.h"

#include <QtTest>

using namespace zarvo;
using namespace zarvo::test;

namespace {

// The exit-node DNS text as a std::string, used both to build configurations and to check what the
// app writes.
const std::string exitDns(kDefaultExitNodeDnsServers);
// Host that the hard-stop probes are expected to reach; the pinger's script and counts are keyed
// by it.
const QString probeHost = QStringLiteral("probe.example");

// Builds a peer whose endpoint derives from its key, e.g. "HUB" gives "HUB.example:51820", with no
// preshared key.
WgPeerModel peer(std::string key, std::string allowed = "10.7.0.0/24")
{
    return WgPeerModel{key, key + ".example:51820", std::move(allowed), std::nullopt};
}
const WgPeerModel hub = peer("HUB");
const WgPeerModel laptop = peer("LAPTOP", "10.7.0.5/32");
// Its key and endpoint match the wgPubKey, publicIp and listenPort of exitDevice, and it routes
// all traffic, so it stands for the peer the app adds for device "ex".
const WgPeerModel exitPeer{"EXKEY", "198.51.100.7:51821", "0.0.0.0/0, ::/0", std::nullopt};

// Builds a local configuration with the given peers and DNS; the interface's private key and
// address are the same in every configuration built here.
WgConfigModel config(std::vector<WgPeerModel> peers, std::optional<std::string> dns = std::nullopt,
                     std::string address = "10.7.0.2/32", int port = 51820)
{
    WgConfigModel c;
    c.interface = WgInterfaceModel{"PRIV=", std::move(address), port, std::move(dns)};
    c.peers = std::move(peers);
    return c;
}

// The exit-node device "ex" whose record lists the given users.
Device exitDevice(bool inUse, std::vector<std::string> users, std::optional<std::string> publicIp = "198.51.100.7")
{
    Device d;
    d.deviceID = "ex";
    d.wgPubKey = "EXKEY";
    ExitNode node;
    node.publicIp = std::move(publicIp);
    node.listenPort = "51821";
    node.isInUse = inUse;
    OrderedMap<WgPeerModel> peers;
    // Each listed id becomes a peer entry keyed by that id; the queries below find whether a
    // device uses the exit node by looking for its id among these keys.
    for (const auto &user : users)
        peers.set(user, peer(user));
    node.peers = peers;
    d.exitNode = node;
    return d;
}

// The server's view of this device "me"; the reconciliation compares its wgConfig with the local
// configuration.
Device selfDevice(WgConfigModel serverView)
{
    Device d;
    d.deviceID = "me";
    d.wgConfig = std::move(serverView);
    return d;
}

// Installs current network "n1" for device "me" with the given local configuration and optional
// stored exit-node id, and sets a user id, which the exit-node queries require.
void setNetwork(std::optional<WgConfigModel> local, std::optional<std::string> exitId = std::nullopt)
{
    ZarvoNetworkModel network;
    network.networkID = "n1";
    network.deviceID = "me";
    network.networkSetupResponse.deviceID = "me";
    network.networkSetupResponse.ipNetwork = "10.7.0.1";
    network.networkSetupResponse.wgConfig = std::move(local);
    network.deviceIDExitNode = std::move(exitId);
    AppState::userCurrentNetwork = network;
    AppState::userID = "user-1";
}

void setDevices(std::vector<Device> devices) { AppState::currentDeviceList = DeviceList{std::move(devices)}; }

// Peer public keys in configuration order, so asserts check both which peers there are and their
// order.
QStringList keys(const std::vector<WgPeerModel> &peers)
{
    QStringList out;
    for (const auto &p : peers)
        out << QString::fromStdString(p.publicKey);
    return out;
}

// Device ids of the cached list, or an empty list when there is none.
QStringList deviceIDs()
{
    QStringList out;
    if (AppState::currentDeviceList)
        for (const auto &d : AppState::currentDeviceList->devices)
            out << QString::fromStdString(d.deviceID);
    return out;
}

// Scripted backend: the device list after a refresh, public addresses, removal answers.
struct ScriptedBackend {
    std::optional<std::vector<Device>> listAfterRefresh;  // nothing: the refresh fails
    std::deque<std::optional<std::string>> publicIps;
    bool removeAnswer = true;
    std::function<void()> duringRefresh;  // runs while the refresh is answered
    int refreshes = 0;
    // Virtual time of each public-address ask, so the tests can check the spacing between asks.
    std::vector<qint64> publicIpTimes;
    // Every removal request as an (exit-node id, device id) pair, in call order.
    std::vector<std::pair<std::string, std::string>> removals;

    void install()
    {
        ExitNodeBackend backend;
        // Counts the call and runs the hook first, then either fails, leaving the cached list as
        // it was, or installs listAfterRefresh as the current device list.
        backend.refreshDeviceList = [this]() -> QCoro::Task<bool> {
            ++refreshes;
            if (duringRefresh)
                duringRefresh();
            if (!listAfterRefresh)
                co_return false;
            setDevices(*listAfterRefresh);
            co_return true;
        };
        backend.getDevicePublicIP = [this]() -> QCoro::Task<std::optional<std::string>> {
            publicIpTimes.push_back(Time::nowMs());
            // Once the scripted answers run out, every further ask gets no answer.
            if (publicIps.empty())
                co_return std::nullopt;
            auto next = publicIps.front();
            publicIps.pop_front();
            co_return next;
        };
        backend.removeExitNode = [this](std::string exitId, std::string deviceID) -> QCoro::Task<bool> {
            removals.emplace_back(exitId, deviceID);
            co_return removeAnswer;
        };
        // Installs the lambdas as the backend the code under test calls; they capture this, so
        // m_backend must outlive every call, and cleanup installs an empty backend.
        ExitNodeBackend::setCurrent(backend);
    }
};

}  // namespace

class TestExitNodes : public QObject, protected TunnelWorld
{
    Q_OBJECT
private slots:
    // init restarts the world, installs a fresh pinger with fallback set (only hardStop turns it
    // off and scripts the answers) and installs a fresh backend.
    void init();
    void cleanup();
    void reconcile_data();
    void reconcile();
    void reconcileRemovedDeviceHardStops();
    void queries();
    void refreshFailureUsesCachedList();
    void followAssignmentAddsThePeer_data();
    void followAssignmentAddsThePeer();
    void switchedDuringTheLookup();
    void assignmentGone_data();
    void assignmentGone();
    void publicAddressCheck_data();
    void publicAddressCheck();
    void cooldownBlocksUpdate();
    void hardStop_data();
    void hardStop();

private:
    ScriptedPinger m_pinger;
    ScriptedBackend m_backend;
};

void TestExitNodes::init()
{
    restartTunnelWorld();
    useTestSettings();
    m_pinger = ScriptedPinger();
    m_pinger.fallback = true;
    Pinger::setCurrent(&m_pinger);
    m_backend = ScriptedBackend();
    m_backend.install();
}

void TestExitNodes::cleanup()
{
    // Both globals are cleared so nothing points at this object's pinger or backend after the
    // test.
    Pinger::setCurrent(nullptr);
    ExitNodeBackend::setCurrent({});
}

void TestExitNodes::reconcile_data()
{
    // situation picks the setup; result is the returned bool, stops and starts are the plug-in's
    // counts, and peersAfter lists the local peer keys afterwards.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("stops");
    QTest::addColumn<int>("starts");
    QTest::addColumn<QStringList>("peersAfter");

    QTest::newRow("in step") << "same" << false << 0 << 0 << QStringList{"HUB", "LAPTOP"};
    // The server lists one more peer: the local configuration takes it at the end and the tunnel
    // is stopped and started once.
    QTest::newRow("server adds a peer") << "added" << true << 1 << 1 << QStringList{"HUB", "LAPTOP", "NEW"};
    // A server view with no peers is not read as "remove every peer": nothing changes.
    QTest::newRow("server view without peers") << "emptyServer" << false << 0 << 0 << QStringList{"HUB", "LAPTOP"};
    QTest::newRow("server view absent") << "noServer" << false << 0 << 0 << QStringList{"HUB", "LAPTOP"};
    // Before the first listing nothing is known: no removal, no hard stop, no cool-down.
    QTest::newRow("no device list yet") << "noList" << false << 0 << 0 << QStringList{"HUB", "LAPTOP"};
    QTest::newRow("cool-down: nothing even when different") << "cooldown" << false << 0 << 0
                                                            << QStringList{"HUB", "LAPTOP"};
    // Without a current network the tunnel is stopped and true returned; with no local
    // configuration afterwards, peersAfter is empty.
    QTest::newRow("no current network: stop") << "noNetwork" << true << 1 << 0 << QStringList{};
    QTest::newRow("no local configuration: stop") << "noConfig" << true << 1 << 0 << QStringList{};
}

void TestExitNodes::reconcile()
{
    QFETCH(QString, situation);
    QFETCH(bool, result);
    QFETCH(int, stops);
    QFETCH(int, starts);
    QFETCH(QStringList, peersAfter);

    // The local side always holds HUB and LAPTOP; only the server view, the list and the network
    // change from row to row.
    setNetwork(config({hub, laptop}));
    WgConfigModel server = config({hub, laptop});
    if (situation == "added" || situation == "cooldown")
        server.peers.push_back(peer("NEW"));
    if (situation == "emptyServer")
        server.peers.clear();
    Device self = selfDevice(server);
    if (situation == "noServer")
        self.wgConfig.reset();
    setDevices({self});
    if (situation == "noList")
        AppState::currentDeviceList.reset();
    // A cool-down 15 s ahead blocks the reconciliation even though the server view differs.
    if (situation == "cooldown")
        AppState::tunnelReconnectCooldownUntil = m_time->nowMs() + 15'000;
    if (situation == "noNetwork")
        AppState::userCurrentNetwork.reset();
    if (situation == "noConfig")
        AppState::userCurrentNetwork->networkSetupResponse.wgConfig.reset();

    // runFor drives virtual time until the task finishes and yields its result wrapped in an
    // optional.
    QCOMPARE(runFor(*m_time, Utils::checkToUpdateWGConfig()), std::optional<bool>(result));
    QCOMPARE(m_plugin->stopCount, stops);
    // Only the cooldown row sets a cool-down; no other row, not even the ones that stop the
    // tunnel, starts one.
    if (situation != "cooldown")
        QVERIFY(!Utils::isInTunnelReconnectCooldown());
    QCOMPARE(int(m_plugin->startCalls.size()), starts);
    const WgConfigModel *local = Utils::currentLocalConfig();
    QCOMPARE(local ? keys(local->peers) : QStringList{}, peersAfter);
    if (starts == 1) {
        // The tunnel runs the configuration that the current network holds.
        QCOMPARE(m_plugin->startCalls[0].configText, QString::fromStdString(toWgConfig(*local)));
        QCOMPARE(local->interface.privateKey, std::optional<std::string>("PRIV="));
    }
}

void TestExitNodes::reconcileRemovedDeviceHardStops()
{
    // The local side carries the exit peer and the exit DNS, and "ex" is stored as this device's
    // exit node.
    setNetwork(config({hub, laptop, exitPeer}, exitDns), "ex");
    setDevices({exitDevice(true, {"other"})});  // this device is not listed any more
    // When the list no longer names this device, the reconciliation hard-stops: one stop, exit
    // peer dropped, removal of ("ex","me") asked, cool-down started, and no restart.
    QCOMPARE(runFor(*m_time, Utils::checkToUpdateWGConfig()), std::optional<bool>(true));
    QCOMPARE(m_plugin->stopCount, 1);
    QVERIFY(Utils::isInTunnelReconnectCooldown());
    QCOMPARE(keys(Utils::currentLocalConfig()->peers), (QStringList{"HUB", "LAPTOP"}));
    QCOMPARE(m_backend.removals.size(), std::size_t(1));
    QCOMPARE(m_backend.removals[0], std::make_pair(std::string("ex"), std::string("me")));
    QCOMPARE(m_backend.refreshes, 0);  // without the follow-up update
    QVERIFY(m_plugin->startCalls.empty());
}

void TestExitNodes::queries()
{
    // Nothing without a network, a list or a user.
    QVERIFY(!Utils::networkHasExitNode());
    QVERIFY(!Utils::isDeviceUsingExitNode());
    // A network alone is not enough: without a device list there is still no exit node.
    setNetwork(config({hub}));
    QVERIFY(!Utils::networkHasExitNode());

    Device plain = selfDevice(config({hub}));
    // The exit device lists "me" but has isInUse false.
    setDevices({plain, exitDevice(false, {"me"})});
    QVERIFY(Utils::networkHasExitNode());
    // isInUse is not looked at here ...
    QVERIFY(Utils::isDeviceUsingExitNode());
    // An explicit device id is looked up among the exit node's entries in the same way.
    QVERIFY(Utils::isDeviceUsingExitNode(std::string("me")));
    QVERIFY(!Utils::isDeviceUsingExitNode(std::string("other")));
    // ... but the lookup that refreshes requires it.
    m_backend.listAfterRefresh = AppState::currentDeviceList->devices;
    // The lookup refreshes once and then finds nothing because isInUse is false; the outer
    // optional is the finished task, the inner one the device found.
    QCOMPARE(runFor(*m_time, Utils::getDeviceThisDeviceIsUsingAsExitNode()), std::make_optional(std::optional<Device>()));
    QCOMPARE(m_backend.refreshes, 1);

    // The refreshed list marks the exit node as in use and lists "other", so a lookup for "other"
    // finds "ex".
    m_backend.listAfterRefresh = std::vector<Device>{plain, exitDevice(true, {"me", "other"})};
    const auto found = runFor(*m_time, Utils::getDeviceThisDeviceIsUsingAsExitNode(std::string("other")));
    QVERIFY(found && *found);
    QCOMPARE((*found)->deviceID, std::string("ex"));

    // Clearing the user id makes both queries give nothing, even though the exit node still lists
    // "me".
    AppState::userID.reset();
    QVERIFY(!Utils::isDeviceUsingExitNode());
    QCOMPARE(runFor(*m_time, Utils::getDeviceThisDeviceIsUsingAsExitNode()), std::make_optional(std::optional<Device>()));
    QCOMPARE(m_backend.refreshes, 2);  // no refresh without a user
}

void TestExitNodes::refreshFailureUsesCachedList()
{
    setNetwork(config({hub}));
    setDevices({exitDevice(true, {"me"})});
    // The refresh fails, so the lookup uses the cached list and logs the info message, which
    // QTest::ignoreMessage requires to appear.
    m_backend.listAfterRefresh.reset();
    QTest::ignoreMessage(QtInfoMsg, "Unable to refresh device list; using cached exit-node state.");
    const auto found = runFor(*m_time, Utils::getDeviceThisDeviceIsUsingAsExitNode());
    QVERIFY(found && *found);
    QCOMPARE((*found)->deviceID, std::string("ex"));
}

void TestExitNodes::followAssignmentAddsThePeer_data()
{
    QTest::addColumn<bool>("withAddress");
    QTest::addColumn<int>("stops");
    QTest::addColumn<QStringList>("pings");
    QTest::newRow("with public address") << true << 1 << QStringList{"198.51.100.7"};
    // Without a public address the added peer has no endpoint, nothing is pinged, and the tunnel
    // is stopped a second time.
    QTest::newRow("without public address: stopped again") << false << 2 << QStringList{};
}

void TestExitNodes::followAssignmentAddsThePeer()
{
    QFETCH(bool, withAddress);
    QFETCH(int, stops);
    QFETCH(QStringList, pings);

    setNetwork(config({hub, laptop}, "9.9.9.9"));
    const std::vector<Device> list{selfDevice(config({hub, laptop}, "9.9.9.9")),
                                   exitDevice(true, {"me"}, withAddress ? std::optional<std::string>("198.51.100.7")
                                                                        : std::nullopt)};
    setDevices(list);
    m_backend.listAfterRefresh = list;
    // PostCounter counts what it records while it exists; a successful follow is expected to
    // record once.
    PostCounter posts;

    const qint64 start = m_time->nowMs();
    // The update refreshes the list, finds "ex" in use for "me", appends its peer with endpoint
    // publicIp:listenPort, sets the exit DNS, restarts the tunnel, pings the exit address and
    // records "ex" on the current network.
    QVERIFY(runVoidFor(*m_time, Utils::updateToShowUsingExitNode()));
    const WgConfigModel *local = Utils::currentLocalConfig();
    QCOMPARE(keys(local->peers), (QStringList{"HUB", "LAPTOP", "EXKEY"}));
    const WgPeerModel &added = local->peers.back();
    QCOMPARE(added.allowedIPs, std::string("0.0.0.0/0, ::/0"));
    QCOMPARE(added.endpoint, withAddress ? std::optional<std::string>("198.51.100.7:51821") : std::nullopt);
    QVERIFY(!added.preSharedKey);
    QCOMPARE(local->interface.dns, std::optional<std::string>(exitDns));
    QCOMPARE(m_plugin->startCalls.size(), std::size_t(1));
    QVERIFY(m_plugin->startCalls[0].configText.contains(QString::fromStdString("DNS = " + exitDns + "\n")));
    QCOMPARE(m_plugin->stopCount, stops);
    QCOMPARE(m_pinger.hosts, pings);
    // The update has to let at least kExitNodeSettleMs of virtual time pass before it finishes.
    QVERIFY(m_time->nowMs() - start >= Utils::kExitNodeSettleMs);
    QCOMPARE(AppState::userCurrentNetwork->deviceIDExitNode, std::optional<std::string>("ex"));
    QCOMPARE(posts.count, 1);
}

// The user switches networks while the exit-node lookup runs: the answer about the old network
// changes nothing in the new one (no exit-node peer, no restart, no assignment).
void TestExitNodes::switchedDuringTheLookup()
{
    setNetwork(config({hub, laptop}));
    const std::vector<Device> list{selfDevice(config({hub, laptop})), exitDevice(true, {"me"})};
    setDevices(list);
    m_backend.listAfterRefresh = list;
    // other is a copy with another network id; duringRefresh swaps it in while the refresh is
    // answered, so the lookup's answer arrives for the old network.
    ZarvoNetworkModel other = *AppState::userCurrentNetwork;
    other.networkID = "n2";
    m_backend.duringRefresh = [other] { AppState::userCurrentNetwork = other; };

    QVERIFY(runVoidFor(*m_time, Utils::updateToShowUsingExitNode()));
    QCOMPARE(AppState::userCurrentNetwork->networkID, std::optional<std::string>("n2"));
    // The exit-node id is not written into the network that was swapped in.
    QCOMPARE(AppState::userCurrentNetwork->deviceIDExitNode, std::optional<std::string>());
    QCOMPARE(keys(Utils::currentLocalConfig()->peers), (QStringList{"HUB", "LAPTOP"}));
    QVERIFY(m_plugin->startCalls.empty());
}

void TestExitNodes::assignmentGone_data()
{
    QTest::addColumn<QString>("dns");
    QTest::addColumn<QString>("dnsAfter");  // "<none>" when cleared
    QTest::addColumn<QString>("exitIdBefore");
    QTest::addColumn<int>("posts");
    // DNS equal to the exit-node DNS text is cleared along with the exit-node peers.
    QTest::newRow("exact exit-node dns is cleared") << QString::fromStdString(exitDns) << "<none>" << "ex" << 1;
    // The comparison is on the exact text, so DNS that differs only in a blank is kept.
    QTest::newRow("dns differing in a blank is kept") << "1.1.1.1,8.8.8.8, 208.67.222.222, 223.5.5.5"
                                                     << "1.1.1.1,8.8.8.8, 208.67.222.222, 223.5.5.5" << "ex" << 1;
    // With no stored exit-node id nothing is recorded, while the rows with a stored id record
    // once.
    QTest::newRow("dns differing in order is kept") << "8.8.8.8, 1.1.1.1, 208.67.222.222, 223.5.5.5"
                                                   << "8.8.8.8, 1.1.1.1, 208.67.222.222, 223.5.5.5" << "" << 0;
}

void TestExitNodes::assignmentGone()
{
    QFETCH(QString, dns);
    QFETCH(QString, dnsAfter);
    QFETCH(QString, exitIdBefore);
    QFETCH(int, posts);

    const WgPeerModel secondExit{"EX2", "203.0.113.9:1", "10.0.0.0/8,0.0.0.0/0", std::nullopt};
    // The server lists the two exit-node peers too, so the reconciliation keeps them.
    const auto view = config({hub, exitPeer, laptop, secondExit}, dns.toStdString());
    setNetwork(view, exitIdBefore.isEmpty() ? std::nullopt : std::optional<std::string>(exitIdBefore.toStdString()));
    // The exit device now lists only someone else, so this device's assignment is gone.
    const std::vector<Device> list{selfDevice(view), exitDevice(true, {"someone-else"})};
    setDevices(list);
    m_backend.listAfterRefresh = list;
    PostCounter counter;

    QVERIFY(runVoidFor(*m_time, Utils::updateToShowUsingExitNode()));
    const WgConfigModel *local = Utils::currentLocalConfig();
    QCOMPARE(keys(local->peers), (QStringList{"HUB", "LAPTOP"}));
    QCOMPARE(local->interface.dns ? QString::fromStdString(*local->interface.dns) : QStringLiteral("<none>"), dnsAfter);
    // One stop and one start: the tunnel is restarted without the exit-node peers.
    QCOMPARE(m_plugin->stopCount, 1);
    QCOMPARE(m_plugin->startCalls.size(), std::size_t(1));
    QVERIFY(!m_plugin->startCalls[0].configText.contains(QStringLiteral("0.0.0.0/0")));
    // The stored exit-node id ends up either absent or empty.
    QVERIFY(!AppState::userCurrentNetwork->deviceIDExitNode.has_value() ||
            AppState::userCurrentNetwork->deviceIDExitNode->empty());
    QCOMPARE(counter.count, posts);
}

void TestExitNodes::publicAddressCheck_data()
{
    QTest::addColumn<QStringList>("answers");  // "-" for no answer
    // When true, the server view gets LAPTOP added, so the reconciliation restarts the tunnel and
    // the public-address check is skipped.
    QTest::addColumn<bool>("reconciliationRestarts");
    QTest::addColumn<int>("asks");
    QTest::addColumn<bool>("restartedAgain");
    QTest::addColumn<int>("posts");

    const QString exitIp = QStringLiteral("198.51.100.7");
    // The first answer already equals the exit address, so there is no further ask.
    QTest::newRow("first answer matches") << QStringList{exitIp} << false << 1 << false << 1;
    QTest::newRow("matches on the second ask") << QStringList{"192.0.2.1", exitIp} << false << 2 << false << 2;
    // Six mismatching answers: the first answer and five more asks, then one restart of the
    // tunnel.
    QTest::newRow("never matches: first answer and five more, one restart")
        << QStringList(6, QStringLiteral("192.0.2.1")) << false << 6 << true << 6;
    // No first answer ends the check after one ask.
    QTest::newRow("no first answer") << QStringList{"-"} << false << 1 << false << 1;
    // A mismatch followed by no answer ends the check without a restart.
    QTest::newRow("answer lost later: no restart") << QStringList{"192.0.2.1", "-"} << false << 2 << false << 1;
    // With the reconciliation restarting the tunnel, no address is asked and nothing is pinged.
    QTest::newRow("reconciliation restarted: no check") << QStringList{"192.0.2.1"} << true << 0 << false << 1;
}

void TestExitNodes::publicAddressCheck()
{
    QFETCH(QStringList, answers);
    QFETCH(bool, reconciliationRestarts);
    QFETCH(int, asks);
    QFETCH(bool, restartedAgain);
    QFETCH(int, posts);

    // The exit-node peer is already in place.
    setNetwork(config({hub, exitPeer}, exitDns));
    const std::vector<Device> list{selfDevice(config({hub, exitPeer}, exitDns)), exitDevice(true, {"me"})};
    setDevices(list);
    // Index 0 is the self device, so this changes the server view that the reconciliation
    // compares.
    if (reconciliationRestarts)
        AppState::currentDeviceList->devices[0].wgConfig->peers.push_back(laptop);
    m_backend.listAfterRefresh = AppState::currentDeviceList->devices;
    for (const QString &answer : answers)
        m_backend.publicIps.push_back(answer == "-" ? std::nullopt : std::optional<std::string>(answer.toStdString()));
    PostCounter counter;

    // A reconciliation restart counts as one start made before any address check.
    const int startsBefore = reconciliationRestarts ? 1 : 0;
    QVERIFY(runVoidFor(*m_time, Utils::updateToShowUsingExitNode()));
    QCOMPARE(int(m_backend.publicIpTimes.size()), asks);
    // The first answer is followed at once by the second ask; the asks after it are 2 s apart.
    for (std::size_t i = 1; i < m_backend.publicIpTimes.size(); ++i)
        QCOMPARE(m_backend.publicIpTimes[i] - m_backend.publicIpTimes[i - 1], qint64(i == 1 ? 0 : 2000));
    QCOMPARE(int(m_plugin->startCalls.size()), startsBefore + (restartedAgain ? 1 : 0));
    // The exit address is pinged once whenever the check runs at all.
    QCOMPARE(m_pinger.hosts, asks > 0 ? QStringList{"198.51.100.7"} : QStringList{});
    QCOMPARE(AppState::userCurrentNetwork->deviceIDExitNode, std::optional<std::string>("ex"));
    QCOMPARE(counter.count, posts);
}

void TestExitNodes::cooldownBlocksUpdate()
{
    setNetwork(config({hub}));
    setDevices({selfDevice(config({hub, laptop})), exitDevice(true, {"me"})});
    // The cool-down makes the update return without refreshing, stopping or recording anything.
    AppState::tunnelReconnectCooldownUntil = m_time->nowMs() + 15'000;
    PostCounter counter;
    QVERIFY(runVoidFor(*m_time, Utils::updateToShowUsingExitNode()));
    QCOMPARE(keys(Utils::currentLocalConfig()->peers), QStringList{"HUB"});
    QCOMPARE(m_backend.refreshes, 0);
    QCOMPARE(m_plugin->stopCount, 0);
    QCOMPARE(counter.count, 0);
}

void TestExitNodes::hardStop_data()
{
    // peerCount takes the first n of hub, laptop and exitPeer; the answers column has one
    // character per probe, '1' for an answer; probeWaitMs is the time from the first probe to the
    // last.
    QTest::addColumn<int>("peerCount");
    QTest::addColumn<bool>("exitInList");
    QTest::addColumn<QString>("storedExitId");
    QTest::addColumn<QString>("appleAnswers");  // per probe
    QTest::addColumn<bool>("removeAnswer");
    QTest::addColumn<bool>("doNotUpdate");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("peersAfter");
    QTest::addColumn<int>("probes");
    QTest::addColumn<qint64>("probeWaitMs");
    QTest::addColumn<int>("refreshes");

    // With a single peer nothing is dropped.
    QTest::newRow("one peer is kept") << 1 << true << "" << "1" << true << false << true << 1 << 1 << qint64(0) << 1;
    // With two peers the last one goes, even though it is not the exit peer.
    QTest::newRow("two peers: the last goes") << 2 << true << "" << "1" << true << false << true << 1 << 1 << qint64(0)
                                              << 1;
    // The first probe fails and the second answers 500 ms later; doNotUpdate skips the refresh.
    QTest::newRow("three peers: the last goes") << 3 << true << "" << "01" << true << true << true << 2 << 2
                                                << qint64(500) << 0;
    // Three unanswered probes over 1000 ms, after which the stop still returns true.
    QTest::newRow("internet never answers: three probes") << 2 << true << "" << "000" << true << true << true << 1 << 3
                                                          << qint64(1000) << 0;
    // A refused removal makes the result false, and no refresh follows.
    QTest::newRow("removal refused") << 2 << true << "" << "1" << false << false << false << 1 << 1 << qint64(0) << 0;
    // The exit node is known only from the stored id, and its removal is still asked with "ex".
    QTest::newRow("only the stored exit node") << 2 << false << "ex" << "1" << true << false << true << 1 << 1
                                               << qint64(0) << 1;
    // With no exit node known there is no probe and no removal, but the stop and the peer trim
    // still happen.
    QTest::newRow("nothing to stop") << 2 << false << "" << "" << true << false << true << 1 << 0 << qint64(0) << 0;
}

void TestExitNodes::hardStop()
{
    QFETCH(int, peerCount);
    QFETCH(bool, exitInList);
    QFETCH(QString, storedExitId);
    QFETCH(QString, appleAnswers);
    QFETCH(bool, removeAnswer);
    QFETCH(bool, doNotUpdate);
    QFETCH(bool, result);
    QFETCH(int, peersAfter);
    QFETCH(int, probes);
    QFETCH(qint64, probeWaitMs);
    QFETCH(int, refreshes);

    const std::vector<WgPeerModel> all{hub, laptop, exitPeer};
    setNetwork(config(std::vector<WgPeerModel>(all.begin(), all.begin() + peerCount)),
               storedExitId.isEmpty() ? std::nullopt : std::optional<std::string>(storedExitId.toStdString()));
    std::vector<Device> list{selfDevice(config({hub}))};
    if (exitInList)
        list.push_back(exitDevice(true, {"me"}));
    setDevices(list);
    m_backend.listAfterRefresh = list;
    m_backend.removeAnswer = removeAnswer;
    // With fallback off, the probes get only the scripted answers.
    m_pinger.fallback = false;
    for (QChar c : appleAnswers)
        m_pinger.script[probeHost].push_back(c == QLatin1Char('1'));
    // The plug-in reports connected first, so the hard stop finds a running tunnel to stop.
    m_plugin->reportStage(tunnelstage::connected);

    QCOMPARE(runFor(*m_time, Utils::hardStopExitNode(doNotUpdate)), std::optional<bool>(result));
    // Every row stops the tunnel exactly once.
    QCOMPARE(m_plugin->stopCount, 1);
    QVERIFY(m_plugin->startCalls.empty());  // the follow-up update waits out the cool-down
    QVERIFY(Utils::isInTunnelReconnectCooldown());
    QCOMPARE(int(Utils::currentLocalConfig()->peers.size()), peersAfter);
    QCOMPARE(m_pinger.count(probeHost), probes);
    if (probes > 0)
        QCOMPARE(m_pinger.times.back() - m_pinger.times.front(), probeWaitMs);
    QCOMPARE(m_backend.removals.size(), std::size_t(probes > 0 ? 1 : 0));
    if (!m_backend.removals.empty())
        QCOMPARE(m_backend.removals[0], std::make_pair(std::string("ex"), std::string("me")));
    // Only rows without a refresh can check the cached list: a refresh would install
    // listAfterRefresh, which still holds "ex".
    if (exitInList && refreshes == 0)
        QCOMPARE(deviceIDs(), QStringList{"me"});  // taken out of the list
    QCOMPARE(m_backend.refreshes, refreshes);
    // Advancing 15 s ends the cool-down the hard stop started.
    m_time->advance(15'000);
    QVERIFY(!Utils::isInTunnelReconnectCooldown());
}

QTEST_GUILESS_MAIN(TestExitNodes)
#include "test_exitnodes.moc"
