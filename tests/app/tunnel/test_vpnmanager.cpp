// VpnManager over the fake plug-in, a scripted helper channel and virtual time.
#include "tunneltestsupport.h"

#include "app/tunnel/tunnelutils.h"
#include "app/tunnel_linux/linuxtunnelplugin.h"
#include "core/wireguard/wg_text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace zarvo;
using namespace zarvo::test;

namespace {

WgPeerModel peer(std::string key, std::optional<std::string> endpoint)
{
    return WgPeerModel{std::move(key), std::move(endpoint), "10.0.0.0/24", std::nullopt};
}

// Configuration with a fixed interface and the given peers.
WgConfigModel configWith(std::vector<WgPeerModel> peers)
{
    WgConfigModel config;
    config.interface = WgInterfaceModel{"PRIV=", "10.0.0.2/32", 51820, std::nullopt};
    config.peers = std::move(peers);
    return config;
}

// Reads the first argument of each recorded stateChanged emission as a VpnManagerState and returns
// the state names in emission order.
QStringList toStrings(const QList<QList<QVariant>> &emissions)
{
    QStringList names;
    for (const auto &args : emissions)
        names << vpnManagerStateName(args.at(0).value<VpnManagerState>());
    return names;
}

// Formats a failure as "kind: detail", or "none" when absent, so lastFailure() can be compared as
// one string.
QString failureText(const std::optional<TunnelFailure> &failure)
{
    return failure ? tunnelFailureKindName(failure->kind) + QStringLiteral(": ") + failure->detail : QStringLiteral("none");
}

// zarvo-tunneld as its client sees it: a UNIX socket that answers each request line from a
// script per operation, keeps subscriptions open, or refuses every caller with one line.
class ScriptedHelper : public QObject
{
public:
    // Operations missing here are answered with {"ok":true,"stage":"disconnected"}.
    QHash<QString, QByteArray> answers;  // operation -> answer line
    // When not empty, every caller gets only this line, and its connection is then closed.
    QByteArray refusal;                   // when set: written at accept, then the connection closes

    // Listens on a socket inside a fresh temporary directory, so each test gets a socket path of
    // its own.
    ScriptedHelper()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_server.listen(path()));
        connect(&m_server, &QLocalServer::newConnection, this, &ScriptedHelper::accept);
    }
    QString path() const { return m_dir.filePath(QStringLiteral("tunneld.sock")); }

private:
    // Handles every pending connection. Each socket deletes itself once disconnected. For a served
    // connection, each complete line is read as a JSON request and answered with the script line
    // for its "op", plus a newline. A partial line waits for more data because of canReadLine.
    void accept()
    {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!refusal.isEmpty()) {
                socket->write(refusal + '\n');
                socket->disconnectFromServer();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                while (socket->canReadLine()) {
                    const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
                    const QString op = request.value(QLatin1String("op")).toString();
                    socket->write(answers.value(op, R"({"ok":true,"stage":"disconnected"})") + '\n');
                }
            });
        }
    }
    // Declared before m_server. The directory then exists before the server listens in it, and is
    // removed only after the server is destroyed.
    QTemporaryDir m_dir;
    QLocalServer m_server;
};

}  // namespace

class TestVpnManager : public QObject, protected TunnelWorld
{
    Q_OBJECT
private slots:
    void init();
    void stageCodes();
    void startHandsTheConfigurationOver_data();
    void startHandsTheConfigurationOver();
    void settleWait_data();
    void settleWait();
    void stageEvents_data();
    void stageEvents();
    void equalStatesPublishOnce();
    void startIsRefusedWhileDeniedOrStarting();
    void platformErrorDuringStart_data();
    void platformErrorDuringStart();
    void stop_data();
    void stop();
    void systemExtension_data();
    void systemExtension();
    void approverGetsStatusCheckAndSettingsOpener();
    void wipingHookStopsTheTunnel();
    void failureReasons_data();
    void failureReasons();
    void helperFailuresThroughTheLinuxPlugin_data();
    void helperFailuresThroughTheLinuxPlugin();
    void refusedConfigurationBlocksNothing();
    void propertiesForQml();

};

// Every test starts from a restarted tunnel world, with the fake plug-in, the fake helper channel
// and the virtual clock.
void TestVpnManager::init()
{
    restartTunnelWorld();
}

// The 13 codes are listed in TunnelStage's value order, from 0 to 12. Each one must map both ways.
// Lookup is case-sensitive, so "Connected" is refused, and an empty text has no stage.
void TestVpnManager::stageCodes()
{
    const QStringList codes = {"connected",    "connecting",     "disconnecting", "disconnected", "waitingConnection",
                               "authenticating", "reconnect",    "reasserting",   "noConnection", "preparing",
                               "denied",       "invalid",        "exiting"};
    for (int i = 0; i < codes.size(); ++i) {
        QVERIFY(tunnelStageFromCode(codes[i]) == std::optional<TunnelStage>(static_cast<TunnelStage>(i)));
        QCOMPARE(tunnelStageName(static_cast<TunnelStage>(i)), codes[i]);
    }
    QVERIFY(!tunnelStageFromCode(QStringLiteral("Connected")).has_value());
    QVERIFY(!tunnelStageFromCode(QString()).has_value());
}

