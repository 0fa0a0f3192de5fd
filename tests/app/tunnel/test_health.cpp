// Probes, the reconnect cool-down and the recovery of a stuck tunnel.
#include "tunneltestsupport.h"

#include "app/tunnel/tunnelutils.h"

#include <QtTest>

using namespace zarvo;
using namespace zarvo::test;

namespace {

// Address that setCurrentNetwork writes as the network's ipNetwork. The tests script ping answers
// for it and expect every probe of the network address to be sent here.
const QString networkHost = QStringLiteral("10.7.0.1");
// Host that the pingApple probes are recorded against in probes(). The recovery tests script it as
// the public probe, next to the network address.
const QString probeHost = QStringLiteral("probe.example");

// Replaces the global AppState::userCurrentNetwork with network "n1" for device "me". withAddress
// decides whether ipNetwork is set: without it the probes answer no and never ping. withConfig
// decides whether a WireGuard configuration is present: without it recovery stops the tunnel and
// starts nothing.
void setCurrentNetwork(bool withAddress, bool withConfig)
{
    ZarvoNetworkModel network;
    network.networkID = "n1";
    network.deviceID = "me";
    network.networkSetupResponse.deviceID = "me";
    if (withAddress)
        network.networkSetupResponse.ipNetwork = networkHost.toStdString();
    if (withConfig) {
        WgConfigModel config;
        config.interface = WgInterfaceModel{"PRIV=", "10.7.0.2/32", 51820, std::nullopt};
        config.peers = {WgPeerModel{"HUB=", "203.0.113.1:51820", "10.7.0.0/24", std::nullopt}};
        network.networkSetupResponse.wgConfig = config;
    }
    AppState::userCurrentNetwork = network;
}

// Turns a pattern into a queue of ping outcomes, one per character in order. '1' is a reply and
// any other character is no reply, so "001" gives no, no, yes. An empty pattern gives an empty
// queue.
std::deque<bool> answers(const QString &pattern)
{
    std::deque<bool> out;
    for (QChar c : pattern)
        out.push_back(c == QLatin1Char('1'));
    return out;
}

}  // namespace

class TestTunnelHealth : public QObject, protected TunnelWorld
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void callPingRefusesWhatIsNotAHost_data();
    void callPingRefusesWhatIsNotAHost();
    void probes();
    void cooldown_data();
    void cooldown();
    void recovery_data();
    void recovery();
    void recoveryTakesTheConfigurationAnew();

private:
    // Replaced in every init and installed as the current Pinger. It answers each host from its
    // per-host script and records the probed hosts in order in hosts.
    ScriptedPinger m_pinger;
};

// The order matters. The world and settings are reset first. A fresh ScriptedPinger then drops the
// previous test's scripts and recorded hosts, and only then is its address handed to
// Pinger::setCurrent.
void TestTunnelHealth::init()
{
    restartTunnelWorld();
    useTestSettings();
    m_pinger = ScriptedPinger();
    Pinger::setCurrent(&m_pinger);
}

// Uninstalls the member pinger so no later code can ping through this test's object.
void TestTunnelHealth::cleanup() { Pinger::setCurrent(nullptr); }

// Addresses and host names reach the pinger. An empty text, a leading '-', a blank inside the text
// or a ';' must never be sent.
void TestTunnelHealth::callPingRefusesWhatIsNotAHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("sent");
    QTest::newRow("address") << "10.7.0.1" << true;
    QTest::newRow("IPv6 address") << "fd00::1" << true;
    QTest::newRow("host name") << "www.example.org" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("option") << "-c9" << false;
    QTest::newRow("blank inside") << "a b" << false;
    QTest::newRow("shell text") << "x;reboot" << false;
}

void TestTunnelHealth::callPingRefusesWhatIsNotAHost()
{
    QFETCH(QString, host);
    QFETCH(bool, sent);
    m_pinger.fallback = true;
    // runFor gives the outer optional: whether the task finished in the allowed time. callPing
    // gives the inner one. A refused host must still finish, with an empty inner value.
    const auto result = runFor(*m_time, Utils::callPing(host));
    QVERIFY(result.has_value());
    QCOMPARE(result->has_value(), sent);
    // A refused host never reaches the pinger, so the recorded list stays empty.
    QCOMPARE(m_pinger.hosts, sent ? QStringList{host} : QStringList{});
}

