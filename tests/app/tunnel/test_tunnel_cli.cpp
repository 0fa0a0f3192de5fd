// The CLI's tunnel commands over the fake plug-in and a scripted helper channel.
#include "tunneltestsupport.h"

#include "app/storage/stores.h"
#include "app/tunnel/tunnelutils.h"
#include "cli/tunnel_commands.h"
#include "platform/fake/fakestores.h"

#include <QtTest>

using namespace zarvo;
using namespace zarvo::test;
using namespace zarvo::cli;

namespace {

// Finds a CLI command by name in tunnelCommands(). An unknown name aborts the whole run through
// qFatal, so no reference is ever returned for a name that is not there.
const Command &command(const QString &name)
{
    for (const Command &c : tunnelCommands())
        if (c.name == name)
            return c;
    qFatal("no command %s", qPrintable(name));
}

// Installs network "n1" for device "me", with a configuration but no ipNetwork, and sets userID
// "user-1" in the global AppState. The peer's endpoint is what "up" must hand to the plug-in as
// the server address.
void setNetwork()
{
    ZarvoNetworkModel network;
    network.networkID = "n1";
    network.deviceID = "me";
    network.networkSetupResponse.deviceID = "me";
    WgConfigModel config;
    config.interface = WgInterfaceModel{"PRIV=", "10.7.0.2/32", 51820, std::nullopt};
    config.peers = {WgPeerModel{"HUB=", "203.0.113.1:51820", "10.7.0.0/24", std::nullopt}};
    network.networkSetupResponse.wgConfig = config;
    AppState::userCurrentNetwork = network;
    AppState::userID = "user-1";
}

}  // namespace

class TestTunnelCli : public QObject, protected TunnelWorld
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void upAndDown_data();
    void upAndDown();
    void upWithoutNetwork();
    void upSaysWhyInJson_data();
    void upSaysWhyInJson();
    void upWaitsForApproval_data();
    void upWaitsForApproval();
    void tunnelShowsStateAndStage();
    void exitNodeStatus();

};

// Each test starts from a restarted world, with a fresh FakeSecureStore installed as the secure
// store.
void TestTunnelCli::init()
{
    restartTunnelWorld();
    setSecureStore(std::make_shared<FakeSecureStore>());
}

// Undoes the global installs that tests make: the approval interactivity override, the secure
// store and the exit-node backend.
void TestTunnelCli::cleanup()
{
    setHelperApprovalInteractive(std::nullopt);
    setSecureStore(nullptr);
    ExitNodeBackend::setCurrent({});
}

// A failed "up" reports the state and stage it ended in, then the failure kind and detail, as in
// "startFailed: the tunnel went down while starting (stage disconnected)".
void TestTunnelCli::upAndDown_data()
{
    QTest::addColumn<QString>("stageAfterStart");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::newRow("comes up") << "connected" << true << "tunnel up";
    QTest::newRow("does not come up") << "disconnected" << false
                                      << "the tunnel did not come up (state idle, stage disconnected): startFailed: the tunnel "
                                         "went down while starting (stage disconnected)";
}

void TestTunnelCli::upAndDown()
{
    QFETCH(QString, stageAfterStart);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    setNetwork();
    // The stage the fake plug-in moves to once it is started decides whether "up" succeeds.
    m_plugin->stageAfterStart = stageAfterStart;

    const auto result = runFor(*m_time, command("up").run({}));
    QVERIFY(result);
    QCOMPARE(result->ok, ok);
    // On success the message is the first output line. On failure it is the error text.
    QCOMPARE(ok ? result->lines.value(0) : result->error, text);
    QCOMPARE(m_plugin->startCalls.size(), std::size_t(1));
    // The server address handed to the plug-in is the network's peer endpoint.
    QCOMPARE(m_plugin->startCalls[0].serverAddress, QStringLiteral("203.0.113.1:51820"));
    if (ok)
        QCOMPARE(result->json["connected"].get<bool>(), true);

    // "down" is run after either outcome. It reports success, stage "disconnected" and exactly one
    // stop.
    const auto stopped = runFor(*m_time, command("down").run({}));
    QVERIFY(stopped && stopped->ok);
    QCOMPARE(stopped->lines.value(0), QStringLiteral("tunnel stopped"));
    QCOMPARE(stopped->json["stage"].get<std::string>(), std::string("disconnected"));
    QCOMPARE(m_plugin->stopCount, 1);
}