// The server address comes from the peers. It is empty with none, the endpoint of the only peer
// with one, and the second peer's endpoint with two or more.
void TestVpnManager::startHandsTheConfigurationOver_data()
{
    QTest::addColumn<int>("peerCount");
    QTest::addColumn<QString>("serverAddress");
    QTest::newRow("no peers") << 0 << "";
    QTest::newRow("one peer: its endpoint") << 1 << "e1:1";
    QTest::newRow("two peers: the second") << 2 << "e2:1";
    QTest::newRow("three peers: the second") << 3 << "e2:1";
}

void TestVpnManager::startHandsTheConfigurationOver()
{
    QFETCH(int, peerCount);
    QFETCH(QString, serverAddress);
    std::vector<WgPeerModel> peers;
    for (int i = 1; i <= peerCount; ++i)
        peers.push_back(peer("K" + std::to_string(i), "e" + std::to_string(i) + ":1"));
    const WgConfigModel config = configWith(peers);

    // A successful start initializes the plug-in once, as ("zv0", "zv0"). It starts the plug-in
    // once, with the toWgConfig text of the configuration, and asks the helper channel only for
    // "status".
    QCOMPARE(runFor(*m_time, VpnManager::instance().startTunnel(config)), std::optional<bool>(true));
    QCOMPARE(VpnManager::instance().state(), VpnManagerState::connected);
    QCOMPARE(m_plugin->initializeCalls.size(), std::size_t(1));
    QCOMPARE(m_plugin->initializeCalls[0], std::make_pair(QStringLiteral("zv0"), QStringLiteral("zv0")));
    QCOMPARE(m_plugin->startCalls.size(), std::size_t(1));
    QCOMPARE(m_plugin->startCalls[0].serverAddress, serverAddress);
    QCOMPARE(m_plugin->startCalls[0].configText, QString::fromStdString(toWgConfig(config)));
    QCOMPARE(m_plugin->startCalls[0].providerBundleIdentifier,
             QStringLiteral("com.plenwickapp.macos.zarvo-direct.systemextension"));
    QCOMPARE(m_sysext->calls, QStringList{"status"});

    // An absent endpoint counts as the empty text.
    QCOMPARE(tunnelServerAddress(configWith({peer("A", std::nullopt), peer("B", std::nullopt)})), QString());
}

// Traced from the rows. Stages are queried every 500 ms, so four scripted stages mean three waits,
// or 1500 ms. connected and reasserting succeed. A silent query, an unknown code, exiting, denied
// or invalid end the wait with no. After 12 s the wait gives up.
void TestVpnManager::settleWait_data()
{
    QTest::addColumn<QStringList>("stages");  // "-" for a query that answers nothing
    QTest::addColumn<QString>("afterwards");  // the stage once the script is used up
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("state");
    QTest::addColumn<qint64>("elapsedMs");

    QTest::newRow("connected") << QStringList{"connected"} << "connected" << true << "connected" << qint64(0);
    QTest::newRow("reasserting") << QStringList{"reasserting"} << "reasserting" << true << "connected" << qint64(0);
    QTest::newRow("polled every 500 ms") << QStringList{"connecting", "preparing", "authenticating", "connected"}
                                         << "connected" << true << "connected" << qint64(1500);
    QTest::newRow("silent query ends the wait") << QStringList{"-"} << "connected" << false << "idle" << qint64(0);
    QTest::newRow("unknown code reads as disconnected") << QStringList{"Sideways"} << "connected" << false << "idle"
                                                        << qint64(0);
    QTest::newRow("exiting") << QStringList{"waitingConnection", "exiting"} << "connected" << false << "idle"
                             << qint64(500);
    QTest::newRow("denied") << QStringList{"reconnect", "denied"} << "denied" << false << "denied" << qint64(500);
    QTest::newRow("invalid blocks nothing") << QStringList{"invalid"} << "invalid" << false << "idle" << qint64(0);
    QTest::newRow("still connecting after 12 s") << QStringList{} << "connecting" << false << "idle" << qint64(12000);

    // 24 "connecting" answers use up the polls from 0 to 11500 ms. The final "connected" is read
    // by the check at the 12000 ms deadline, so the answer is yes at exactly 12 s.
    QStringList connectingThenUp(24, QStringLiteral("connecting"));
    connectingThenUp << QStringLiteral("connected");
    QTest::newRow("deadline answer comes from isConnected") << connectingThenUp << "connecting" << true << "connected"
                                                            << qint64(12000);
}

