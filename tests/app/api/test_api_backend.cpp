// The backend client against a real zarvo-devbackend over HTTPS on loopback.
#include "apitestsupport.h"

#include "app/api/authservice.h"
#include "app/bus/notificationcenter.h"
#include "app/keys/keys.h"
#include "core/text/hash.h"
#include "support/requirements.h"

#include <QSignalSpy>
#include <QTest>

using namespace zarvo;
using namespace zarvo::testing;

namespace {

// One device's stores and session, to play two devices in one process.
struct DeviceSession {
    // Constructing FakeStores installs its stores at once, so a new session already switches the
    // process to its own empty stores.
    std::unique_ptr<FakeStores> stores = std::make_unique<FakeStores>();
    std::optional<std::string> userID;
    std::optional<ZarvoNetworkModel> current;

    // Must run before another session is activated, or activate() later restores stale or empty
    // values.
    void capture()
    {
        userID = AppState::userID;
        current = AppState::userCurrentNetwork;
    }
    // Clears all of AppState, so only the user ID and current network survive a switch between
    // devices; the rest is fetched again.
    void activate()
    {
        setSecureStore(stores->secure);
        setBoxStore(stores->box);
        setUserDefaults(stores->defaults);
        AppState::resetAllFields();
        AppState::userID = userID;
        AppState::setUserCurrentNetwork(current);
    }
};

// What a failed operation must leave alone.
struct Snapshot {
    // Every part is JSON text or a plain value, so the defaulted == compares the whole state field
    // by field.
    std::string groups;
    std::string devices;
    std::string networkData;
    std::string certs;
    std::size_t notifications = 0;
    ZarvoNetworksRole role = ZarvoNetworksRole::owner;
    std::optional<std::string> userID;
    QMap<QString, QString> secureItems;
    bool operator==(const Snapshot &) const = default;
};

// Absent device list or network data is written as "none", so a missing list never equals an empty
// one.
Snapshot takeSnapshot(const FakeStores &stores)
{
    Snapshot s;
    for (const auto &g : AppState::allGroups)
        s.groups += g.toJsonText();
    s.devices = AppState::currentDeviceList ? AppState::currentDeviceList->toJsonText() : "none";
    s.networkData = AppState::currentNetworkData ? AppState::currentNetworkData->toJsonText() : "none";
    for (const auto &c : AppState::allCerts)
        s.certs += c.toJsonText();
    s.notifications = AppState::userNotifications.size();
    s.role = AppState::userRole;
    s.userID = AppState::userID;
    s.secureItems = stores.secure->items();
    return s;
}

}  // namespace

// One devbackend serves the whole case, started in initTestCase; init() gives each test cleared
// faults, reinstalled settings, the scripted pinger and a fresh device.
class TestApiBackend : public QObject
{
    Q_OBJECT

    DevBackend m_server;
    ScriptedPinger m_pinger;
    std::unique_ptr<DeviceSession> m_device;

    ApiCaller &api() { return ApiCaller::shared(); }

    // What onboarding does on a clean machine: an account, key material, the handshake.
    bool firstLaunch()
    {
        // Silent login, then key material, then the handshake; false at the first step that fails.
        runVoid(AuthService::checkAuthentication());
        if (!AppState::userID)
            return false;
        if (!runTask(generateAndSaveUserKeys()).value_or(false))
            return false;
        return runTask(api().processHandShake()).value_or(false);
    }

    // Creates a network and makes it the stored current network.
    std::optional<NetworkSetupResponse> createAndStoreNetwork()
    {
        // The name passed here does not come back: the first-launch test expects the answer's
        // networkName to be myZarvoNetwork.
        auto response = runTask(api().createNetwork("ignored")).value_or(std::nullopt);
        if (!response || !response->networkID)
            return std::nullopt;
        // The model is saved under the network ID and the setup response becomes the current
        // network; either save failing gives nullopt.
        ZarvoNetworkModel network;
        network.networkID = response->networkID;
        network.deviceID = response->deviceID;
        network.friendlyName = response->networkName;
        network.networkSetupResponse = *response;
        if (!runTask(saveNetworkForNetworkID(*response->networkID, network)).value_or(false))
            return std::nullopt;
        if (!runTask(saveCurrentNetworkWithNetworkSetupResponse(*response)).value_or(false))
            return std::nullopt;
        return response;
    }

    void freshDevice()
    {
        // Replacing m_device drops the previous session; the rotation reset keeps an endpoint
        // chosen in an earlier test from carrying over.
        m_device = std::make_unique<DeviceSession>();
        m_device->activate();
        ApiCaller::shared().resetRotationState();
    }

    // A device with an account, a handshake and its own network.
    void readyDevice()
    {
        freshDevice();
        // A failing QVERIFY returns only from readyDevice, so the calling test goes on and fails
        // on its own checks.
        QVERIFY(firstLaunch());
        QVERIFY(createAndStoreNetwork());
    }

private slots:
    void initTestCase()
    {
        // Without the devbackend program the whole case is skipped rather than failed.
        if (qEnvironmentVariableIsEmpty("ZARVO_DEVBACKEND"))
            ZARVO_SKIP_MISSING("zarvo-devbackend was not built (ZARVO_DEVBACKEND unset)");
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
    }

