// End to end with real WireGuard: the `zarvo` CLI and its own zarvo-tunneld live in one network
// namespace and reach the devbackend over a bridge. The CLI creates a network; a member the
// backend's admin interface adds runs wireguard-go in a second namespace; pings cross the tunnel
// both ways; a second network and `zarvo switch` replace the tunnel's configuration; nothing is
// left behind. Needs root; skips otherwise.
#include "core/models/wg_config.h"
#include "netnslab.h"
#include "support/requirements.h"

#include <QtTest>

using namespace zarvo;
using namespace zarvo::testing;

namespace {

// The address without its prefix length ("10.1.0.2/32" → "10.1.0.2"); the first of a list.
QString hostOf(const std::string &address)
{
    return QString::fromStdString(address).split(QLatin1Char(',')).first().section(QLatin1Char('/'), 0, 0).trimmed();
}

}  // namespace

class TestCliNetns : public QObject
{
    Q_OBJECT

    NetnsLab m_lab;
    CliMachine m_cli;
    QString m_nsM, m_vethM, m_underlayM, m_ifM;
    std::string m_firstNetwork;
    QString m_thisAddress, m_memberAddress, m_memberKey;

    Json json(const QStringList &arguments)
    {
        const CliRun r = m_cli.zarvo(arguments + QStringList{QStringLiteral("--json")});
        [&] { QVERIFY2(r.exitCode == 0, (r.err + r.out).constData()); }();
        return r.json();
    }

private slots:
    void initTestCase()
    {
        const QString missing = netnsLabMissing();
        if (!missing.isEmpty())
            ZARVO_SKIP_MISSING(qPrintable(missing));
        QString error;
        QVERIFY2(m_lab.setUp(&error), qPrintable(error));
        QVERIFY2(m_lab.addCliMachine(QStringLiteral("zca"), 2, m_cli, &error), qPrintable(error));
        QVERIFY(m_lab.addHost(QStringLiteral("zcm"), 3, &m_nsM, &m_vethM, &m_underlayM));
        m_ifM = "zcmt" + m_lab.tag;
        QVERIFY2(pingsFrom(m_cli.ns, m_underlayM), "the two namespaces do not reach each other over the bridge");
    }

    // The CLI creates a network over the bridge; its tunnel comes up with this device's address.
    void createdNetworkBringsTheTunnelUp()
    {
        const Json created = json({QStringLiteral("create-network")});
        QVERIFY2(created.value("tunnelConnected", false), created.dump().c_str());
        m_firstNetwork = created.value("networkID", "");
        QVERIFY(!m_firstNetwork.empty());
        const Json groups = json({QStringLiteral("groups")});
        for (const auto &hub : groups["hubs"])
            for (const auto &device : hub["devices"])
                if (device.value("isThisDevice", false))
                    m_thisAddress = QString::fromStdString(device.value("ipDevice", ""));
        QVERIFY(!m_thisAddress.isEmpty());
        QVERIFY2(m_cli.tunnelAddresses().contains(m_thisAddress), qPrintable(m_cli.tunnelAddresses()));
    }