void TestTunnelHealth::probes()
{
    // Without a network (or without its address) pingProxy answers no without probing.
    QCOMPARE(runFor(*m_time, Utils::pingProxy()), std::optional<bool>(false));
    // The configuration is present but the address is missing, so getTunnelConnected answers no
    // and nothing is pinged.
    setCurrentNetwork(false, true);
    QCOMPARE(runFor(*m_time, Utils::getTunnelConnected()), std::optional<bool>(false));
    QVERIFY(m_pinger.hosts.isEmpty());

    setCurrentNetwork(true, true);
    // Traced in call order. pingProxy takes the network host's '1' and answers yes.
    // getTunnelConnected takes its '0' and answers no, so it also probes the network address. The
    // two pingApple calls take the probe host's '0' and then its '1'.
    m_pinger.script[networkHost] = answers("10");
    m_pinger.script[probeHost] = answers("01");
    QCOMPARE(runFor(*m_time, Utils::pingProxy()), std::optional<bool>(true));
    QCOMPARE(runFor(*m_time, Utils::getTunnelConnected()), std::optional<bool>(false));
    QCOMPARE(runFor(*m_time, Utils::pingApple()), std::optional<bool>(false));
    QCOMPARE(runFor(*m_time, Utils::pingApple()), std::optional<bool>(true));
    // Each of the four calls pinged exactly once, in call order.
    QCOMPARE(m_pinger.hosts, (QStringList{networkHost, networkHost, probeHost, probeHost}));
}

// The cool-down holds only while its end lies strictly ahead. 1 ms ahead still counts, an end
// equal to now does not, and resetAllFields clears an end that is still 15 s ahead.
void TestTunnelHealth::cooldown_data()
{
    QTest::addColumn<qint64>("untilOffsetMs");  // relative to now; 0 with unset=true means not set
    QTest::addColumn<bool>("unset");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<bool>("expected");
    QTest::newRow("not set") << qint64(0) << true << false << false;
    QTest::newRow("15 s ahead") << qint64(15000) << false << false << true;
    QTest::newRow("1 ms ahead") << qint64(1) << false << false << true;
    QTest::newRow("reached") << qint64(0) << false << false << false;
    QTest::newRow("passed") << qint64(-1) << false << false << false;
    QTest::newRow("after a session reset") << qint64(15000) << false << true << false;
}

void TestTunnelHealth::cooldown()
{
    QFETCH(qint64, untilOffsetMs);
    QFETCH(bool, unset);
    QFETCH(bool, reset);
    QFETCH(bool, expected);
    // The end is set on the virtual clock, so "reached" puts it exactly at nowMs().
    if (!unset)
        AppState::tunnelReconnectCooldownUntil = m_time->nowMs() + untilOffsetMs;
    // The reset runs after the end was set, so this row checks that resetAllFields clears
    // tunnelReconnectCooldownUntil.
    if (reset)
        AppState::resetAllFields();
    QCOMPARE(Utils::isInTunnelReconnectCooldown(), expected);
}

// Timing traced from the rows. The network address is checked three times 2 s apart, which takes
// 4000 ms. Restart attempts then wait 2, 4, 8, 16 and 32 s, and each attempt consumes one proxy
// answer. result is true only when a restart was carried out, and each start is preceded by a
// stop.
void TestTunnelHealth::recovery_data()
{
    QTest::addColumn<bool>("address");
    QTest::addColumn<bool>("config");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("proxyAnswers");  // per probe of the network address, '1' = reply
    QTest::addColumn<QString>("appleAnswers");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("starts");
    QTest::addColumn<int>("stops");
    QTest::addColumn<qint64>("elapsedMs");

    // Without an address nothing is probed, stopped or started.
    QTest::newRow("no network address") << false << true << true << "" << "" << false << 0 << 0 << qint64(0);
    // A tunnel that is not in the connected stage is not probed or touched.
    QTest::newRow("tunnel not connected is left alone") << true << true << false << "" << "" << false << 0 << 0
                                                        << qint64(0);
    // The network address fails, but the public probe answers. The tunnel counts as healthy: the
    // answer is no, with no wait and no restart.
    QTest::newRow("public probe answers: healthy") << true << true << true << "000" << "1" << false << 0 << 0
                                                   << qint64(0);
    // "001": the network answers at the third check, 4000 ms in, so no restart is made.
    QTest::newRow("network answers at the third check") << true << true << true << "001" << "000" << false << 0 << 0
                                                        << qint64(4000);
    // Three failed checks (2 s + 2 s), then attempts after 2, 4 and 8 s; the third start answers.
    QTest::newRow("third attempt recovers") << true << true << true << "000" "001" << "000" << true << 3 << 3
                                            << qint64(4000 + 2000 + 4000 + 8000);
    // Three failed checks take 4000 ms. The first attempt comes after a 2000 ms wait and its proxy
    // check answers, so there is one stop and one start.
    QTest::newRow("first attempt recovers") << true << true << true << "000" "1" << "000" << true << 1 << 1
                                            << qint64(4000 + 2000);
    // Five attempts end at 4000 + 2 + 4 + 8 + 16 + 32 s = 66000 ms. The sixth stop then leaves the
    // tunnel down, and the answer is still yes.
    QTest::newRow("never recovers: stopped") << true << true << true << "" << "" << true << 5 << 6
                                             << qint64(4000 + 62000);
    // Without a configuration the first attempt, at 6000 ms, only stops the tunnel.
    QTest::newRow("no configuration: stays stopped") << true << false << true << "" << "" << true << 0 << 1
                                                     << qint64(4000 + 2000);
}