    void init()
    {
        QString error;
        // The membership script is cleared without checking its answer; the fault reset doubles as
        // the check that the admin interface answers.
        QVERIFY2(m_server.clearFaults(), "cannot reach the admin interface");
        m_server.admin("DELETE", QStringLiteral("/admin/membership"), {});
        QVERIFY2(m_server.installSettings(&error), qPrintable(error));
        // Only the global probe host answers, so the China test ends false and calls start on the
        // primary endpoint.
        m_pinger.reachable = {QStringLiteral("global.probe.test")};
        m_pinger.calls = 0;
        m_pinger.delayMs = 0;
        Pinger::setCurrent(&m_pinger);
        resetSession();
        freshDevice();
    }

    void cleanup()
    {
        // Releases any held request so a test that stopped during a hold leaves nothing waiting on
        // the server.
        m_server.admin("POST", QStringLiteral("/admin/faults/release"), {});
        Pinger::setCurrent(nullptr);
        // On failure the last 3000 characters of the server log are printed.
        if (QTest::currentTestFailed())
            qWarning().noquote() << m_server.serverLog().right(3000);
    }

    void cleanupTestCase() { m_server.stop(); }

    // ---- first launch --------------------------------------------------------------------------

    void firstLaunchMakesAccountHandshakeAndNetwork()
    {
        QVERIFY(firstLaunch());
        // The user ID is 64 characters long.
        QVERIFY(AppState::userID && AppState::userID->size() == 64);
        QCOMPARE(m_device->stores->value(storekeys::handShakeMadeKey), QStringLiteral("true"));
        QVERIFY(m_device->stores->has(storekeys::userEmail));
        QVERIFY(m_device->stores->value(storekeys::userEmail).endsWith(QLatin1Char('@') + Settings::current().loginDomain));
        // The handshake is the last request of firstLaunch, so lastRequestUrl names it.
        QCOMPARE(api().lastRequestUrl(), Settings::current().primaryEndpoint + QStringLiteral("/handShakeEnc"));

        const auto response = createAndStoreNetwork();
        QVERIFY(response);
        QCOMPARE(response->networkName.value_or(""), std::string("myZarvoNetwork"));
        QVERIFY(response->wgConfig);
        QVERIFY(AppState::userNetworkMap.contains(*response->networkID));
        QCOMPARE(AppState::userCurrentNetwork->networkID, response->networkID);
        QVERIFY(m_device->stores->has(storekeys::networkData));

        const auto groups = runTask(api().listGroups()).value_or(std::nullopt);
        QVERIFY(groups && !groups->empty());
        QCOMPARE(AppState::allGroups.size(), groups->size());
        QVERIFY(AppState::currentDeviceList);
        // A new network lists only this device, and the creator is its owner.
        QCOMPARE(AppState::currentDeviceList->devices.size(), std::size_t(1));
        QCOMPARE(AppState::currentDeviceList->devices.front().deviceID, response->deviceID);
        QCOMPARE(AppState::userRole, ZarvoNetworksRole::owner);
        QVERIFY(AppState::currentNetworkData);
        // -1 means no endpoint is marked as failed.
        QCOMPARE(AppState::lastFailedProxyIndex, -1);
    }

    // ---- every operation -----------------------------------------------------------------------

