// Two devices with real WireGuard: two `zarvo` CLIs, each with its own home, file credential
// store, zarvo-tunneld and network namespace, reach the devbackend over a bridge. A creates a
// network; B runs `zarvo join --json` and shows a code; A adds B with that code; B's poll makes it
// a member and brings its tunnel up; A's tunnel takes B as a peer; pings cross both ways. B then
// leaves (`zarvo leave --json`), A's tunnel drops it, and nothing is left behind. Needs root; skips otherwise.
#include "netnslab.h"
#include "support/requirements.h"

#include <QtTest>

using namespace zarvo;
using namespace zarvo::testing;

namespace {

// The peers of a `wg show <if> dump`: every line after the interface's.
int peerCount(const QString &dump)
{
    return std::max(0, int(dump.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size()) - 1);
}

// This device's address in the network, from `zarvo groups --json`.
QString ownAddress(const Json &groups)
{
    for (const auto &hub : groups["hubs"])
        for (const auto &device : hub["devices"])
            if (device.value("isThisDevice", false))
                return QString::fromStdString(device.value("ipDevice", ""));
    return {};
}

}  // namespace

class TestTwoDevicesNetns : public QObject
{
    Q_OBJECT

    NetnsLab m_lab;
    CliMachine m_a, m_b;
    QString m_addressA, m_addressB;
    std::string m_networkID;

    Json json(const CliMachine &machine, const QStringList &arguments)
    {
        const CliRun r = machine.zarvo(arguments + QStringList{QStringLiteral("--json")});
        [&] { QVERIFY2(r.exitCode == 0, (r.err + r.out).constData()); }();
        return r.json();
    }

    // The next JSON line the streaming process prints (null after `timeoutMs` or at its end).
    static Json nextEvent(QProcess &process, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (process.canReadLine()) {
                const Json line = Json::parse(process.readLine().trimmed().toStdString(), nullptr, false);
                if (!line.is_discarded())
                    return line;
                continue;
            }
            if (process.state() == QProcess::NotRunning && !process.canReadLine())
                return Json();
            process.waitForReadyRead(200);
        }
        return Json();
    }

private slots:
    void initTestCase()
    {
        const QString missing = netnsLabMissing();
        if (!missing.isEmpty())
            ZARVO_SKIP_MISSING(qPrintable(missing));
        QString error;
        QVERIFY2(m_lab.setUp(&error), qPrintable(error));
        QVERIFY2(m_lab.addCliMachine(QStringLiteral("zda"), 2, m_a, &error), qPrintable(error));
        QVERIFY2(m_lab.addCliMachine(QStringLiteral("zdb"), 3, m_b, &error), qPrintable(error));
    }

    // B shows a code, A adds it, B's poll joins and brings its tunnel up, A's tunnel takes B.
    void joinByCodeAndPingBothWays()
    {
        const Json created = json(m_a, {QStringLiteral("create-network")});
        QVERIFY2(created.value("tunnelConnected", false), created.dump().c_str());
        m_networkID = created.value("networkID", "");
        m_addressA = ownAddress(json(m_a, {QStringLiteral("groups")}));
        QVERIFY(!m_addressA.isEmpty());

        QProcess *join = m_b.startZarvo({QStringLiteral("join"), QStringLiteral("--json"), QStringLiteral("--timeout"), QStringLiteral("120")});
        m_lab.own(join);
        QVERIFY(join->waitForStarted());
        const Json code = nextEvent(*join, 60000);
        QVERIFY2(code.value("event", "") == "code", code.dump().c_str());
        const QString link = QString::fromStdString(code.value("link", ""));
        QVERIFY(link.startsWith(QStringLiteral("zarvonetworks://add/")));

        const Json added = json(m_a, {QStringLiteral("add-device"), link, QStringLiteral("--nickname"), QStringLiteral("B box")});
        QVERIFY2(added.value("isUser", true) == false && !added.value("deviceID", "").empty(), added.dump().c_str());

        Json joined;
        for (Json event = nextEvent(*join, 90000); !event.is_null(); event = nextEvent(*join, 90000)) {
            if (event.value("event", "") != "code") {  // renewed codes may come first
                joined = event;
                break;
            }
        }
        QVERIFY2(joined.value("event", "") == "joined", joined.dump().c_str());
        QVERIFY(join->waitForFinished(30000));
        QCOMPARE(join->exitCode(), 0);
        QVERIFY(joined.value("networkID", "") == m_networkID);
        QVERIFY(joined.value("deviceID", "") == added.value("deviceID", ""));
        QVERIFY2(joined.value("tunnelConnected", false), joined.dump().c_str());
        m_addressB = QString::fromStdString(joined.value("ipDevice", "")).section(QLatin1Char('/'), 0, 0);
        QVERIFY(!m_addressB.isEmpty());
        QVERIFY2(m_b.tunnelAddresses().contains(m_addressB), qPrintable(m_b.tunnelAddresses()));

        // A's tunnel took B as its peer when the device was added (the page's refresh).
        QCOMPARE(peerCount(m_a.wgDump()), 1);
        QCOMPARE(peerCount(m_b.wgDump()), 1);
        QVERIFY2(pingsFrom(m_a.ns, m_addressB), "A does not reach B through the tunnel");
        QVERIFY2(pingsFrom(m_b.ns, m_addressA), "B does not reach A through the tunnel");
    }

    // B leaves its only network: the backend removes it, B's data is wiped, and A's tunnel drops it
    // on the next refresh (a third member keeps A's peer list from becoming empty, which the
    // reconciliation takes as "nothing known").
    void memberLeaves()
    {
        QVERIFY(!m_addressB.isEmpty());
        const QString keyB = inNamespace(m_b.ns, QStringLiteral("/usr/bin/wg"), {"show", m_b.iface, "public-key"}).output.trimmed();
        QVERIFY(!keyB.isEmpty() && m_a.wgDump().contains(keyB));
        const auto third = m_lab.server.admin("POST", QStringLiteral("/admin/devices"),
                                              {{"networkID", m_networkID}, {"nickname", "Third"}, {"name", "Third"},
                                               {"model", "netns"}, {"exitNode", false}, {"broadcast", false}});
        QVERIFY(third);
        json(m_a, {QStringLiteral("refresh")});
        QCOMPARE(peerCount(m_a.wgDump()), 2);
        const Json left = json(m_b, {QStringLiteral("leave"), QStringLiteral("--yes")});
        QVERIFY2(left.value("backendRemoved", false) && left.value("wiped", false), left.dump().c_str());
        QVERIFY(left["currentNetwork"].is_null());
        QVERIFY(ipTool({"-n", m_b.ns, "link", "show", m_b.iface}).exitCode != 0);
        const Json refreshed = json(m_a, {QStringLiteral("refresh")});
        QVERIFY2(refreshed.value("tunnelConnected", false), refreshed.dump().c_str());
        QVERIFY2(!m_a.wgDump().contains(keyB), qPrintable(m_a.wgDump()));
        QCOMPARE(peerCount(m_a.wgDump()), 1);
    }

    void nothingLeftBehind()
    {
        QVERIFY(json(m_a, {QStringLiteral("down")}).value("stopped", false));
        m_lab.tearDown();
        QCOMPARE(m_lab.leftBehind(), QString());
    }

    void cleanupTestCase() { m_lab.tearDown(); }
};

QTEST_GUILESS_MAIN(TestTwoDevicesNetns)
#include "test_two_devices_netns.moc"