void TestTunnelCli::upWithoutNetwork()
{
    // After restartTunnelWorld no current network is set, so "up" fails before any start reaches
    // the plug-in.
    const auto result = runFor(*m_time, command("up").run({}));
    QVERIFY(result);
    QVERIFY(!result->ok);
    QCOMPARE(result->error, QStringLiteral("no current network; create or join one first"));
    QVERIFY(m_plugin->startCalls.empty());
}

// "zarvo up --json" hands scripts the outcome and, on failure, its kind and the helper's text.
void TestTunnelCli::upSaysWhyInJson_data()
{
    // Reply of the helper channel's "status" request, before the start.
    QTest::addColumn<QString>("status");        // the helper channel's "status"
    QTest::addColumn<QString>("startError");    // a failing plug-in start's text (unreachable helper)
    QTest::addColumn<QString>("stageAfterStart");
    QTest::addColumn<QString>("reason");        // the helper's reason reported with that stage
    QTest::addColumn<QString>("json");

    // Shared start of every failing row, with the stage filled in for %1. The comparison is on the
    // dumped text, so key order and spacing must match exactly.
    const QString prefix = QStringLiteral(R"({"state":"idle","stage":"%1","connected":false,"started":false,)");
    QTest::newRow("comes up") << "activated" << "" << "connected" << ""
                              << R"({"state":"connected","stage":"connected","connected":true,"started":true,"failure":null})";
    QTest::newRow("configuration refused")
        << "activated" << "" << "invalid" << "line 2: unknown key PostUp"
        << prefix.arg("invalid") + R"("failure":{"kind":"configurationRefused","detail":"line 2: unknown key PostUp"}})";
    // The plug-in's start itself fails. The stage stays disconnected even though stageAfterStart
    // says connected, and the failure kind is unreachable with the start's text as detail.
    QTest::newRow("helper unreachable")
        << "notEmbedded" << "the tunnel helper is not running (/run/zarvonetworks/tunneld.sock)" << "connected" << ""
        << prefix.arg("disconnected") +
               R"j("failure":{"kind":"unreachable","detail":"the tunnel helper is not running (/run/zarvonetworks/tunneld.sock)"}})j";
    // With approval not interactive, "needsApproval" is not waited for. It becomes a notAllowed
    // failure whose detail is the status text.
    QTest::newRow("not approved") << "needsApproval" << "" << "connected" << ""
                                  << prefix.arg("disconnected") + R"("failure":{"kind":"notAllowed","detail":"needsApproval"}})";
}

void TestTunnelCli::upSaysWhyInJson()
{
    QFETCH(QString, status);
    QFETCH(QString, startError);
    QFETCH(QString, stageAfterStart);
    QFETCH(QString, reason);
    QFETCH(QString, json);
    // A non-interactive approval makes the "needsApproval" row fail at once instead of polling, as
    // the "no terminal" row of upWaitsForApproval shows.
    setHelperApprovalInteractive(false);
    setNetwork();
    m_sysext->replies = {{"status", status}};
    if (!startError.isEmpty())
        m_plugin->startResult = PluginResult::failure(startError, TunnelFailureKind::unreachable);
    m_plugin->emitOnChange = true;
    m_plugin->stageAfterStart = stageAfterStart;
    m_plugin->detailAfterStart = reason;

    const auto result = runFor(*m_time, command("up").run({}));
    QVERIFY(result);
    QCOMPARE(QString::fromStdString(result->json.dump()), json);
    // The command's ok must agree with the "started" field of its JSON.
    QCOMPARE(result->ok, result->json["started"].get<bool>());
    // The human-readable error ends with the same detail that the JSON failure carries.
    if (!result->ok)
        QVERIFY2(result->error.endsWith(QString::fromStdString(result->json["failure"]["detail"].get<std::string>())),
                 qPrintable(result->error));
}