void TestVpnManager::settleWait()
{
    QFETCH(QStringList, stages);
    QFETCH(QString, afterwards);
    QFETCH(bool, result);
    QFETCH(QString, state);
    QFETCH(qint64, elapsedMs);

    // Clears the fake's own post-start stage, so only the scripted queries drive the wait.
    m_plugin->stageAfterStart.reset();
    for (const QString &stage : stages)
        m_plugin->scriptedStages.push_back(stage == QStringLiteral("-") ? std::nullopt : std::optional<QString>(stage));
    // Once the script is used up, every stage query answers this.
    m_plugin->currentStage = afterwards;

    const qint64 start = m_time->nowMs();
    // The start is wrapped in Running so the clock can be advanced in 10 ms steps until it
    // finishes.
    Running<bool> running(VpnManager::instance().startTunnel(configWith({peer("A", "e:1")})));
    QVERIFY(m_time->advanceUntil([&] { return running.done(); }, 20'000, 10));
    QCOMPARE(running.value(), result);
    QCOMPARE(vpnManagerStateName(VpnManager::instance().state()), state);
    // The done check runs every 10 ms of virtual time.
    QVERIFY2(m_time->nowMs() - start - elapsedMs < 10 && m_time->nowMs() - start >= elapsedMs,
             qPrintable(QString::number(m_time->nowMs() - start)));
    // The settle wait never sets the permission flag itself.
    QVERIFY(!AppState::vpnPermissionDenied);
}

// Maps each reported stage to the manager's state, its effect on the permission flag and the
// number of posts counted. connected and reasserting clear the flag and post once, denied sets it
// and posts, and invalid posts but leaves the flag clear. While disconnecting, a disconnected or
// unknown stage keeps the state at disconnecting.
void TestVpnManager::stageEvents_data()
{
    QTest::addColumn<QString>("before");  // a stage reported first, or empty
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("flagBefore");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<int>("posts");

    QTest::newRow("connected clears the flag") << "" << "connected" << true << "connected" << false << 1;
    QTest::newRow("reasserting") << "" << "reasserting" << true << "connected" << false << 1;
    QTest::newRow("connecting") << "" << "connecting" << false << "creatingTunnel" << false << 0;
    QTest::newRow("preparing keeps the flag") << "" << "preparing" << true << "creatingTunnel" << true << 0;
    QTest::newRow("disconnecting") << "connected" << "disconnecting" << false << "disconnecting" << false << 0;
    QTest::newRow("exiting") << "" << "exiting" << false << "disconnecting" << false << 0;
    QTest::newRow("denied sets the flag") << "" << "denied" << false << "denied" << true << 1;
    QTest::newRow("invalid leaves the flag clear") << "connected" << "invalid" << false << "idle" << false << 1;
    QTest::newRow("disconnected while disconnecting") << "exiting" << "disconnected" << false << "disconnecting" << false
                                                     << 0;
    QTest::newRow("disconnected while connected") << "connected" << "disconnected" << false << "idle" << false << 0;
    QTest::newRow("unknown event reads as noConnection") << "connected" << "gone" << false << "idle" << false << 0;
    QTest::newRow("unknown event while disconnecting") << "disconnecting" << "gone" << false << "disconnecting" << false
                                                       << 0;
}

void TestVpnManager::stageEvents()
{
    QFETCH(QString, before);
    QFETCH(QString, event);
    QFETCH(bool, flagBefore);
    QFETCH(QString, state);
    QFETCH(bool, flag);
    QFETCH(int, posts);

    // The optional earlier stage sets the state the event arrives in.
    if (!before.isEmpty())
        m_plugin->reportStage(before);
    // Set after the earlier stage is reported, so only the event under test can change the flag.
    AppState::vpnPermissionDenied = flagBefore;
    // Pending work from the setup runs before the counter exists, so only the event's posts are
    // counted.
    m_time->drain();
    PostCounter counter;
    m_plugin->reportStage(event);
    m_time->drain();
    QCOMPARE(vpnManagerStateName(VpnManager::instance().state()), state);
    QCOMPARE(AppState::vpnPermissionDenied, flag);
    QCOMPARE(counter.count, posts);
}

// Six stages fall into three states. stateChanged fires only when the state actually changes.
void TestVpnManager::equalStatesPublishOnce()
{
    QSignalSpy spy(&VpnManager::instance(), &VpnManager::stateChanged);
    m_plugin->reportStage(tunnelstage::connecting);
    m_plugin->reportStage(tunnelstage::waitingConnection);  // the same state
    m_plugin->reportStage(tunnelstage::connected);
    m_plugin->reportStage(tunnelstage::reasserting);        // the same state
    m_plugin->reportStage(tunnelstage::disconnected);
    m_plugin->reportStage(tunnelstage::noConnection);       // the same state
    QCOMPARE(toStrings(spy), (QStringList{"creatingTunnel", "connected", "idle"}));
}

// While permission is denied, a start answers no at once: no helper request, no plug-in call and
// no state change.
void TestVpnManager::startIsRefusedWhileDeniedOrStarting()
{
    QSignalSpy spy(&VpnManager::instance(), &VpnManager::stateChanged);
    AppState::vpnPermissionDenied = true;
    QCOMPARE(runFor(*m_time, VpnManager::instance().startTunnel(configWith({}))), std::optional<bool>(false));
    QVERIFY(m_sysext->calls.isEmpty());
    QVERIFY(m_plugin->initializeCalls.empty());
    QVERIFY(m_plugin->startCalls.empty());
    QCOMPARE(spy.count(), 0);

    // A start while another one settles answers no without touching anything.
    AppState::vpnPermissionDenied = false;
    // The stage stays "connecting", so the first start is still settling when the second one comes
    // 1 s later.
    m_plugin->stageAfterStart.reset();
    m_plugin->currentStage = tunnelstage::connecting;
    Running<bool> first(VpnManager::instance().startTunnel(configWith({})));
    m_time->advance(1000);
    QCOMPARE(VpnManager::instance().state(), VpnManagerState::creatingTunnel);
    QCOMPARE(runFor(*m_time, VpnManager::instance().startTunnel(configWith({}))), std::optional<bool>(false));
    QCOMPARE(m_plugin->startCalls.size(), std::size_t(1));
    // Once the stage turns connected, the next 500 ms poll lets the first start succeed within the
    // 1000 ms allowed.
    m_plugin->currentStage = tunnelstage::connected;
    QVERIFY(m_time->advanceUntil([&] { return first.done(); }, 1000));
    QVERIFY(first.value());

    // The flag blocks also the Utils wrapper.
    AppState::vpnPermissionDenied = true;
    // Only the first start ever reached the plug-in, so the wrapper was also refused before
    // starting.
    QCOMPARE(runFor(*m_time, Utils::startTunnelWithConfig(configWith({}))), std::optional<bool>(false));
    QCOMPARE(m_plugin->startCalls.size(), std::size_t(1));
}

// After a failing initialize or start, the tunnel is stopped only if it is up (connected or
// reasserting), and the stop comes after 3 s. If it is already down, the answer comes at once
// without a stop. A failed initialize means no start call is made.
void TestVpnManager::platformErrorDuringStart_data()
{
    QTest::addColumn<bool>("initializeFails");
    QTest::addColumn<QString>("stageAtError");
    QTest::addColumn<int>("stops");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::newRow("start fails, tunnel connected: stopped, 3 s") << false << "connected" << 1 << qint64(3000);
    QTest::newRow("start fails, tunnel reasserting: stopped") << false << "reasserting" << 1 << qint64(3000);
    QTest::newRow("start fails, tunnel down") << false << "disconnected" << 0 << qint64(0);
    QTest::newRow("initialize fails, tunnel connected") << true << "connected" << 1 << qint64(3000);
}

void TestVpnManager::platformErrorDuringStart()
{
    QFETCH(bool, initializeFails);
    QFETCH(QString, stageAtError);
    QFETCH(int, stops);
    QFETCH(qint64, elapsedMs);

    (initializeFails ? m_plugin->initializeResult : m_plugin->startResult) = PluginResult::failure("boom");
    m_plugin->currentStage = stageAtError;
    const qint64 start = m_time->nowMs();
    Running<bool> running(VpnManager::instance().startTunnel(configWith({peer("A", "e:1")})));
    QVERIFY(m_time->advanceUntil([&] { return running.done(); }, 10'000, 10));
    QVERIFY(!running.value());
    QCOMPARE(VpnManager::instance().state(), VpnManagerState::idle);
    QCOMPARE(m_plugin->stopCount, stops);
    QVERIFY(m_time->nowMs() - start >= elapsedMs && m_time->nowMs() - start < elapsedMs + 10);
    QCOMPARE(m_plugin->startCalls.size(), std::size_t(initializeFails ? 0 : 1));
}

// stop answers yes when the stage reaches disconnected, or when the plug-in's stop fails. It
// answers no when the tunnel stays connected, and the state then returns to connected.
void TestVpnManager::stop_data()
{
    QTest::addColumn<bool>("stopFails");
    QTest::addColumn<QString>("stageAfterStop");  // empty: the stage does not move
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("states");
    QTest::newRow("stopped") << false << "disconnected" << true << QStringList{"disconnecting", "idle"};
    QTest::newRow("still connected") << false << "" << false << QStringList{"disconnecting", "connected"};
    QTest::newRow("error counts as stopped") << true << "" << true << QStringList{"disconnecting", "idle"};
}

void TestVpnManager::stop()
{
    QFETCH(bool, stopFails);
    QFETCH(QString, stageAfterStop);
    QFETCH(bool, result);
    QFETCH(QStringList, states);

    // The tunnel is made connected first, and the spy is created after, so it records only the
    // stop's transitions.
    m_plugin->reportStage(tunnelstage::connected);
    if (stopFails)
        m_plugin->stopResult = PluginResult::failure("gone");
    m_plugin->stageAfterStop = stageAfterStop.isEmpty() ? std::nullopt : std::optional<QString>(stageAfterStop);
    QSignalSpy spy(&VpnManager::instance(), &VpnManager::stateChanged);
    QCOMPARE(runFor(*m_time, Utils::stopAllTunnels()), std::optional<bool>(result));
    QCOMPARE(toStrings(spy), states);
    QCOMPARE(m_plugin->stopCount, 1);
}

// Traced from the rows. "activated" and "notEmbedded" go on with no further request.
// "needsApproval" goes straight to the approver. "notInstalled", or no status reply, triggers
// "activate". An "activate" that never answers reaches the approver after 20000 ms. "needsReboot",
// an error or no activation reply fails and shows an error. Replies written as "<error:...>" stand
// for an error reply.
void TestVpnManager::systemExtension_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("activate");  // reply of "activate"; "<hang>" never answers
    QTest::addColumn<int>("approverAnswer");  // -1: no approver installed, 0 no, 1 yes
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("approverAsked");
    QTest::addColumn<bool>("errorShown");
    QTest::addColumn<qint64>("elapsedMs");

    const QStringList statusOnly{"status"};
    const QStringList statusActivate{"status", "activate"};
    QTest::newRow("activated") << "activated" << "" << 1 << true << statusOnly << false << false << qint64(0);
    QTest::newRow("notEmbedded goes on") << "notEmbedded" << "" << 1 << true << statusOnly << false << false << qint64(0);
    QTest::newRow("needsApproval goes straight to the approver")
        << "needsApproval" << "activated" << 1 << true << statusOnly << true << false << qint64(0);
    QTest::newRow("approval refused") << "needsApproval" << "" << 0 << false << statusOnly << true << false << qint64(0);
    QTest::newRow("no approver installed") << "needsApproval" << "" << -1 << false << statusOnly << false << false
                                           << qint64(0);
    QTest::newRow("notInstalled, activation succeeds") << "notInstalled" << "activated" << 0 << true << statusActivate
                                                       << false << false << qint64(0);
    QTest::newRow("notInstalled, activation needs approval") << "notInstalled" << "needsApproval" << 1 << true
                                                             << statusActivate << true << false << qint64(0);
    QTest::newRow("notInstalled twice reaches the approver") << "notInstalled" << "notInstalled" << 1 << true
                                                             << statusActivate << true << false << qint64(0);
    QTest::newRow("activation time-out reaches the approver") << "notInstalled" << "<hang>" << 1 << true
                                                              << statusActivate << true << false << qint64(20000);
    QTest::newRow("needsReboot is an error") << "notInstalled" << "needsReboot" << 1 << false << statusActivate << false
                                             << true << qint64(0);
    QTest::newRow("no status reply, then activated") << "<none>" << "activated" << 0 << true << statusActivate << false
                                                     << false << qint64(0);
    QTest::newRow("status error, activation error") << "<error:no helper>" << "<error:denied>" << 1 << false
                                                    << statusActivate << false << true << qint64(0);
    QTest::newRow("no activation reply is a failure") << "notInstalled" << "<none>" << 1 << false << statusActivate
                                                      << false << true << qint64(0);
}

void TestVpnManager::systemExtension()
{
    QFETCH(QString, status);
    QFETCH(QString, activate);
    QFETCH(int, approverAnswer);
    QFETCH(bool, result);
    QFETCH(QStringList, calls);
    QFETCH(bool, approverAsked);
    QFETCH(bool, errorShown);
    QFETCH(qint64, elapsedMs);

    m_sysext->replies = {{"status", status}, {"activate", activate}};
    bool asked = false;
    qint64 askedAt = -1;
    const qint64 start = m_time->nowMs();
    if (approverAnswer >= 0) {
        // Records whether and when the approver was asked, measured from the start on the virtual
        // clock.
        VpnManager::instance().setApprover([&, approverAnswer](auto, auto) -> QCoro::Task<bool> {
            asked = true;
            askedAt = m_time->nowMs() - start;
            co_return approverAnswer == 1;
        });
    }
    QStringList shown;
    // Collects each reported error's title and message in order.
    VpnManager::instance().setErrorReporter([&](const QString &title, const QString &message) { shown << title << message; });

    const std::optional<bool> started =
        runFor(*m_time, VpnManager::instance().startTunnel(configWith({peer("A", "e:1")})), 60'000);
    QCOMPARE(started, std::optional<bool>(result));
    QCOMPARE(m_sysext->calls, calls);
    QCOMPARE(asked, approverAsked);
    if (asked)
        QCOMPARE(askedAt, elapsedMs);
    const QStringList expectedShown = errorShown ? QStringList{"mac_sysext_title", "mac_sysext_failed"} : QStringList{};
    QCOMPARE(shown, expectedShown);
    QCOMPARE(m_plugin->startCalls.size(), std::size_t(result ? 1 : 0));
    // A failed start leaves the manager idle.
    if (!result)
        QCOMPARE(VpnManager::instance().state(), VpnManagerState::idle);
}

void TestVpnManager::approverGetsStatusCheckAndSettingsOpener()
{
    m_sysext->replies = {{"status", "needsApproval"}, {"openSettings", "<none>"}};
    QString checked;
    // The approver opens settings, then turns the status to "activated", then checks it. The check
    // must make a fresh status request that sees the new reply.
    VpnManager::instance().setApprover([&](VpnManager::StatusCheck check, VpnManager::SettingsOpener open) -> QCoro::Task<bool> {
        co_await open();
        m_sysext->replies["status"] = QStringLiteral("activated");
        checked = co_await check();
        co_return checked == QStringLiteral("activated");
    });
    QCOMPARE(runFor(*m_time, VpnManager::instance().startTunnel(configWith({}))), std::optional<bool>(true));
    // The first status request is the manager's own. The other two come from the approver's opener
    // and its check.
    QCOMPARE(m_sysext->calls, (QStringList{"status", "openSettings", "status"}));
    QCOMPARE(checked, QStringLiteral("activated"));

    // Reply texts: nothing is "failed", an error "failed: " and its text.
    QCOMPARE(systemExtensionReplyText(ChannelReply::nothing()), QStringLiteral("failed"));
    QCOMPARE(systemExtensionReplyText(ChannelReply::error("x y")), QStringLiteral("failed: x y"));
    QCOMPARE(systemExtensionReplyText(ChannelReply::text("needsReboot")), QStringLiteral("needsReboot"));
}

// The hook is set after the world restarts. Calling it stops a connected tunnel and leaves the
// manager idle once 10 ms of virtual time have passed.
void TestVpnManager::wipingHookStopsTheTunnel()
{
    QVERIFY(AppState::stopAllTunnelsHook);
    m_plugin->reportStage(tunnelstage::connected);
    AppState::stopAllTunnelsHook();
    m_time->advance(10);
    QCOMPARE(m_plugin->stopCount, 1);
    QCOMPARE(VpnManager::instance().state(), VpnManagerState::idle);
}

// Why a start answered no, for every way it can: kind and detail as lastFailure() keeps them, the
// permission flag and the state.
void TestVpnManager::failureReasons_data()
{
    QTest::addColumn<QString>("status");           // reply of "status"
    QTest::addColumn<QString>("activate");         // reply of "activate"
    QTest::addColumn<QString>("initializeError");  // "kind|text" for a failing initialize
    QTest::addColumn<QString>("startError");       // "kind|text" for a failing start
    QTest::addColumn<QString>("stageAfterStart");
    QTest::addColumn<QString>("reason");           // reported with that stage
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QString>("state");

    // Stage the fake moves to after a start. It is used by every row whose failure happens
    // earlier.
    const QString up = QStringLiteral("connected");
    QTest::newRow("helper not running (start)")
        << "notEmbedded" << "" << "" << "unreachable|the tunnel helper is not running (/run/x.sock)" << up << ""
        << "unreachable: the tunnel helper is not running (/run/x.sock)" << false << "idle";
    QTest::newRow("helper not running (initialize)")
        << "notEmbedded" << "" << "unreachable|no answer from the tunnel helper" << "" << up << ""
        << "unreachable: no answer from the tunnel helper" << false << "idle";
    QTest::newRow("bring-up failed") << "activated" << "" << "" << "startFailed|wireguard-go did not start" << up << ""
                                     << "startFailed: wireguard-go did not start" << false << "idle";
    QTest::newRow("configuration refused, with the helper's reason")
        << "activated" << "" << "" << "" << "invalid" << "line 2: PostUp is not accepted"
        << "configurationRefused: line 2: PostUp is not accepted" << false << "idle";
    QTest::newRow("configuration refused, no reason given")
        << "activated" << "" << "" << "" << "invalid" << ""
        << "configurationRefused: the tunnel service refused the configuration" << false << "idle";
    // The only row that sets the permission flag and leaves the state at denied.
    QTest::newRow("denied, with the helper's reason")
        << "activated" << "" << "" << "" << "denied" << "denied: user alice is not a member of the group"
        << "notAllowed: denied: user alice is not a member of the group" << true << "denied";
    QTest::newRow("went down while starting") << "activated" << "" << "" << "" << "disconnected" << ""
                                              << "startFailed: the tunnel went down while starting (stage disconnected)"
                                              << false << "idle";
    QTest::newRow("still connecting after 12 s") << "activated" << "" << "" << "" << "connecting" << ""
                                                 << "startFailed: the tunnel did not connect within 12 s" << false << "idle";
    // Approval is not granted, because no approver is installed in this test.
    QTest::newRow("approval not granted") << "needsApproval" << "" << "" << "" << up << ""
                                          << "notAllowed: needsApproval" << false << "idle";
    // An activation that again answers "notInstalled" gives kind notInstalled, with that reply as
    // its detail.
    QTest::newRow("helper not installed") << "notInstalled" << "notInstalled" << "" << "" << up << ""
                                          << "notInstalled: notInstalled" << false << "idle";
    // An error reply to "activate" gives kind unreachable, with the error's own text as detail.
    QTest::newRow("activation failed") << "notInstalled" << "<error:systemctl start zarvo-tunneld failed>" << "" << ""
                                       << up << "" << "unreachable: systemctl start zarvo-tunneld failed" << false << "idle";
    QTest::newRow("activation unanswered") << "notInstalled" << "<none>" << "" << "" << up << ""
                                           << "unreachable: the tunnel helper gave no answer" << false << "idle";
    // "needsReboot" is reported under kind notInstalled.
    QTest::newRow("reboot needed") << "notInstalled" << "needsReboot" << "" << "" << up << ""
                                   << "notInstalled: needsReboot" << false << "idle";
}

void TestVpnManager::failureReasons()
{
    QFETCH(QString, status);
    QFETCH(QString, activate);
    QFETCH(QString, initializeError);
    QFETCH(QString, startError);
    QFETCH(QString, stageAfterStart);
    QFETCH(QString, reason);
    QFETCH(QString, failure);
    QFETCH(bool, flag);
    QFETCH(QString, state);

    // Parses "kind|text". The kind is the text before the first '|', and the detail is everything
    // after it, so the detail may contain '|'. Only unreachable and startFailed are recognized.
    // Anything else, including an empty script, is a success. For example, "unreachable|no answer"
    // gives failure("no answer", unreachable).
    const auto scripted = [](const QString &script) {
        const QString kind = script.section(QLatin1Char('|'), 0, 0);
        for (TunnelFailureKind k : {TunnelFailureKind::unreachable, TunnelFailureKind::startFailed})
            if (tunnelFailureKindName(k) == kind)
                return PluginResult::failure(script.section(QLatin1Char('|'), 1), k);
        return PluginResult::success();
    };
    m_sysext->replies = {{"status", status}, {"activate", activate}};
    m_plugin->initializeResult = scripted(initializeError);
    m_plugin->startResult = scripted(startError);
    m_plugin->stageAfterStart = stageAfterStart;
    m_plugin->detailAfterStart = reason;
    m_plugin->emitOnChange = true;

    const std::optional<bool> started = runFor(*m_time, VpnManager::instance().startTunnel(configWith({peer("A", "e:1")})));
    QCOMPARE(started, std::optional<bool>(false));
    QCOMPARE(failureText(VpnManager::instance().lastFailure()), failure);
    QCOMPARE(AppState::vpnPermissionDenied, flag);
    QCOMPARE(vpnManagerStateName(VpnManager::instance().state()), state);

    // The next start that connects clears the reason.
    AppState::vpnPermissionDenied = false;
    m_sysext->replies = {{"status", "activated"}};
    m_plugin->initializeResult = m_plugin->startResult = PluginResult::success();
    m_plugin->stageAfterStart = tunnelstage::connected;
    QCOMPARE(runFor(*m_time, VpnManager::instance().startTunnel(configWith({}))), std::optional<bool>(true));
    // A start that connects clears the kept failure.
    QCOMPARE(failureText(VpnManager::instance().lastFailure()), QStringLiteral("none"));
}

// The real Linux plug-in against a scripted helper socket: the helper's own words reach
// lastFailure().
void TestVpnManager::helperFailuresThroughTheLinuxPlugin_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<QByteArray>("refusal");
    QTest::addColumn<QByteArray>("startAnswer");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("flag");

    // The socket path gets an ".absent" suffix, so nothing listens there.
    QTest::newRow("nothing listens") << false << QByteArray() << QByteArray() << "unreachable: the tunnel helper is not running"
                                     << false;
    // The refusal line is written at accept. It reaches lastFailure() as notAllowed and sets the
    // permission flag.
    QTest::newRow("caller outside the group")
        << true << QByteArray(R"({"ok":false,"stage":"denied","error":"denied: user alice is not a member of the group \"zv\""})")
        << QByteArray() << R"(notAllowed: denied: user alice is not a member of the group "zv")" << true;
    QTest::newRow("configuration refused")
        << true << QByteArray() << QByteArray(R"({"ok":false,"stage":"invalid","error":"line 2: unknown key PostUp"})")
        << "configurationRefused: line 2: unknown key PostUp" << false;
    QTest::newRow("bring-up failed")
        << true << QByteArray() << QByteArray(R"({"ok":false,"stage":"disconnected","error":"wireguard-go did not start"})")
        << "startFailed: wireguard-go did not start" << false;
    // An answer that is not JSON gives kind unreachable.
    QTest::newRow("unreadable answer") << true << QByteArray() << QByteArray("<html>")
                                       << "unreachable: unreadable answer from the tunnel helper" << false;
}

void TestVpnManager::helperFailuresThroughTheLinuxPlugin()
{
    QFETCH(bool, running);
    QFETCH(QByteArray, refusal);
    QFETCH(QByteArray, startAnswer);
    QFETCH(QString, failure);
    QFETCH(bool, flag);

    // The helper lives in this scope, so its socket exists for the whole start.
    ScriptedHelper helper;
    helper.refusal = refusal;
    helper.answers.insert(QStringLiteral("start"), startAnswer);
    const QString socketPath = running ? helper.path() : helper.path() + QStringLiteral(".absent");
    // The real Linux plug-in replaces the fake, talking to the scripted socket or to a path where
    // nothing listens.
    VpnManager::instance().setPlugin(std::make_unique<LinuxTunnelPlugin>(socketPath));

    const std::optional<bool> started = runFor(*m_time, VpnManager::instance().startTunnel(configWith({peer("A", "e:1")})));
    QCOMPARE(started, std::optional<bool>(false));
    // Compared by prefix, so the detail may carry more text after the expected words.
    QVERIFY2(failureText(VpnManager::instance().lastFailure()).startsWith(failure),
             qPrintable(failureText(VpnManager::instance().lastFailure())));
    QCOMPARE(AppState::vpnPermissionDenied, flag);
    // Puts a fake plug-in back in place of the Linux one.
    VpnManager::instance().setPlugin(std::make_unique<FakeTunnelPlugin>());
}

// A refused configuration keeps its reason and blocks nothing: the next start with a good one
// goes ahead; a denial blocks every start until the flag is cleared.
void TestVpnManager::refusedConfigurationBlocksNothing()
{
    m_plugin->emitOnChange = true;
    // invalid stage with a reason, reported through the fake.
    m_plugin->stageAfterStart = tunnelstage::invalid;
    m_plugin->detailAfterStart = QStringLiteral("line 1: no [Interface] section");
    QCOMPARE(runFor(*m_time, VpnManager::instance().startTunnel(configWith({}))), std::optional<bool>(false));
    // A refused configuration does not set the permission flag, so the next start goes ahead.
    QVERIFY(!AppState::vpnPermissionDenied);
    m_plugin->stageAfterStart = tunnelstage::connected;
    QCOMPARE(runFor(*m_time, VpnManager::instance().startTunnel(configWith({}))), std::optional<bool>(true));
    QCOMPARE(m_plugin->startCalls.size(), std::size_t(2));

    m_plugin->stageAfterStart = tunnelstage::denied;
    m_plugin->detailAfterStart = QStringLiteral("denied: user alice is not a member");
    QCOMPARE(runFor(*m_time, VpnManager::instance().startTunnel(configWith({}))), std::optional<bool>(false));
    // A denial sets the flag, and the next start is refused even though the plug-in would now
    // connect.
    QVERIFY(AppState::vpnPermissionDenied);
    m_plugin->stageAfterStart = tunnelstage::connected;
    QCOMPARE(runFor(*m_time, VpnManager::instance().startTunnel(configWith({}))), std::optional<bool>(false));
    // 3 is the two earlier starts plus the denied one. The blocked start never reached the
    // plug-in.
    QCOMPARE(m_plugin->startCalls.size(), std::size_t(3));
    // The blocked start keeps the denial's reason.
    QCOMPARE(failureText(VpnManager::instance().lastFailure()),
             QStringLiteral("notAllowed: denied: user alice is not a member"));
}

// "state" and "lastFailure" are properties with change signals, as QML bindings need them.
void TestVpnManager::propertiesForQml()
{
    VpnManager &vpn = VpnManager::instance();
    const QMetaObject *meta = vpn.metaObject();
    // Both properties are looked up through the meta-object by name, as QML does.
    const QMetaProperty state = meta->property(meta->indexOfProperty("state"));
    const QMetaProperty failure = meta->property(meta->indexOfProperty("lastFailure"));
    QVERIFY(state.isValid() && state.hasNotifySignal());
    QVERIFY(failure.isValid() && failure.hasNotifySignal());
    QSignalSpy stateSpy(&vpn, state.notifySignal());
    QSignalSpy failureSpy(&vpn, failure.notifySignal());
    QCOMPARE(state.read(&vpn).toString(), QStringLiteral("idle"));
    // With no failure, the lastFailure property reads as an empty map.
    QVERIFY(failure.read(&vpn).toMap().isEmpty());

    m_plugin->emitOnChange = true;
    m_plugin->stageAfterStart = tunnelstage::invalid;
    m_plugin->detailAfterStart = QStringLiteral("line 4: bad key");
    QCOMPARE(runFor(*m_time, vpn.startTunnel(configWith({}))), std::optional<bool>(false));
    const QVariantMap expected{{QStringLiteral("kind"), QStringLiteral("configurationRefused")},
                               {QStringLiteral("detail"), QStringLiteral("line 4: bad key")}};
    // The failure reads as a map with "kind" and "detail".
    QCOMPARE(failure.read(&vpn).toMap(), expected);
    QCOMPARE(failureSpy.count(), 1);  // the same reason seen again by the settle wait changes nothing
    QCOMPARE(state.read(&vpn).toString(), QStringLiteral("idle"));
    // The state property changes twice for this start: to creatingTunnel and back to idle.
    QCOMPARE(stateSpy.count(), 2);  // creatingTunnel, idle

    m_plugin->stageAfterStart = tunnelstage::connected;
    QCOMPARE(runFor(*m_time, vpn.startTunnel(configWith({}))), std::optional<bool>(true));
    QCOMPARE(state.read(&vpn).toString(), QStringLiteral("connected"));
    QVERIFY(failure.read(&vpn).toMap().isEmpty());
    // The second notification is the failure being cleared by the successful start.
    QCOMPARE(failureSpy.count(), 2);
}

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TestVpnManager)
#include "test_vpnmanager.moc"