    void everyOperationThroughTheServer()
    {
        readyDevice();
        const NetworkSetupResponse mine = AppState::userCurrentNetwork->networkSetupResponse;
        const std::string networkID = *mine.networkID;
        const std::string myDeviceID = mine.deviceID;

        // Groups, a simulated member, hubs.
        const auto sim = m_server.admin("POST", QStringLiteral("/admin/devices"),
                                        {{"networkID", networkID}, {"nickname", "Exit box"}, {"exitNode", true}});
        // A member added through the admin interface with the exit-node flag; the next group
        // listing refreshes the device list to 2 devices.
        QVERIFY(sim);
        const std::string simID = sim->value("deviceID", "");
        QVERIFY(runTask(api().listGroups()).value_or(std::nullopt));
        QCOMPARE(AppState::currentDeviceList->devices.size(), std::size_t(2));

        GroupModel hub;
        hub.networkID = networkID;
        hub.groupName = "Lab";
        QVERIFY(runTask(api().createGroup(hub)).value_or(false));
        const auto groups = runTask(api().listGroups()).value_or(std::nullopt);
        QVERIFY(groups);
        auto lab = std::find_if(groups->begin(), groups->end(), [](const GroupModel &g) { return g.groupName == "Lab"; });
        QVERIFY(lab != groups->end());
        QVERIFY(runTask(api().removeGroup(*lab)).value_or(false));
        // A hub with members is refused without a call.
        const int before = api().requestCount();
        // The first group has members, so removal answers false and requestCount stays the same.
        QVERIFY(!runTask(api().removeGroup(groups->front())).value_or(true));
        QCOMPARE(api().requestCount(), before);

        QVERIFY(runTask(api().editDeviceNameAndGroups(simID, "Renamed", {}, {}, false)).value_or(false));

        // Exit nodes.
        QVERIFY(runTask(api().useExitNode(simID)).value_or(false));
        QVERIFY(runTask(api().stopExitNode(simID)).value_or(false));
        QVERIFY(runTask(api().broadcastExitNode(myDeviceID)).value_or(false));
        QVERIFY(runTask(api().stopBroadcastExitNode(myDeviceID)).value_or(false));

        // Addresses, regions, a personal VPN server.
        QCOMPARE(runTask(api().getDevicePublicIP()).value_or(std::nullopt).value_or(""), std::string("127.0.0.1"));
        const auto regions = runTask(api().getAllVMPRegions()).value_or(std::nullopt);
        QVERIFY(regions && !regions->empty());
        QCOMPARE(AppState::allVMRegions.size(), regions->size());
        QVERIFY(runTask(api().getGCPRegions()).value_or(std::nullopt));
        // A VPN server started in the first listed region belongs to the current network.
        const auto vm = runTask(api().startZarvoVPNServer(regions->front().regionName)).value_or(std::nullopt);
        QVERIFY(vm && vm->vmID);
        QCOMPARE(vm->networkID, std::optional<std::string>(networkID));

        // Notifications, warnings, FAQ.
        QVERIFY(m_server.admin("POST", QStringLiteral("/admin/notifications"),
                               {{"title", "Hello"}, {"body", "World"}, {"userID", *AppState::userID}}));
        QObject observer;
        int syncPosts = 0;
        NotificationCenter::shared().subscribe(Notifications::syncAllNotification, &observer,
                                               [&](const QVariant &) { ++syncPosts; });
        const auto notifications = runTask(api().getUserNotifications()).value_or(std::nullopt);
        QVERIFY(notifications && notifications->size() == 1);
        QCOMPARE(notifications->front().title, std::string("Hello"));
        QCOMPARE(AppState::userNotifications.size(), std::size_t(1));
        // QTRY_COMPARE keeps processing events until the sync post is counted, as it need not have
        // arrived when the call returns.
        QTRY_COMPARE(syncPosts, 1);
        // The answer is the number marked read, here the one notification; -1 from value_or marks
        // a missing answer.
        QCOMPARE(runTask(api().markNotificationsAsRead()).value_or(std::nullopt).value_or(-1), std::int64_t(1));

        QVERIFY(m_server.admin("POST", QStringLiteral("/admin/warnings"), {{"message", "Maintenance"}}));
        const auto warnings = runTask(api().getWarnings()).value_or(std::nullopt);
        QVERIFY(warnings && warnings->size() == 1);
        QCOMPARE(warnings->begin()->second.message, std::string("Maintenance"));
        // Warnings live on the shared server, so they are removed for the tests that follow.
        m_server.admin("DELETE", QStringLiteral("/admin/warnings"), {});

        const Json faq = {{"version", "7"}, {"ttl", 1800}, {"items", Json::object()}};
        QVERIFY(m_server.admin("PUT", QStringLiteral("/admin/faq"), faq));
        const auto served = runTask(api().getLatestFAQ()).value_or(std::nullopt);
        QVERIFY(served);
        QCOMPARE(served->value("version", ""), std::string("7"));

        // Certificates (Lorvane keys).
        ZarvoCertificate cert;
        // The ID takes the first 8 characters of the network ID's hash; the certificate expires
        // 86,400,000 ms (one day) after now.
        cert.certificateID = "cert-" + hashText(networkID).substr(0, 8);
        cert.networkID = networkID;
        cert.ownerID = *AppState::userID;
        cert.role = ZarvoNetworksRole::device;
        cert.expireAt = std::to_string(QDateTime::currentMSecsSinceEpoch() + 86'400'000);
        cert.friendlyName = "Linux agent";
        cert.numberOfDevices = 2;
        QVERIFY(runTask(api().saveZarvoCertificate(cert)).value_or(false));
        const auto certs = runTask(api().listZarvoCertificates()).value_or(std::vector<ZarvoCertificate>{});
        QCOMPARE(certs.size(), std::size_t(1));
        QCOMPARE(AppState::allCerts.front().certificateID, cert.certificateID);
        QVERIFY(runTask(api().removeZarvoCertificate(cert)).value_or(false));

        // Membership status.
        const auto status = runTask(api()._getDeviceMembershipStatus(myDeviceID, networkID)).value_or(std::nullopt);
        QVERIFY(status);
        QVERIFY(ApiCaller::_isDeviceMembershipActive(status, myDeviceID));

        // A second device asks to join; this device adds it by code; the second device sees it.
        m_device->capture();
        // The first device's session moves out of m_device and a second one takes over the
        // process, with its own stores and account.
        DeviceSession first = std::move(*m_device);
        DeviceSession second;
        second.activate();
        QVERIFY(firstLaunch());
        const std::string code = "abcd-efgh-ijkl";
        // The request carries only the hash of the code; the first device later adds with the
        // plain code.
        const auto pending = runTask(api().sendPendingRequest(hashText(code))).value_or(std::nullopt);
        QVERIFY(pending && !pending->pendingID.empty());
        // Before the first device adds it, the check has nothing to hand back.
        QVERIFY(!runTask(api().callCheckPending(*pending)).value_or(std::nullopt));  // still pending
        // Saved before switching so the second device's account can be restored after the add.
        second.capture();

        first.activate();
        // The add answers the first device's network, and the second device's check then returns a
        // config for that same network.
        const auto added = runTask(api().addUserOrDevice(code, "Second", mine)).value_or(std::nullopt);
        QVERIFY(added && added->networkID == mine.networkID);

        second.activate();
        const auto processed = runTask(api().callCheckPending(*pending)).value_or(std::nullopt);
        QVERIFY(processed && processed->wgConfig && processed->networkID == mine.networkID);

        // Quellan pass: a pass of the second device's own network, redeemed by the first device.
        const auto secondOwn = createAndStoreNetwork();
        QVERIFY(secondOwn);
        const auto pass = m_server.admin("POST", QStringLiteral("/admin/quellan"), {{"networkID", *secondOwn->networkID}});
        QVERIFY(pass);
        const std::string passCode = pass->value("code", "");
        first.activate();
        const auto validation = runTask(api().validateQuellanPass(passCode)).value_or(std::nullopt);
        QVERIFY(validation && validation->contains("remaining"));
        const Json devices = Json::array({{{"deviceID", myDeviceID}, {"deviceName", "First"}}});
        const auto redeemed = runTask(api().redeemQuellanPass(passCode, devices, networkID)).value_or(std::nullopt);
        QVERIFY(redeemed);
        // One device is listed, so one is redeemed.
        QCOMPARE(redeemed->value("redeemed", 0), 1);

        // The second device leaves the first network; the first removes the simulated device.
        ZarvoNetworkModel joined;
        // Built from the add answer so the second device can leave the network it joined.
        joined.networkID = added->networkID;
        joined.deviceID = added->deviceID;
        joined.networkSetupResponse = *added;
        second.activate();
        QVERIFY(runTask(api().removeDeviceSelf(joined)).value_or(false));
        first.activate();
        QVERIFY(runTask(api().removeDevice(simID, mine)).value_or(false));
        // Removing the same device again fails, as it is gone.
        QVERIFY(!runTask(api().removeDevice(simID, mine)).value_or(true));  // gone already
        *m_device = std::move(first);
    }