    // A member added by the backend's admin runs wireguard-go in its own namespace; after a refresh
    // the CLI's tunnel has it as a peer and pings cross both ways.
    void memberPingsBothWays()
    {
        QVERIFY(!m_firstNetwork.empty());
        const QString priv = labRun(QStringLiteral("/usr/bin/wg"), {"genkey"}).output.trimmed();
        m_memberKey = labRun(QStringLiteral("/usr/bin/wg"), {"pubkey"}, priv.toUtf8() + '\n').output.trimmed();
        QVERIFY(!priv.isEmpty() && !m_memberKey.isEmpty());
        const auto added = m_lab.server.admin("POST", QStringLiteral("/admin/devices"),
                                              {{"networkID", m_firstNetwork},
                                               {"nickname", "Member"},
                                               {"name", "Member box"},
                                               {"model", "netns"},
                                               {"exitNode", false},
                                               {"broadcast", false},
                                               {"wgPubKey", m_memberKey.toStdString()},
                                               {"endpoint", (m_underlayM + ":51990").toStdString()}});
        QVERIFY(added);
        const auto config = WgConfigModel::fromJson(added->value("wgConfig", Json()));
        QVERIFY2(config, added->dump().c_str());
        m_memberAddress = hostOf(config->interface.address);
        QVERIFY(!m_memberAddress.isEmpty());

        // The member's side, as a WireGuard user would set it up by hand.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD"), QStringLiteral("1"));
        env.insert(QStringLiteral("LOG_LEVEL"), QStringLiteral("error"));
        auto *member = new QProcess;
        m_lab.own(member);
        member->setProcessEnvironment(env);
        member->setProcessChannelMode(QProcess::ForwardedChannels);
        member->start(kIpTool, {"netns", "exec", m_nsM, "/usr/bin/wireguard-go", "-f", m_ifM});
        QVERIFY(member->waitForStarted());
        QVERIFY(waitUntil([this] { return ipTool({"-n", m_nsM, "link", "show", m_ifM}).exitCode == 0; }));
        const QString keyFile = m_lab.scratch(QStringLiteral("member.key"));
        {
            QFile f(keyFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            f.write(priv.toUtf8() + '\n');
        }
        QStringList wgSet{"set", m_ifM, "private-key", keyFile, "listen-port", QString::number(config->interface.listenPort)};
        for (const WgPeerModel &peer : config->peers) {
            wgSet << "peer" << QString::fromStdString(peer.publicKey) << "allowed-ips" << QString::fromStdString(peer.allowedIPs);
            if (peer.endpoint)
                wgSet << "endpoint" << QString::fromStdString(*peer.endpoint);
        }
        const LabRun set = inNamespace(m_nsM, QStringLiteral("/usr/bin/wg"), wgSet);
        QVERIFY2(set.exitCode == 0, qPrintable(set.output));
        for (const QString &address : QString::fromStdString(config->interface.address).split(QLatin1Char(',')))
            QCOMPARE(ipTool({"-n", m_nsM, "address", "add", address.trimmed(), "dev", m_ifM}).exitCode, 0);
        QCOMPARE(ipTool({"-n", m_nsM, "link", "set", m_ifM, "up"}).exitCode, 0);
        for (const WgPeerModel &peer : config->peers)
            for (const QString &prefix : QString::fromStdString(peer.allowedIPs).split(QLatin1Char(',')))
                ipTool({"-n", m_nsM, "route", "replace", prefix.trimmed(), "dev", m_ifM});

        QVERIFY2(!m_cli.wgDump().contains(m_memberKey), "the member is a peer before any refresh");
        const Json refreshed = json({QStringLiteral("refresh")});
        QVERIFY2(refreshed.value("tunnelUpdated", false) && refreshed.value("tunnelConnected", false), refreshed.dump().c_str());
        QVERIFY2(m_cli.wgDump().contains(m_memberKey), qPrintable(m_cli.wgDump()));
        QVERIFY2(pingsFrom(m_cli.ns, m_memberAddress), "this device does not reach the member through the tunnel");
        QVERIFY2(pingsFrom(m_nsM, m_thisAddress), "the member does not reach this device through the tunnel");
    }

    // Another network replaces the tunnel's configuration; switching back brings the first one's
    // address and, after the refresh, its member again.
    void switchReplacesTheConfiguration()
    {
        QVERIFY(!m_memberAddress.isEmpty());
        const Json second = json({QStringLiteral("create-network")});
        QVERIFY(second.value("tunnelConnected", false));
        QVERIFY(second.value("networkID", "") != m_firstNetwork);
        QVERIFY2(!m_cli.wgDump().contains(m_memberKey), qPrintable(m_cli.wgDump()));
        QVERIFY2(!m_cli.tunnelAddresses().contains(m_thisAddress + "/"), qPrintable(m_cli.tunnelAddresses()));

        const Json switched = json({QStringLiteral("switch"), QString::fromStdString(m_firstNetwork)});
        QVERIFY2(switched.value("tunnelStarted", false), switched.dump().c_str());
        QVERIFY2(m_cli.tunnelAddresses().contains(m_thisAddress), qPrintable(m_cli.tunnelAddresses()));
        json({QStringLiteral("refresh")});
        QVERIFY2(m_cli.wgDump().contains(m_memberKey), qPrintable(m_cli.wgDump()));
        QVERIFY(pingsFrom(m_cli.ns, m_memberAddress));
    }

    // Down, then everything torn down: no interface, namespace or bridge remains.
    void nothingLeftBehind()
    {
        const Json down = json({QStringLiteral("down")});
        QVERIFY(down.value("stopped", false));
        QVERIFY(ipTool({"-n", m_cli.ns, "link", "show", m_cli.iface}).exitCode != 0);
        m_lab.tearDown();
        QCOMPARE(m_lab.leftBehind(), QString());
    }

    void cleanupTestCase() { m_lab.tearDown(); }
};

QTEST_GUILESS_MAIN(TestCliNetns)
#include "test_cli_netns.moc"