// The rows fit a 2 s poll interval. Approval given at 5000 ms is first seen by the poll at 6000
// ms, the third. The two-minute limit makes 120 / 2 = 60 polls.
void TestTunnelCli::upWaitsForApproval_data()
{
    QTest::addColumn<qint64>("approvedAfterMs");  // -1: never
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("statusChecks");  // "status" calls after the first
    QTest::addColumn<bool>("interactive");
    QTest::newRow("approved after 5 s: seen at the third poll") << qint64(5000) << true << 3 << true;
    QTest::newRow("never approved: gives up after 2 minutes") << qint64(-1) << false << 60 << true;
    QTest::newRow("no terminal: no wait") << qint64(-1) << false << 0 << false;
}

void TestTunnelCli::upWaitsForApproval()
{
    QFETCH(qint64, approvedAfterMs);
    QFETCH(bool, ok);
    QFETCH(int, statusChecks);
    QFETCH(bool, interactive);
    setHelperApprovalInteractive(interactive);
    setNetwork();
    m_sysext->replies = {{"status", "needsApproval"}, {"openSettings", "<none>"}};
    // The timer is held here so it lives, and can fire in virtual time, while the command runs.
    std::unique_ptr<Timer> approval;
    if (approvedAfterMs >= 0)
        approval = Timer::singleShot(approvedAfterMs, [this] { m_sysext->replies["status"] = QStringLiteral("activated"); });

    // The 200 s limit covers the two-minute approval wait.
    const auto result = runFor(*m_time, command("up").run({}), 200'000);
    QVERIFY(result);
    QCOMPARE(result->ok, ok);
    // Settings are opened once, and only when approval is interactive.
    QCOMPARE(m_sysext->calls.count(QStringLiteral("openSettings")), interactive ? 1 : 0);
    // The 1 counts the first status check made before any waiting.
    QCOMPARE(m_sysext->calls.count(QStringLiteral("status")), 1 + statusChecks);
    QCOMPARE(m_plugin->startCalls.size(), std::size_t(ok ? 1 : 0));
}

void TestTunnelCli::tunnelShowsStateAndStage()
{
    setNetwork();
    // A "reasserting" stage still shows as state connected.
    m_plugin->reportStage(tunnelstage::reasserting);
    const auto result = runFor(*m_time, command("tunnel").run({}));
    QVERIFY(result && result->ok);
    QCOMPARE(result->lines, (QStringList{"state: connected", "stage: reasserting", "connected: yes", "network: n1"}));
    QCOMPARE(result->json["networkID"].get<std::string>(), std::string("n1"));
}

void TestTunnelCli::exitNodeStatus()
{
    setNetwork();
    Device exitDevice;
    exitDevice.deviceID = "ex";
    ExitNode node;
    node.publicIp = "198.51.100.7";
    node.listenPort = "51821";
    node.isInUse = true;
    OrderedMap<WgPeerModel> users;
    users.set("me", WgPeerModel{"ME=", std::nullopt, "10.7.0.2/32", std::nullopt});
    node.peers = users;
    exitDevice.exitNode = node;
    ExitNodeBackend backend;
    // The device is captured by value, so the callback does not refer to this function's local.
    backend.refreshDeviceList = [exitDevice]() -> QCoro::Task<bool> {
        AppState::currentDeviceList = DeviceList{{exitDevice}};
        co_return true;
    };
    backend.getDevicePublicIP = []() -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; };
    backend.removeExitNode = [](std::string, std::string) -> QCoro::Task<bool> { co_return false; };
    ExitNodeBackend::setCurrent(backend);

    const auto result = runFor(*m_time, command("exit-node").run({"status"}));
    QVERIFY(result && result->ok);
    // The status line joins publicIp and listenPort as "address:port" after the device ID.
    QVERIFY(result->lines.contains(QStringLiteral("exit node in use:              ex (198.51.100.7:51821)")));
    QCOMPARE(result->json["exitNodeInUse"]["deviceID"].get<std::string>(), std::string("ex"));
    // This device is not reported as a local exit-node peer.
    QCOMPARE(result->json["localExitNodePeer"].get<bool>(), false);

    // An unknown subcommand fails with the usage text.
    const auto wrong = runFor(*m_time, command("exit-node").run({"frobnicate"}));
    QVERIFY(wrong && !wrong->ok);
    QCOMPARE(wrong->error, QStringLiteral("usage: zarvo exit-node status|list|use|stop|broadcast|unbroadcast"));
}

QTEST_GUILESS_MAIN(TestTunnelCli)
#include "test_tunnel_cli.moc"