    // After firstLaunch there is no network, so each call must fail before sending; the
    // certificate check defaults to one element so only a real empty answer passes.
    void preconditionsMakeNoCall()
    {
        QVERIFY(firstLaunch());
        const int before = api().requestCount();
        QVERIFY(!runTask(api().listGroups()).value_or(std::nullopt));
        QVERIFY(runTask(api().listZarvoCertificates()).value_or(std::vector<ZarvoCertificate>{{}}).empty());
        QVERIFY(!runTask(api().useExitNode("x")).value_or(true));
        QVERIFY(!runTask(api().broadcastExitNode("x")).value_or(true));
        QVERIFY(!runTask(api().editDeviceNameAndGroups("x", "y", {}, {}, false)).value_or(true));
        QVERIFY(!runTask(api().startZarvoVPNServer("r")).value_or(std::nullopt));
        QCOMPARE(api().requestCount(), before);
    }

    // Without a user ID both calls fail and the request count does not move.
    void noTrafficWithoutUserID()
    {
        QVERIFY(firstLaunch());
        AppState::userID.reset();
        const int before = api().requestCount();
        QVERIFY(!runTask(api().getWarnings()).value_or(std::nullopt));
        QVERIFY(!runTask(api().processHandShake()).value_or(true));
        QCOMPARE(api().requestCount(), before);
    }

    // ---- rotation --------------------------------------------------------------------------------