void TestTunnelHealth::recovery()
{
    QFETCH(bool, address);
    QFETCH(bool, config);
    QFETCH(bool, connected);
    QFETCH(QString, proxyAnswers);
    QFETCH(QString, appleAnswers);
    QFETCH(bool, result);
    QFETCH(int, starts);
    QFETCH(int, stops);
    QFETCH(qint64, elapsedMs);

    setCurrentNetwork(address, config);
    // The stage decides whether recovery goes past its first check: only tunnelstage::connected is
    // probed.
    m_plugin->currentStage = connected ? tunnelstage::connected : tunnelstage::disconnected;
    m_pinger.script[networkHost] = answers(proxyAnswers);
    m_pinger.script[probeHost] = answers(appleAnswers);

    const qint64 start = m_time->nowMs();
    // Running lets the task be driven while virtual time is advanced step by step.
    Running<bool> running(Utils::recoverStuckTunnelIfNeeded());
    // Advances the clock in 10 ms steps, for at most 200 s, until the task is done. This step size
    // is why the elapsed time below may overshoot by under 10 ms.
    QVERIFY(m_time->advanceUntil([&] { return running.done(); }, 200'000, 10));
    QCOMPARE(running.value(), result);
    QCOMPARE(int(m_plugin->startCalls.size()), starts);
    QCOMPARE(m_plugin->stopCount, stops);
    const qint64 elapsed = m_time->nowMs() - start;
    QVERIFY2(elapsed >= elapsedMs && elapsed < elapsedMs + 10, qPrintable(QString::number(elapsed)));
    // A tunnel that is not connected, or has no address, must not be probed at all.
    if (!connected || !address)
        QVERIFY(m_pinger.hosts.isEmpty());
}

void TestTunnelHealth::recoveryTakesTheConfigurationAnew()
{
    setCurrentNetwork(true, true);
    m_plugin->currentStage = tunnelstage::connected;
    // "000" fails the three checks, "0" fails the first attempt's check, and "1" answers after the
    // second attempt.
    m_pinger.script[networkHost] = answers("000" "01");
    Running<bool> running(Utils::recoverStuckTunnelIfNeeded());
    // Past the checks and the first attempt, the network's configuration changes.
    m_time->advance(4000 + 2000 + 100);
    QCOMPARE(m_plugin->startCalls.size(), std::size_t(1));
    // Changes the network's address between the attempts. The second start must carry it, so each
    // attempt builds its configuration from the current network rather than reusing the first
    // one's text.
    Utils::currentLocalConfig()->interface.address = "10.7.0.9/32";
    QVERIFY(m_time->advanceUntil([&] { return running.done(); }, 10'000, 10));
    QVERIFY(running.value());
    QCOMPARE(m_plugin->startCalls.size(), std::size_t(2));
    QVERIFY(m_plugin->startCalls[0].configText.contains(QStringLiteral("Address = 10.7.0.2/32\n")));
    QVERIFY(m_plugin->startCalls[1].configText.contains(QStringLiteral("Address = 10.7.0.9/32\n")));
}

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TestTunnelHealth)
#include "test_health.moc"
