// End to end with real WireGuard: the `zarvo` CLI and its own zarvo-tunneld live in one network
// namespace and reach the devbackend over a bridge (the backend listens publicly on the bridge's
// address, outside 10.0.0.0/8 where its networks live). The CLI creates a network; a member the
// backend's admin interface adds runs wireguard-go in a second namespace; pings cross the tunnel
// both ways; a second network and `zarvo switch` replace the tunnel's configuration; nothing is
// left behind. Needs root; skips otherwise.
#include "app/api/apitestsupport.h"
#include "core/models/wg_config.h"
#include "support/clirunner.h"
#include "support/requirements.h"

#include <QtTest>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

using namespace zarvo;
using namespace zarvo::testing;

namespace {

struct Run {
    int exitCode = -1;
    QString output;
};

Run run(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        p.kill();
    p.waitForFinished(1000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

const QString kIp = QStringLiteral("/usr/sbin/ip");

Run ip(const QStringList &args) { return run(kIp, args); }
Run inNs(const QString &ns, const QString &program, const QStringList &args) { return run(kIp, QStringList{"netns", "exec", ns, program} + args); }

// A bounded ping: three echoes, at most 10 s.
bool pings(const QString &ns, const QString &address)
{
    return inNs(ns, QStringLiteral("/usr/bin/ping"), {"-c", "3", "-W", "2", "-w", "10", address}).exitCode == 0;
}

// The address without its prefix length ("10.1.0.2/32" → "10.1.0.2"); the first of a list.
QString hostOf(const std::string &address)
{
    return QString::fromStdString(address).split(QLatin1Char(',')).first().section(QLatin1Char('/'), 0, 0).trimmed();
}

}  // namespace

class TestCliNetns : public QObject
{
    Q_OBJECT

    QString m_tag, m_nsA, m_nsM, m_bridge, m_vethA, m_vethM, m_ifA, m_ifM, m_group, m_sockA;
    QString m_subnet;  // "172.31.N"
    QTemporaryDir m_dir;
    QTemporaryDir m_home;
    QString m_settings;
    DevBackend m_server;
    QProcess *m_helper = nullptr;
    QProcess *m_member = nullptr;
    bool m_groupCreated = false;
    std::string m_firstNetwork;
    QString m_thisAddress, m_memberAddress, m_memberKey;

    CliRun zarvo(const QStringList &arguments)
    {
        QProcessEnvironment env = cliEnvironment(m_home, m_settings);
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        return runCli(arguments, env, 90000, QByteArray(), {kIp, "netns", "exec", m_nsA});
    }
    Json json(const QStringList &arguments)
    {
        const CliRun r = zarvo(arguments + QStringList{QStringLiteral("--json")});
        [&] { QVERIFY2(r.exitCode == 0, (r.err + r.out).constData()); }();
        return r.json();
    }
    // The peers' public keys and the addresses of this device's interface, as the kernel has them.
    QString wgDump() { return inNs(m_nsA, QStringLiteral("/usr/bin/wg"), {"show", m_ifA, "dump"}).output; }
    QString addresses() { return ip({"-n", m_nsA, "-brief", "address", "show", "dev", m_ifA}).output; }

    void stop(QProcess *&p)
    {
        if (!p)
            return;
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(15000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
        delete p;
        p = nullptr;
    }

    static bool waitFor(const std::function<bool()> &ready)
    {
        for (int i = 0; i < 100; ++i) {
            if (ready())
                return true;
            QTest::qWait(100);
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        if (geteuid() != 0)
            ZARVO_SKIP_MISSING("needs root (network namespaces, WireGuard interfaces); run the tunnel tests as root");
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/wireguard-go")) || !QFileInfo::exists(QStringLiteral("/usr/bin/wg")))
            ZARVO_SKIP_MISSING("needs wireguard-go and wg (wireguard-tools)");
        QVERIFY(QFileInfo::exists(qEnvironmentVariable("ZARVO_TUNNELD")));
        QVERIFY(QFileInfo::exists(qEnvironmentVariable("ZARVO_CLI")));
        QVERIFY(m_dir.isValid() && m_home.isValid());
        // The helper and the CLI run as root in the namespace; the socket's folder must be
        // reachable for them.
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther);
        m_tag = QString::number(getpid());
        m_subnet = QStringLiteral("172.31.%1").arg(20 + getpid() % 200);
        m_nsA = "zvcA" + m_tag;
        m_nsM = "zvcM" + m_tag;
        m_bridge = "zvcb" + m_tag;
        m_vethA = "zvca" + m_tag;
        m_vethM = "zvcm" + m_tag;
        m_ifA = "zca" + m_tag;
        m_ifM = "zcm" + m_tag;
        m_group = "zvc" + m_tag;
        m_sockA = m_dir.filePath(QStringLiteral("a.sock"));

        QCOMPARE(run("/usr/sbin/groupadd", {m_group}).exitCode, 0);
        m_groupCreated = true;
        // A bridge in this namespace carries the backend's address; both namespaces hang on it.
        QCOMPARE(ip({"link", "add", m_bridge, "type", "bridge"}).exitCode, 0);
        QCOMPARE(ip({"address", "add", m_subnet + ".1/24", "dev", m_bridge}).exitCode, 0);
        QCOMPARE(ip({"link", "set", m_bridge, "up"}).exitCode, 0);
        for (auto [ns, veth, host] : {std::tuple{m_nsA, m_vethA, QStringLiteral(".2")}, std::tuple{m_nsM, m_vethM, QStringLiteral(".3")}}) {
            QCOMPARE(ip({"netns", "add", ns}).exitCode, 0);
            QCOMPARE(ip({"link", "add", veth, "type", "veth", "peer", "name", "eth0", "netns", ns}).exitCode, 0);
            QCOMPARE(ip({"link", "set", veth, "master", m_bridge, "up"}).exitCode, 0);
            QCOMPARE(ip({"-n", ns, "address", "add", m_subnet + host + "/24", "dev", "eth0"}).exitCode, 0);
            QCOMPARE(ip({"-n", ns, "link", "set", "eth0", "up"}).exitCode, 0);
            QCOMPARE(ip({"-n", ns, "link", "set", "lo", "up"}).exitCode, 0);
        }
        QVERIFY2(pings(m_nsA, m_subnet + ".3"), "the two namespaces do not reach each other over the bridge");

        m_server.listenHost = m_subnet + ".1";
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        QFile source(m_server.settingsFile);
        QVERIFY(source.open(QIODevice::ReadOnly));
        Json settings = Json::parse(source.readAll().toStdString());
        settings["allowFileSecretStore"] = true;
        settings["tunnelHelperSocket"] = m_sockA.toStdString();
        m_settings = m_home.filePath(QStringLiteral("settings.json"));
        QFile target(m_settings);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write(QByteArray::fromStdString(settings.dump()));
        target.close();

        m_helper = new QProcess(this);
        m_helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_helper->start(kIp, {"netns", "exec", m_nsA, qEnvironmentVariable("ZARVO_TUNNELD"), "--socket", m_sockA,
                              "--interface", m_ifA, "--group", m_group});
        QVERIFY(m_helper->waitForStarted());
        QVERIFY(waitFor([this] {
            QLocalSocket s;
            s.connectToServer(m_sockA);
            return s.waitForConnected(100);
        }));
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
        QVERIFY2(addresses().contains(m_thisAddress), qPrintable(addresses()));
    }

    // A member added by the backend's admin runs wireguard-go in its own namespace; after a refresh
    // the CLI's tunnel has it as a peer and pings cross both ways.
    void memberPingsBothWays()
    {
        QVERIFY(!m_firstNetwork.empty());
        const QString priv = run(QStringLiteral("/usr/bin/wg"), {"genkey"}).output.trimmed();
        m_memberKey = run(QStringLiteral("/usr/bin/wg"), {"pubkey"}, priv.toUtf8() + '\n').output.trimmed();
        QVERIFY(!priv.isEmpty() && !m_memberKey.isEmpty());
        const QString endpoint = m_subnet + ".3:51990";
        const auto added = m_server.admin("POST", QStringLiteral("/admin/devices"),
                                          {{"networkID", m_firstNetwork},
                                           {"nickname", "Member"},
                                           {"name", "Member box"},
                                           {"model", "netns"},
                                           {"exitNode", false},
                                           {"broadcast", false},
                                           {"wgPubKey", m_memberKey.toStdString()},
                                           {"endpoint", endpoint.toStdString()}});
        QVERIFY(added);
        const auto config = WgConfigModel::fromJson(added->value("wgConfig", Json()));
        QVERIFY2(config, added->dump().c_str());
        m_memberAddress = hostOf(config->interface.address);
        QVERIFY(!m_memberAddress.isEmpty());

        // The member's side, as a WireGuard user would set it up by hand.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD"), QStringLiteral("1"));
        env.insert(QStringLiteral("LOG_LEVEL"), QStringLiteral("error"));
        m_member = new QProcess(this);
        m_member->setProcessEnvironment(env);
        m_member->setProcessChannelMode(QProcess::ForwardedChannels);
        m_member->start(kIp, {"netns", "exec", m_nsM, "/usr/bin/wireguard-go", "-f", m_ifM});
        QVERIFY(m_member->waitForStarted());
        QVERIFY(waitFor([this] { return ip({"-n", m_nsM, "link", "show", m_ifM}).exitCode == 0; }));
        const QString keyFile = m_dir.filePath(QStringLiteral("member.key"));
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
        const Run set = inNs(m_nsM, QStringLiteral("/usr/bin/wg"), wgSet);
        QVERIFY2(set.exitCode == 0, qPrintable(set.output));
        for (const QString &address : QString::fromStdString(config->interface.address).split(QLatin1Char(',')))
            QCOMPARE(ip({"-n", m_nsM, "address", "add", address.trimmed(), "dev", m_ifM}).exitCode, 0);
        QCOMPARE(ip({"-n", m_nsM, "link", "set", m_ifM, "up"}).exitCode, 0);
        for (const WgPeerModel &peer : config->peers)
            for (const QString &prefix : QString::fromStdString(peer.allowedIPs).split(QLatin1Char(',')))
                ip({"-n", m_nsM, "route", "replace", prefix.trimmed(), "dev", m_ifM});

        QVERIFY2(!wgDump().contains(m_memberKey), "the member is a peer before any refresh");
        const Json refreshed = json({QStringLiteral("refresh")});
        QVERIFY2(refreshed.value("tunnelUpdated", false) && refreshed.value("tunnelConnected", false), refreshed.dump().c_str());
        QVERIFY2(wgDump().contains(m_memberKey), qPrintable(wgDump()));
        QVERIFY2(pings(m_nsA, m_memberAddress), "this device does not reach the member through the tunnel");
        QVERIFY2(pings(m_nsM, m_thisAddress), "the member does not reach this device through the tunnel");
    }

    // Another network replaces the tunnel's configuration; switching back brings the first one's
    // address and, after the refresh, its member again.
    void switchReplacesTheConfiguration()
    {
        QVERIFY(!m_memberAddress.isEmpty());
        const Json second = json({QStringLiteral("create-network")});
        QVERIFY(second.value("tunnelConnected", false));
        QVERIFY(second.value("networkID", "") != m_firstNetwork);
        QVERIFY2(!wgDump().contains(m_memberKey), qPrintable(wgDump()));
        QVERIFY2(!addresses().contains(m_thisAddress + "/"), qPrintable(addresses()));

        const Json switched = json({QStringLiteral("switch"), QString::fromStdString(m_firstNetwork)});
        QVERIFY2(switched.value("tunnelStarted", false), switched.dump().c_str());
        QVERIFY2(addresses().contains(m_thisAddress), qPrintable(addresses()));
        json({QStringLiteral("refresh")});
        QVERIFY2(wgDump().contains(m_memberKey), qPrintable(wgDump()));
        QVERIFY(pings(m_nsA, m_memberAddress));
    }

    // Down, the helper stopped and the namespaces gone: no interface, namespace or bridge remains.
    void nothingLeftBehind()
    {
        const Json down = json({QStringLiteral("down")});
        QVERIFY(down.value("stopped", false));
        QVERIFY(ip({"-n", m_nsA, "link", "show", m_ifA}).exitCode != 0);
        cleanupTestCase();
        const QString links = ip({"-brief", "link"}).output;
        for (const QString &name : {m_bridge, m_vethA, m_vethM, m_ifA, m_ifM})
            QVERIFY2(!links.contains(name), qPrintable(name));
        const QString namespaces = ip({"netns", "list"}).output;
        QVERIFY(!namespaces.contains(m_nsA) && !namespaces.contains(m_nsM));
    }

    void cleanupTestCase()
    {
        stop(m_member);
        stop(m_helper);
        m_server.stop();
        if (m_tag.isEmpty())
            return;
        for (const QString &ns : {m_nsA, m_nsM})
            if (ip({"netns", "list"}).output.contains(ns))
                ip({"netns", "delete", ns});  // the veth pairs and the tunnels go with them
        ip({"link", "delete", m_bridge});
        if (m_groupCreated) {
            run("/usr/sbin/groupdel", {m_group});
            m_groupCreated = false;
        }
    }
};

QTEST_GUILESS_MAIN(TestCliNetns)
#include "test_cli_netns.moc"