    void rotationMovesOnAndStays()
    {
        readyDevice();
        const Settings &s = Settings::current();
        // Five candidates: the primary and four proxies, p1 to p4.
        QCOMPARE(api().candidateList(false).size(), 5);
        QVERIFY(runTask(api().getWarnings()).value_or(std::nullopt));
        QCOMPARE(api().lastRequestUrl(), s.primaryEndpoint + "/getWarnings");

        // The primary refuses for 50 connections: the first call fails and marks index 0, then the
        // next calls move to proxy 0, succeed, reset the index to -1 and stay there.
        QVERIFY(m_server.fault({{"scope", "endpoint"}, {"endpoint", "primary"}, {"kind", "refuse"}, {"count", 50}}));
        QVERIFY(!runTask(api().getWarnings()).value_or(std::nullopt));
        QCOMPARE(AppState::lastFailedProxyIndex, 0);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(runTask(api().getWarnings()).value_or(std::nullopt));
            QCOMPARE(api().lastRequestUrl(), s.proxyEndpoints.at(0) + "/getWarnings");
            QCOMPARE(AppState::lastFailedProxyIndex, -1);
        }
        // Failing every proxy walks to the last one, then wraps to the primary.
        QVERIFY(m_server.clearFaults());
        for (const char *name : {"p1", "p2", "p3", "p4"})
            QVERIFY(m_server.fault({{"scope", "endpoint"}, {"endpoint", name}, {"kind", "refuse"}, {"count", 50}}));
        // Trace: the rotation starts on proxy 0 (p1); call i fails on proxy i and leaves index i +
        // 1, so after p4 the index is 4 and the next call wraps to the primary, which now answers.
        for (int i = 0; i < 4; ++i) {
            QVERIFY(!runTask(api().getWarnings()).value_or(std::nullopt));
            QCOMPARE(api().lastRequestUrl(), s.proxyEndpoints.at(i) + "/getWarnings");
            QCOMPARE(AppState::lastFailedProxyIndex, i + 1);
        }
        QVERIFY(runTask(api().getWarnings()).value_or(std::nullopt));
        QCOMPARE(api().lastRequestUrl(), s.primaryEndpoint + "/getWarnings");
    }

    void chinaNeverUsesThePrimary()
    {
        // Only the China probe host answers, so the cached answer is true.
        m_pinger.reachable = {QStringLiteral("china.probe.test")};
        readyDevice();
        QCOMPARE(api().fromChinaCache(), std::optional<bool>(true));
        const Settings &s = Settings::current();
        QVERIFY(runTask(api().getWarnings()).value_or(std::nullopt));
        QCOMPARE(api().lastRequestUrl(), s.proxyEndpoints.at(0) + "/getWarnings");
        for (const char *name : {"p1", "p2", "p3", "p4"})
            QVERIFY(m_server.fault({{"scope", "endpoint"}, {"endpoint", name}, {"kind", "refuse"}, {"count", 1}}));
        QStringList used;
        for (int i = 0; i < 5; ++i) {
            runTask(api().getWarnings());
            used << api().lastRequestUrl();
        }
        QVERIFY(!used.join(' ').contains(s.primaryEndpoint + "/getWarnings"));
        QCOMPARE(used.last(), s.proxyEndpoints.at(0) + "/getWarnings");  // wrapped to the first proxy
        // The China answer is cached: no more pings.
        const int pings = m_pinger.calls;
        runTask(api().getWarnings());
        QCOMPARE(m_pinger.calls, pings);
    }

    void chinaTestFailureIsRememberedForAWhile()
    {
        // Neither probe host answers (ICMP blocked): the test answers false and is remembered, not
        // cached as an answer, until ten minutes have passed or the system's network changes.
        VirtualTime clock(QDateTime::currentMSecsSinceEpoch());
        m_pinger.reachable = {};
        QVERIFY(!runTask(api().isFromChina(), &clock).value_or(true));
        // Two pings: both probe hosts were tried and neither answered.
        QCOMPARE(m_pinger.calls, 2);
        QVERIFY(!api().fromChinaCache());
        m_pinger.reachable = {QStringLiteral("global.probe.test")};
        // One millisecond short of the memory the test still answers false with no new ping,
        // although the global host now replies; at the full span one more ping runs and the answer
        // false is cached.
        clock.advance(ApiCaller::kChinaProbeFailureMemoryMs - 1);
        QVERIFY(!runTask(api().isFromChina(), &clock).value_or(true));
        QCOMPARE(m_pinger.calls, 2);
        clock.advance(1);
        QVERIFY(!runTask(api().isFromChina(), &clock).value_or(true));
        QCOMPARE(api().fromChinaCache(), std::optional<bool>(false));
        QCOMPARE(m_pinger.calls, 3);

        // A change of the system's network ends the memory at once.
        api().resetRotationState();
        m_pinger.reachable = {};
        QVERIFY(!runTask(api().isFromChina(), &clock).value_or(true));
        QCOMPARE(m_pinger.calls, 5);
        m_pinger.reachable = {QStringLiteral("china.probe.test")};
        QVERIFY(!runTask(api().isFromChina(), &clock).value_or(true));
        QCOMPARE(m_pinger.calls, 5);
        api().systemNetworkChanged();
        QVERIFY(runTask(api().isFromChina(), &clock).value_or(false));
        QCOMPARE(m_pinger.calls, 7);
        QCOMPARE(api().fromChinaCache(), std::optional<bool>(true));
    }

    void concurrentCallsShareOneChinaProbe()
    {
        readyDevice();
        api().resetRotationState();
        // A pinger that never hears a reply: each ping ends with the ping tool's time-out.
        m_pinger.reachable = {};
        // Each ping takes the ping tool's full time-out on the virtual clock.
        m_pinger.delayMs = SystemPinger::kProcessTimeoutMs;
        m_pinger.calls = 0;
        VirtualTime clock(QDateTime::currentMSecsSinceEpoch());
        auto tenCalls = [this]() -> QCoro::Task<int> {
            std::vector<QCoro::Task<std::optional<OrderedMap<WarningModel>>>> calls;
            for (int i = 0; i < 10; ++i)
                calls.push_back(api().getWarnings());
            int answered = 0;
            for (auto &call : calls) {
                const auto result = co_await std::move(call);
                answered += result ? 1 : 0;
            }
            co_return answered;
        };
        // Ten calls started together share one probe: two pings in total, all ten answered on the
        // primary.
        QCOMPARE(runTask(tenCalls(), &clock).value_or(0), 10);
        QCOMPARE(m_pinger.calls, 2);
        QCOMPARE(api().lastRequestUrl(), Settings::current().primaryEndpoint + "/getWarnings");
        // Calls in the following minutes do not probe again.
        clock.advance(60'000);
        QVERIFY(runTask(api().getWarnings(), &clock).value_or(std::nullopt));
        QCOMPARE(m_pinger.calls, 2);
    }

    // A gateway fault (5xx, even with a JSON body) is a failure of that endpoint; a 4xx answer is not.
    void serverErrorsMoveTheNextCallOn_data()
    {
        // nextIndex is the candidate the second call uses: 1 after a 5xx answer, 0 after a 4xx
        // one.
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("nextIndex");
        QTest::newRow("503") << 503 << 1;
        QTest::newRow("502") << 502 << 1;
        QTest::newRow("500") << 500 << 1;
        QTest::newRow("404") << 404 << 0;
        QTest::newRow("403") << 403 << 0;
    }

    void serverErrorsMoveTheNextCallOn()
    {
        QFETCH(int, status);
        QFETCH(int, nextIndex);
        readyDevice();
        QVERIFY(m_server.fault({{"scope", "endpoint"}, {"endpoint", "primary"}, {"kind", "status"}, {"status", status}}));
        QVERIFY(!runTask(api().getWarnings()).value_or(std::nullopt));
        // The failing call itself went to candidate 0.
        QCOMPARE(api().lastRequestUrl(), api().candidateList(false).at(0) + "/getWarnings");
        QVERIFY(runTask(api().getWarnings()).value_or(std::nullopt));
        QCOMPARE(api().lastRequestUrl(), api().candidateList(false).at(nextIndex) + "/getWarnings");
        // The second call succeeded, so no endpoint stays marked as failed.
        QCOMPARE(AppState::lastFailedProxyIndex, -1);
    }

    // A failed handshake moves the rotation and goes on to the next endpoint; an answer that
    // arrives but refuses ends it.
    void handshakeGoesOnToTheNextEndpoint_data()
    {
        // requests counts the handshake's requests and lastFailed the index it leaves.
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("made");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("lastFailed");
        // Example: a refusing primary takes 2 requests, primary then proxy 0, and the handshake is
        // made there.
        QTest::newRow("primary refuses") << "primary" << "refuse" << 0 << true << 2 << -1;
        QTest::newRow("primary answers 503") << "primary" << "status" << 503 << true << 2 << -1;
        QTest::newRow("primary answers no JSON") << "primary" << "notJson" << 0 << true << 2 << -1;
        // A 403 is an answer that refuses: one request, no handshake, no rotation.
        QTest::newRow("primary answers 403") << "primary" << "status" << 403 << false << 1 << -1;
        // Every endpoint refusing means one request per candidate, 5 in all, leaving index 4.
        QTest::newRow("every endpoint refuses") << "all" << "refuse" << 0 << false << 5 << 4;
    }

    void handshakeGoesOnToTheNextEndpoint()
    {
        QFETCH(QString, scope);
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(bool, made);
        QFETCH(int, requests);
        QFETCH(int, lastFailed);
        // Login and keys without the handshake, so processHandShake is the only call measured.
        runVoid(AuthService::checkAuthentication());
        QVERIFY(runTask(generateAndSaveUserKeys()).value_or(false));
        // A count of 50 keeps the fault in force for the whole handshake.
        Json rule = {{"kind", kind.toStdString()}, {"count", 50}};
        if (scope == QLatin1String("all"))
            rule["scope"] = "all";
        else
            rule.update({{"scope", "endpoint"}, {"endpoint", scope.toStdString()}});
        if (status)
            rule["status"] = status;
        QVERIFY(m_server.fault(rule));
        const int before = api().requestCount();
        // value_or(!made) makes a task that never finishes fail the comparison.
        QCOMPARE(runTask(api().processHandShake()).value_or(!made), made);
        QCOMPARE(api().requestCount() - before, requests);
        QCOMPARE(AppState::lastFailedProxyIndex, lastFailed);
        QCOMPARE(m_device->stores->has(storekeys::handShakeMadeKey), made);
        if (made) {
            // A made handshake always ends on proxy 0, and setupNetwork stays there.
            QCOMPARE(api().lastRequestUrl(), Settings::current().proxyEndpoints.at(0) + "/handShakeEnc");
            // The calls that follow stay on the endpoint that worked.
            QVERIFY(createAndStoreNetwork());
            QCOMPARE(api().lastRequestUrl(), Settings::current().proxyEndpoints.at(0) + "/setupNetwork");
        }
    }

    // ---- faults ------------------------------------------------------------------------------------

    void faultsLeaveStateAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("rotationMoves");
        // rotationMoves tells whether the failing calls move the next call to another endpoint.
        QTest::newRow("status 503") << "status" << 503 << true;
        QTest::newRow("status 403") << "status" << 403 << false;
        QTest::newRow("status 500") << "status" << 500 << true;
        QTest::newRow("refused") << "refuse" << 0 << true;
        QTest::newRow("not JSON") << "notJson" << 0 << true;
        QTest::newRow("hash mismatch") << "badHash" << 0 << false;
        QTest::newRow("bad signature") << "badSignature" << 0 << true;
        QTest::newRow("user not found") << "userNotFound" << 0 << false;
        QTest::newRow("decrypt error") << "decryptError" << 0 << false;
        QTest::newRow("held past the time-out") << "hold" << 0 << true;
    }

    void faultsLeaveStateAlone()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(bool, rotationMoves);
        readyDevice();
        // Listing groups and notifications first fills the state the snapshot must keep.
        QVERIFY(runTask(api().listGroups()).value_or(std::nullopt));
        QVERIFY(runTask(api().getUserNotifications()).value_or(std::nullopt));
        const Snapshot before = takeSnapshot(*m_device->stores);

        for (const char *function : {"listNetworkGroups", "getUserNotifications", "getAllVMRegions"}) {
            // A connection closed before any answer is retried a few times by the HTTP stack, so the
            // refusal is repeated; the other kinds spoil one answer each.
            const int count = kind == QLatin1String("refuse") ? 10 : 1;
            Json rule = {{"scope", "function"}, {"function", function}, {"kind", kind.toStdString()}, {"count", count}};
            if (status)
                rule["status"] = status;
            QVERIFY(m_server.fault(rule));
        }
        // Reset so the index counts only the faulted calls.
        AppState::lastFailedProxyIndex = -1;
        // Held answers are ended by the request time-out on the virtual clock: not at
        // kRequestTimeoutMs - 1, only at the full value.
        if (kind == QLatin1String("hold")) {
            VirtualTime clock(QDateTime::currentMSecsSinceEpoch());
            bool done = false;
            std::optional<std::vector<GroupModel>> result;
            auto run = [&]() -> QCoro::Task<void> {
                result = co_await api().listGroups();
                done = true;
            };
            auto task = run();
            // The clock moves only once the request is in flight, so the time-out counts from its
            // start.
            QTRY_VERIFY(api().requestsInFlight() == 1);
            clock.advance(ApiCaller::kRequestTimeoutMs - 1);
            QVERIFY(!done);
            clock.advance(1);
            QTRY_VERIFY(done);
            QVERIFY(!result);
            // The held connection is released and the faults cleared so nothing hangs into the
            // next row.
            m_server.admin("POST", QStringLiteral("/admin/faults/release"), {});
            m_server.clearFaults();
        } else {
            QVERIFY(!runTask(api().listGroups()).value_or(std::nullopt));
            QVERIFY(!runTask(api().getUserNotifications()).value_or(std::nullopt));
            QVERIFY(!runTask(api().getAllVMPRegions()).value_or(std::nullopt));
        }
        // Each failing call moves the next one on by one endpoint: primary, then p1, then p2.
        const int expected = !rotationMoves ? -1 : (kind == QLatin1String("hold") ? 0 : 2);
        QCOMPARE(AppState::lastFailedProxyIndex, expected);
        // The state is unchanged, and regions stay empty since their listing failed.
        QVERIFY(takeSnapshot(*m_device->stores) == before);
        QVERIFY(AppState::allVMRegions.empty());
    }

    // ---- re-login --------------------------------------------------------------------------------

    void reloginCreatesANewAccountOnce_data()
    {
        // relogs tells whether a new account appears, succeeds whether the call still ends with an
        // answer.
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("relogs");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("setupNetwork, user not found") << "setupNetwork" << "userNotFound" << 1 << true << true;
        QTest::newRow("setupNetwork, decrypt error") << "setupNetwork" << "decryptError" << 1 << true << true;
        QTest::newRow("devicePending, user not found") << "devicePending" << "userNotFound" << 1 << true << true;
        // A count of 2 makes the retry after the new login fail as well: the account changes once,
        // but the call fails.
        QTest::newRow("the same error twice") << "setupNetwork" << "userNotFound" << 2 << true << false;
        // getWarnings with the same error makes no new account.
        QTest::newRow("other function") << "getWarnings" << "userNotFound" << 1 << false << false;
    }

    void reloginCreatesANewAccountOnce()
    {
        QFETCH(QString, function);
        QFETCH(QString, kind);
        QFETCH(int, count);
        QFETCH(bool, relogs);
        QFETCH(bool, succeeds);
        QVERIFY(firstLaunch());
        const auto oldUser = AppState::userID;
        const QString oldEmail = m_device->stores->value(storekeys::userEmail);
        QVERIFY(m_server.fault({{"scope", "function"}, {"function", function.toStdString()}, {"kind", kind.toStdString()},
                                {"count", count}}));
        bool ok = false;
        if (function == QLatin1String("setupNetwork"))
            ok = runTask(api().createNetwork("x")).value_or(std::nullopt).has_value();
        else if (function == QLatin1String("devicePending"))
            ok = runTask(api().sendPendingRequest(hashText("zz-" + *oldUser))).value_or(std::nullopt).has_value();
        else
            ok = runTask(api().getWarnings()).value_or(std::nullopt).has_value();
        QCOMPARE(ok, succeeds);
        // The user ID and stored email change exactly when a new login happens.
        QCOMPARE(AppState::userID != oldUser, relogs);
        QCOMPARE(m_device->stores->value(storekeys::userEmail) != oldEmail, relogs);
        QVERIFY(AppState::userID);
        // The new user ID is derived from the stored email and password.
        if (relogs)
            QCOMPARE(*AppState::userID, AuthService::createUserIDFromEmailAndPassword(
                                            m_device->stores->value(storekeys::userEmail).toStdString(),
                                            m_device->stores->value(storekeys::userPassword).toStdString()));
    }

    // ---- membership --------------------------------------------------------------------------------

    void membershipConfirmation_data()
    {
        // pending is how many pending answers come before the outcome; checks is how many
        // membership checks follow the listing.
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("checks");
        QTest::addColumn<bool>("removed");
        QTest::newRow("pending then removed") << 1 << "removed" << 2 << true;
        QTest::newRow("removed at once") << 0 << "removed" << 1 << true;
        // Three pending answers stop the checks at 3 without a removal, so the third check ends
        // the waiting.
        QTest::newRow("pending three times") << 3 << "removed" << 3 << false;
        QTest::newRow("pending then active") << 2 << "active" << 3 << false;
        QTest::newRow("another device removed") << 0 << "otherDevice" << 1 << false;
    }

    void membershipConfirmation()
    {
        QFETCH(int, pending);
        QFETCH(QString, outcome);
        QFETCH(int, checks);
        QFETCH(bool, removed);
        readyDevice();
        QVERIFY(runTask(api().listGroups()).value_or(std::nullopt));
        const auto groupsBefore = AppState::allGroups;
        const std::string deviceID = *AppState::userCurrentNetwork->deviceID;
        QVERIFY(m_server.admin("POST", QStringLiteral("/admin/membership"),
                               {{"deviceID", deviceID}, {"pending", pending}, {"then", outcome.toStdString()}}));
        // A not-found listing is what starts the membership checks.
        QVERIFY(m_server.fault({{"scope", "function"}, {"function", "listNetworkGroups"}, {"kind", "notFound"}}));

        QObject observer;
        int removals = 0;
        NotificationCenter::shared().subscribe(Notifications::myDeviceWasRemovedFromNetworkNotification, &observer,
                                               [&](const QVariant &) { ++removals; });
        VirtualTime clock(QDateTime::currentMSecsSinceEpoch());
        const qint64 started = clock.nowMs();
        const int requestsBefore = api().requestCount();
        // Clock steps of 10 ms keep the measured wait close to the real spacing of the checks.
        const auto result = runTask(api().listGroups(), &clock, 30000, 10);
        QVERIFY(result.has_value());
        const qint64 waited = clock.nowMs() - started;
        // One listing request plus each check.
        QCOMPARE(api().requestCount() - requestsBefore, 1 + checks);
        // Checks are 700 ms apart: for example 3 checks wait at least 1400 ms and less than 2100
        // ms.
        QVERIFY2(waited >= 700 * (checks - 1) && waited < 700 * checks, qPrintable(QString::number(waited)));
        // A confirmed removal gives no listing and clears the device list; otherwise the groups
        // stay as they were.
        QCOMPARE(!result->has_value(), removed);
        QCOMPARE(!AppState::currentDeviceList.has_value(), removed);
        if (!removed)
            QCOMPARE(AppState::allGroups, groupsBefore);
        // Removals are counted after clock.drain(): one notice when removed, none otherwise.
        clock.drain();
        QCOMPARE(removals, removed ? 1 : 0);
    }

    // ---- stale answers -------------------------------------------------------------------------------

    // An answer that returns after the user switched to another network is dropped whole.
    void staleAnswersAreDropped_data()
    {
        QTest::addColumn<QString>("held");       // the function whose answer the server holds
        QTest::addColumn<bool>("certificates");  // listZarvoCertificates, else listGroups
        QTest::addColumn<bool>("deviceGone");    // the listing says "found": false, the check confirms it
        QTest::newRow("group listing") << "listNetworkGroups" << false << false;
        QTest::newRow("removal confirmation") << "v1/network/device-membership/check" << false << true;
        QTest::newRow("certificates") << "listCertificates" << true << false;
    }

    void staleAnswersAreDropped()
    {
        QFETCH(QString, held);
        QFETCH(bool, certificates);
        QFETCH(bool, deviceGone);
        readyDevice();
        const std::string networkID = *AppState::userCurrentNetwork->networkID;
        ZarvoCertificate cert;
        cert.certificateID = "cert-" + hashText(networkID).substr(0, 8);
        cert.networkID = networkID;
        cert.ownerID = *AppState::userID;
        cert.role = ZarvoNetworksRole::device;
        cert.expireAt = std::to_string(QDateTime::currentMSecsSinceEpoch() + 86'400'000);
        // A certificate of the old network gives the held listing something to return.
        QVERIFY(runTask(api().saveZarvoCertificate(cert)).value_or(false));
        // For the removal row the listing answers not found and the server confirms the removal,
        // so the held request is the membership check.
        if (deviceGone) {
            QVERIFY(m_server.admin("POST", QStringLiteral("/admin/membership"),
                                   {{"deviceID", *AppState::userCurrentNetwork->deviceID}, {"then", "removed"}}));
            QVERIFY(m_server.fault({{"scope", "function"}, {"function", "listNetworkGroups"}, {"kind", "notFound"}}));
        }
        // The server holds the chosen function's answer until released.
        QVERIFY(m_server.fault({{"scope", "function"}, {"function", held.toStdString()}, {"kind", "hold"}}));

        QObject observer;
        int posts = 0;
        // Every listed notice is counted; a stale answer may post none of them.
        for (const QString &name :
             {Notifications::syncAllNotification, Notifications::currentNetworkWasChangedNotification,
              Notifications::myDeviceWasRemovedFromNetworkNotification, Notifications::anotherDeviceRemovedNotification,
              Notifications::groupListWasUpdatedNotification, Notifications::warningReceivedNotification,
              Notifications::zarvoWasJoinedNotification})
            NotificationCenter::shared().subscribe(name, &observer, [&](const QVariant &) { ++posts; });

        bool done = false;
        // Starts true so only the call itself can turn it false.
        bool answered = true;
        auto run = [&]() -> QCoro::Task<void> {
            if (certificates) {
                const auto certs = co_await api().listZarvoCertificates();
                answered = !certs.empty();
            } else {
                const auto groups = co_await api().listGroups();
                answered = groups.has_value();
            }
            done = true;
        };
        auto task = run();
        // Reads how many requests the server is holding from its admin state.
        auto holding = [this]() {
            const auto state = m_server.state();
            return state ? (*state)["faults"].value("holding", 0) : 0;
        };
        // The network switch happens only once the request is held, so its answer surely returns
        // late.
        QTRY_COMPARE(holding(), 1);

        // The user switches to another network, whose state is on screen.
        ZarvoNetworkModel other;
        other.networkID = "network-b";
        other.deviceID = "device-b";
        other.networkSetupResponse.deviceID = "device-b";
        // network-b gets its own groups, devices, data and certificate, all on screen before the
        // old answer arrives.
        AppState::setUserCurrentNetwork(other);
        GroupModel hub;
        hub.groupID = "hub-b";
        hub.networkID = "network-b";
        hub.groupName = "Hub B";
        AppState::allGroups = {hub};
        Device device;
        device.deviceID = "device-b";
        AppState::currentDeviceList = DeviceList{{device}};
        AppState::currentNetworkData = NetworkDataModel{std::string("network-b"), std::nullopt};
        ZarvoCertificate certB = cert;
        certB.certificateID = "cert-b";
        certB.networkID = "network-b";
        AppState::allCerts = {certB};
        // The state of network-b that the stale answer must leave alone.
        const Snapshot before = takeSnapshot(*m_device->stores);

        m_server.admin("POST", QStringLiteral("/admin/faults/release"), {});
        QTRY_VERIFY(done);
        // Lets queued posts arrive before they are counted.
        QCoreApplication::processEvents();
        QVERIFY(takeSnapshot(*m_device->stores) == before);
        QCOMPARE(posts, 0);
        QVERIFY(!answered);
        // The index stays -1: the dropped answer was not an endpoint failure.
        QCOMPARE(AppState::lastFailedProxyIndex, -1);  // the answer itself was fine
    }
};

// Runs the case without a GUI application.
ZARVO_TEST_GUILESS_MAIN(TestApiBackend)
#include "test_api_backend.moc"
