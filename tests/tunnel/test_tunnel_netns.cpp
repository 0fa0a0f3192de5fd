// End to end: two network namespaces joined by a veth pair, one zarvo-tunneld in each, both
// tunnels started through the Linux plug-in (one of them through VpnManager), a ping across the
// tunnel, refusals, the system-extension manager's replies, and nothing left behind.
// Needs root; skips otherwise.
#include "app/state/appstate.h"
#include "app/tunnel/vpnmanager.h"
#include "app/tunnel_linux/linuxtunnelplugin.h"
#include "core/models/wg_config.h"
#include "core/wireguard/wg_text.h"
#include "platform/channels/methodchannel.h"
#include "platform/linux/sysext/linuxsystemextensionmanager.h"
#include "support/requirements.h"

#include <QtTest>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zarvo;

namespace {

// Result of one child process: `exitCode` is -1 when the process crashed, was killed or never
// finished normally, and `output` holds stdout and stderr merged.
struct Run {
    int exitCode = -1;
    QString output;
};

// Runs a program to completion: any input is written and the write channel closed, so programs
// that read to end of input (as `wg pubkey` does) can finish. A process still running after 30 s
// is killed, and the further 1 s wait lets its exit status settle before it is read.
Run run(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!input.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    if (!p.waitForFinished(30000))
        p.kill();
    p.waitForFinished(1000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// `ip -n <ns>` applies the command inside the namespace without exec'ing a shell there, so each
// call is one short `ip` process.
Run ipIn(const QString &ns, const QStringList &args) { return run(QStringLiteral("/usr/sbin/ip"), QStringList{"-n", ns} + args); }

// As `uid` in a forked child: connect to the socket, send a line, return the answer line.
std::string askAs(uid_t uid, gid_t gid, const std::string &socketPath, const std::string &line)
{
    // The child drops its identity with setuid, which cannot be undone in that process, so the
    // work happens in a fork and the answer comes back to the still-root parent through this pipe.
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        // Order matters: setgroups and setgid need root, so they must run before setuid. Clearing
        // the supplementary groups leaves the child with only `gid`. Exit codes 3 and 4 only end
        // the child; the parent then sees an empty answer.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(3);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Copying at most size-1 bytes into the zeroed struct keeps the last byte as the
        // terminator; a longer path is cut short.
        std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            _exit(4);
        (void)!write(fd, line.data(), line.size());
        char buf[4096];
        std::string answer;
        ssize_t n;
        // Reads until a newline has arrived or the server closes; bytes after the newline in the
        // same read are kept too.
        while (answer.find('\n') == std::string::npos && (n = read(fd, buf, sizeof buf)) > 0)
            answer.append(buf, static_cast<std::size_t>(n));
        (void)!write(pipeFds[1], answer.data(), answer.size());
        _exit(0);
    }
    // The parent closes its write end so the read loop below sees end of file once the child
    // exits; otherwise the read would wait forever on its own open descriptor.
    close(pipeFds[1]);
    std::string answer;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0)
        answer.append(buf, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    // Reaps the child; its exit status is ignored, so every failure in the child shows up as an
    // empty answer.
    waitpid(pid, nullptr, 0);
    return answer;
}

// Makes a WireGuard key pair with `wg genkey` and `wg pubkey`; if `wg` fails, the strings come
// back empty, and callers check for that.
std::pair<QString, QString> keyPair()
{
    const QString priv = run(QStringLiteral("/usr/bin/wg"), {"genkey"}).output.trimmed();
    const QString pub = run(QStringLiteral("/usr/bin/wg"), {"pubkey"}, priv.toUtf8() + '\n').output.trimmed();
    return {priv, pub};
}

}  // namespace

// The slots run in declaration order and share the namespaces, helpers, VpnManager singleton and
// plug-in B. Later slots rely on the tunnels that bothTunnelsComeUpAndPingCrosses starts and on
// the "connected" stage it leaves in helper A.
class TestTunnelNetns : public QObject
{
    Q_OBJECT

    QString m_nsA, m_nsB, m_ifA, m_ifB, m_group, m_veth;
    QString m_underlayA, m_underlayB;  // veth addresses
    QTemporaryDir m_dir;
    // `m_unitFile` is an empty file whose only role is to exist, so a manager built with
    // `embedded` set finds its unit file.
    QString m_sockA, m_sockB, m_unitFile;
    QProcess *m_helperA = nullptr;
    QProcess *m_helperB = nullptr;
    // Plug-in B lives across slots so that its stage stream is still open when helper B is
    // stopped; `m_stagesB` collects every stage it reports.
    std::unique_ptr<LinuxTunnelPlugin> m_pluginB;
    QStringList m_stagesB;
    // Set only after groupadd succeeds, so cleanup deletes only a group this test made.
    bool m_groupCreated = false;

    // The helper runs inside the namespace via `ip netns exec`, and `--group` names who may use
    // its socket, as outsiderIsRefusedUntilInTheGroup shows. waitForStarted only confirms the
    // launch; socket readiness is checked separately with waitForSocket.
    QProcess *startHelper(const QString &ns, const QString &socket, const QString &iface)
    {
        auto *p = new QProcess(this);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral("/usr/sbin/ip"), {"netns", "exec", ns, qEnvironmentVariable("ZARVO_TUNNELD"), "--socket",
                                                  socket, "--interface", iface, "--group", m_group});
        p->waitForStarted();
        return p;
    }

    // Up to 100 attempts, each spending up to 100 ms on the connect and 100 ms of event
    // processing, so about 10 to 20 s in all.
    static bool waitForSocket(const QString &path)
    {
        for (int i = 0; i < 100; ++i) {
            QLocalSocket s;
            s.connectToServer(path);
            if (s.waitForConnected(100))
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    // SIGTERM gives the helper time (15 s) to take its tunnel down; only then SIGKILL. The pointer
    // is nulled, so a second call, such as the one in cleanupTestCase after
    // stopLeavesNothingBehind, does nothing.
    void stopHelper(QProcess *&p)
    {
        if (!p)
            return;
        if (p->state() != QProcess::NotRunning) {
            p->terminate();  // SIGTERM to `ip netns exec`, which has exec'd the helper
            if (!p->waitForFinished(15000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
        delete p;
        p = nullptr;
    }

    // `embedded` picks between the existing unit file and a path that does not exist. `startWaitMs
    // = 0` keeps activation from waiting for a service to appear.
    LinuxSystemExtensionOptions managerOptions(const QString &socket, bool embedded)
    {
        LinuxSystemExtensionOptions o;
        o.socketPath = socket;
        o.unitFiles = {embedded ? m_unitFile : m_dir.filePath(QStringLiteral("absent.service"))};
        o.systemctl = QStringLiteral("/bin/false");  // no systemd here: any call to it fails visibly
        o.startWaitMs = 0;
        return o;
    }

private slots:
    void initTestCase()
    {
        if (geteuid() != 0)
            ZARVO_SKIP_MISSING("needs root (network namespaces, WireGuard interfaces); run the tunnel tests as root");
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/wireguard-go")) || !QFileInfo::exists(QStringLiteral("/usr/bin/wg")))
            ZARVO_SKIP_MISSING("needs wireguard-go and wg (wireguard-tools)");
        QVERIFY(QFileInfo::exists(qEnvironmentVariable("ZARVO_TUNNELD")));
        QVERIFY(m_dir.isValid());
        // Mode 0755 lets other users, such as `nobody` in the outsider test, traverse the folder
        // to reach the helpers' sockets.
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther);
        const QString tag = QString::number(getpid());
        const int net = 20 + getpid() % 200;
        m_nsA = "zvtA" + tag;
        m_nsB = "zvtB" + tag;
        m_ifA = "zta" + tag;
        m_ifB = "ztb" + tag;
        m_veth = "zvv" + tag;
        m_group = "zvt" + tag;
        m_underlayA = QStringLiteral("192.168.%1.1").arg(net);
        m_underlayB = QStringLiteral("192.168.%1.2").arg(net);
        m_sockA = m_dir.filePath(QStringLiteral("a.sock"));
        m_sockB = m_dir.filePath(QStringLiteral("b.sock"));
        m_unitFile = m_dir.filePath(QStringLiteral("zarvo-tunneld.service"));
        // Opening for writing creates the unit file empty; the QFile closes it when the function
        // returns.
        QFile unit(m_unitFile);
        QVERIFY(unit.open(QIODevice::WriteOnly));

        // The group must exist before the helpers start, since each helper is given it with
        // `--group`.
        QCOMPARE(run("/usr/sbin/groupadd", {m_group}).exitCode, 0);
        m_groupCreated = true;
        QCOMPARE(run("/usr/sbin/ip", {"netns", "add", m_nsA}).exitCode, 0);
        QCOMPARE(run("/usr/sbin/ip", {"netns", "add", m_nsB}).exitCode, 0);
        // One veth pair, with each end created directly inside its namespace, so nothing is left
        // on the host's own links.
        QCOMPARE(run("/usr/sbin/ip", {"link", "add", m_veth + "a", "netns", m_nsA, "type", "veth", "peer", "name",
                                      m_veth + "b", "netns", m_nsB}).exitCode, 0);
        // Each end gets its /24 address and is brought up; loopback is raised too, since a new
        // namespace starts with `lo` down.
        for (auto [ns, dev, addr] : {std::tuple{m_nsA, m_veth + "a", m_underlayA}, std::tuple{m_nsB, m_veth + "b", m_underlayB}}) {
            QCOMPARE(ipIn(ns, {"address", "add", addr + "/24", "dev", dev}).exitCode, 0);
            QCOMPARE(ipIn(ns, {"link", "set", dev, "up"}).exitCode, 0);
            QCOMPARE(ipIn(ns, {"link", "set", "lo", "up"}).exitCode, 0);
        }
        // B stands for a machine with IPv6 switched off.
        QCOMPARE(run("/usr/sbin/ip", {"netns", "exec", m_nsB, "/usr/sbin/sysctl", "-q", "-w",
                                      "net.ipv6.conf.all.disable_ipv6=1"}).exitCode, 0);
        // The helpers start only once the underlay exists. Each must accept a connection before
        // any slot runs.
        m_helperA = startHelper(m_nsA, m_sockA, m_ifA);
        m_helperB = startHelper(m_nsB, m_sockB, m_ifB);
        QVERIFY(waitForSocket(m_sockA));
        QVERIFY(waitForSocket(m_sockB));
    }

    // On this platform the factory must return the Linux plug-in.
    void pluginIsTheDefault()
    {
        std::unique_ptr<TunnelPlugin> plugin = TunnelPlugin::create();
        QVERIFY(qobject_cast<LinuxTunnelPlugin *>(plugin.get()));
    }

    // A through VpnManager (its system-extension check answered by the Linux manager), B through
    // a plug-in of its own (VpnManager is one per process) with an exit-node configuration, so
    // that B's default routes go into the tunnel while its peer's endpoint stays reachable.
    void bothTunnelsComeUpAndPingCrosses()
    {
        // Structured bindings copy the pair; an empty public key means `wg` failed.
        const auto [privA, pubA] = keyPair();
        const auto [privB, pubB] = keyPair();
        QVERIFY(!pubA.isEmpty() && !pubB.isEmpty());
        // A routes IPv6 by default through B (policy routing for IPv6 only); B has IPv6 disabled
        // and routes everything through A (policy routing for IPv4; its IPv6 parts are left out).
        WgConfigModel a{WgInterfaceModel{privA.toStdString(), "10.66.0.1/24, fd66::1/64", 51001, std::nullopt},
                        {WgPeerModel{pubB.toStdString(), (m_underlayB + ":51002").toStdString(), "10.66.0.2/32, ::/0",
                                     std::nullopt}}};
        // B's second peer entry repeats A's key and endpoint with the exit-node allowed IPs, and
        // its interface carries the default exit-node DNS servers.
        WgConfigModel b{WgInterfaceModel{privB.toStdString(), "10.66.0.2/24, fd66::2/64", 51002,
                                         std::string(kDefaultExitNodeDnsServers)},
                        {WgPeerModel{pubA.toStdString(), (m_underlayA + ":51001").toStdString(), "10.66.0.0/24", std::nullopt},
                         WgPeerModel{pubA.toStdString(), (m_underlayA + ":51001").toStdString(),
                                     std::string(kExitNodeAllowedIPs), std::nullopt}}};

        // The manager is a local object, so its method-channel handler is cleared at the end of
        // this block, before the manager is destroyed and before later slots call VpnManager.
        LinuxSystemExtensionManager manager(managerOptions(m_sockA, true));
        manager.registerWith(MethodChannelMessenger::instance());
        VpnManager &vpn = VpnManager::instance();
        vpn.setPlugin(std::make_unique<LinuxTunnelPlugin>(m_sockA));
        QVERIFY(QCoro::waitFor(vpn.startTunnel(a)));
        QVERIFY(vpn.state() == VpnManagerState::connected);
        MethodChannelMessenger::instance().setMethodCallHandler(channels::systemExtension, {});

        // The stage connection is made before registerPlugin so that the earliest stages are
        // recorded.
        m_pluginB = std::make_unique<LinuxTunnelPlugin>(m_sockB);
        connect(m_pluginB.get(), &TunnelPlugin::stageChanged, this, [this](const QString &s) { m_stagesB << s; });
        m_pluginB->registerPlugin();
        QVERIFY(QCoro::waitFor(m_pluginB->initialize("zv0", "zv0")).ok);
        QVERIFY(QCoro::waitFor(m_pluginB->start(QString(), QString::fromStdString(toWgConfig(b)),
                                                tunnelplugin::providerBundleIdentifier)).ok);
        // The plug-in must report "connected" directly, and its stream must also deliver
        // "connected"; the two order checks below rely on that.
        QCOMPARE(QCoro::waitFor(m_pluginB->stage()), std::optional<QString>(QStringLiteral("connected")));
        QTRY_VERIFY(m_stagesB.contains("connected"));
        QVERIFY(m_stagesB.indexOf("preparing") < m_stagesB.indexOf("connecting"));
        QVERIFY(m_stagesB.indexOf("connecting") < m_stagesB.indexOf("connected"));

        // From B to A's tunnel address: the echo leaves through B's policy-routed tunnel, while
        // the underlay carries the encrypted packets.
        const Run ping = run("/usr/sbin/ip", {"netns", "exec", m_nsB, "ping", "-c", "3", "-W", "2", "10.66.0.1"});
        QVERIFY2(ping.exitCode == 0, qPrintable(ping.output));
        // wg-quick style policy routing: IPv4 in B, IPv6 in A; nothing for IPv6 in B.
        for (auto [ns, family, iface] : {std::tuple{m_nsB, "-4", m_ifB}, std::tuple{m_nsA, "-6", m_ifA}}) {
            // The suppress_prefixlength rule and the fwmark rule are wg-quick's signature for
            // routing all traffic through table 51822.
            const QString rules = ipIn(ns, {family, "rule"}).output;
            QVERIFY2(rules.contains("suppress_prefixlength 0") && rules.contains("not from all fwmark"), qPrintable(rules));
            QVERIFY(ipIn(ns, {family, "route", "show", "table", "51822"}).output.contains("default dev " + iface));
        }
        QVERIFY(!ipIn(m_nsA, {"-4", "rule"}).output.contains("fwmark"));
        // With IPv6 disabled in B, its tunnel must not receive the IPv6 address from its
        // configuration.
        QVERIFY(!ipIn(m_nsB, {"-6", "address"}).output.contains("fd66::2"));
        QVERIFY(ipIn(m_nsB, {"link", "show", m_ifB}).output.contains("mtu 1280"));
    }

    // As `nobody`, outside the group, a stop is refused with stage "denied" and an answer that
    // names the user, and A's tunnel stays connected.
    void outsiderIsRefusedUntilInTheGroup()
    {
        passwd *nobody = getpwnam("nobody");
        QVERIFY(nobody);
        const std::string refused = askAs(nobody->pw_uid, nobody->pw_gid, m_sockA.toStdString(), "{\"op\":\"stop\"}\n");
        QVERIFY2(refused.find("\"stage\":\"denied\"") != std::string::npos, refused.c_str());
        QVERIFY(refused.find("nobody") != std::string::npos);
        QCOMPARE(QCoro::waitFor(LinuxTunnelPlugin(m_sockA).stage()), std::optional<QString>("connected"));

        // Membership granted now counts at once, without a new login.
        QCOMPARE(run("/usr/sbin/usermod", {"-a", "-G", m_group, "nobody"}).exitCode, 0);
        // askAs clears supplementary groups, so the helper can accept this call only by reading
        // the group database when the connection arrives, not from the caller's process groups.
        const std::string allowed = askAs(nobody->pw_uid, nobody->pw_gid, m_sockA.toStdString(), "{\"op\":\"stage\"}\n");
        QVERIFY2(allowed.find("\"ok\":true") != std::string::npos, allowed.c_str());
        // Removes the membership again; the exit code is not checked.
        run("/usr/sbin/gpasswd", {"-d", "nobody", m_group});
    }

    void malformedInputChangesNothing()
    {
        LinuxTunnelPlugin plugin(m_sockA);
        QStringList reported;
        connect(&plugin, &TunnelPlugin::stageChanged, this, [&](const QString &s) { reported << s; });
        plugin.registerPlugin();
        // The first stage() call opens the stream, whose first event is the current stage.
        QCOMPARE(QCoro::waitFor(plugin.stage()), std::optional<QString>("connected"));  // opens the stream
        QTRY_COMPARE(reported, QStringList{"connected"});  // which starts with the current stage
        // The call itself succeeds, but the configuration is refused on the plug-in's side and
        // reported as "invalid"; the 300 ms pause shows that no event from the helper follows.
        QVERIFY(QCoro::waitFor(plugin.start(QString(), QStringLiteral("[Interface]\nPostUp = id\n"), QString())).ok);
        QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(300)));  // no helper event follows
        QCOMPARE(reported, (QStringList{"connected", "invalid"}));
        QCOMPARE(QCoro::waitFor(plugin.stage()), std::optional<QString>("invalid"));
        // The helper itself still runs the tunnel.
        QCOMPARE(QCoro::waitFor(LinuxTunnelPlugin(m_sockA).stage()), std::optional<QString>("connected"));
        // Even as root, a start whose config is not a string must be answered with ok false, and a
        // line that is not JSON must be answered as malformed.
        const std::string junk = askAs(0, 0, m_sockA.toStdString(), "{\"op\":\"start\",\"config\":42}\n");
        QVERIFY2(junk.find("\"ok\":false") != std::string::npos, junk.c_str());
        const std::string notJson = askAs(0, 0, m_sockA.toStdString(), "\x01\x02 not json\n");
        QVERIFY2(notJson.find("malformed") != std::string::npos, notJson.c_str());
        // The running tunnel survives all of this: the link is still UP and a ping still crosses.
        QVERIFY(ipIn(m_nsA, {"link", "show", m_ifA}).output.contains("UP"));
        const Run ping = run("/usr/sbin/ip", {"netns", "exec", m_nsA, "ping", "-c", "1", "-W", "2", "10.66.0.2"});
        QVERIFY2(ping.exitCode == 0, qPrintable(ping.output));

        // Through the manager: the helper's reason is kept, and the refusal blocks nothing.
        LinuxSystemExtensionManager manager(managerOptions(m_sockA, true));
        // A private key that the helper rejects. The failure must keep the helper's exact reason
        // and be classed as a refused configuration, not as a permission denial.
        manager.registerWith(MethodChannelMessenger::instance());
        VpnManager &vpn = VpnManager::instance();
        const WgConfigModel bad{WgInterfaceModel{"not a key", "10.66.0.1/24", 51001, std::nullopt}, {}};
        QVERIFY(!QCoro::waitFor(vpn.startTunnel(bad)));
        MethodChannelMessenger::instance().setMethodCallHandler(channels::systemExtension, {});
        QVERIFY(vpn.lastFailure().has_value());
        QCOMPARE(tunnelFailureKindName(vpn.lastFailure()->kind), QStringLiteral("configurationRefused"));
        QVERIFY2(vpn.lastFailure()->detail.contains("PrivateKey is not Base64 of 32 bytes"), qPrintable(vpn.lastFailure()->detail));
        QVERIFY(!AppState::vpnPermissionDenied);
        QVERIFY(vpn.state() != VpnManagerState::denied);
    }

    // Each manager below differs only in socket and unit file. `/bin/false` as systemctl makes any
    // attempt to start the service fail with a "failed: " reply.
    void managerReplies()
    {
        // Answering helper: activated, and activation answers at once (systemctl would fail).
        LinuxSystemExtensionManager answering(managerOptions(m_sockA, true));
        QCOMPARE(QCoro::waitFor(answering.status()), QStringLiteral("activated"));
        QCOMPARE(QCoro::waitFor(answering.activate()), QStringLiteral("activated"));

        // No helper running: notInstalled; activation tries systemctl, which fails here.
        LinuxSystemExtensionManager absent(managerOptions(m_dir.filePath("none.sock"), true));
        QCOMPARE(QCoro::waitFor(absent.status()), QStringLiteral("notInstalled"));
        QVERIFY(QCoro::waitFor(absent.activate()).startsWith(QStringLiteral("failed: ")));

        // Not shipped: notEmbedded for everything.
        LinuxSystemExtensionManager notShipped(managerOptions(m_dir.filePath("none.sock"), false));
        QCOMPARE(QCoro::waitFor(notShipped.status()), QStringLiteral("notEmbedded"));
        QCOMPARE(QCoro::waitFor(notShipped.activate()), QStringLiteral("notEmbedded"));
        QCOMPARE(QCoro::waitFor(notShipped.uninstall()), QStringLiteral("notEmbedded"));

        // A helper that refuses our credentials (as it refuses a caller outside its group).
        QLocalServer refusing;
        const QString refusingPath = m_dir.filePath("refusing.sock");
        QVERIFY(refusing.listen(refusingPath));
        connect(&refusing, &QLocalServer::newConnection, this, [&refusing]() {
            QLocalSocket *s = refusing.nextPendingConnection();
            s->write("{\"ok\":false,\"stage\":\"denied\",\"error\":\"denied: not a member\"}\n");
            s->disconnectFromServer();
        });
        LinuxSystemExtensionManager refused(managerOptions(refusingPath, true));
        QCOMPARE(QCoro::waitFor(refused.status()), QStringLiteral("needsApproval"));
        QCOMPARE(QCoro::waitFor(refused.activate()), QStringLiteral("needsApproval"));
    }

    // Stop replies once disconnected; SIGTERM takes a running tunnel down; nothing stays.
    void stopLeavesNothingBehind()
    {
        // Stopping through VpnManager must leave helper A running and reporting "disconnected",
        // with A's interface gone.
        VpnManager &vpn = VpnManager::instance();
        QVERIFY(QCoro::waitFor(vpn.stopTunnel()));
        QCOMPARE(QCoro::waitFor(LinuxTunnelPlugin(m_sockA).stage()), std::optional<QString>("disconnected"));
        QVERIFY(!ipIn(m_nsA, {"link"}).output.contains(m_ifA));

        // B's tunnel is still up here, so only the helper's own SIGTERM handling can take it down,
        // and plug-in B's stream must report "disconnected".
        stopHelper(m_helperB);  // B's tunnel is still up: SIGTERM must take it down
        stopHelper(m_helperA);
        QTRY_VERIFY(m_stagesB.contains("disconnected"));
        // The helpers remove their sockets on exit; the checks below also require that no process,
        // link, policy rule or table-51822 route is left in either namespace.
        QVERIFY(!QFileInfo::exists(m_sockA) && !QFileInfo::exists(m_sockB));
        for (const QString &ns : {m_nsA, m_nsB}) {
            QCOMPARE(run("/usr/sbin/ip", {"netns", "pids", ns}).output.trimmed(), QString());
            const QString links = ipIn(ns, {"link"}).output;
            QVERIFY2(!links.contains(m_ifA) && !links.contains(m_ifB), qPrintable(links));
            for (const char *family : {"-4", "-6"}) {
                const QString rules = ipIn(ns, {family, "rule"}).output;
                QVERIFY2(!rules.contains("suppress_prefixlength") && !rules.contains("fwmark"), qPrintable(rules));
                const QString table = ipIn(ns, {family, "route", "show", "table", "51822"}).output;
                QVERIFY2(!table.contains(" dev "), qPrintable(table));
            }
        }
        // These are wireguard-go's control sockets for the two tunnel interfaces; they must be
        // gone as well.
        QVERIFY(!QFileInfo::exists("/var/run/wireguard/" + m_ifA + ".sock"));
        QVERIFY(!QFileInfo::exists("/var/run/wireguard/" + m_ifB + ".sock"));
    }

    // Runs even after failed slots. Plug-in B is released before the helpers stop. Leftover
    // processes are killed before their namespace is deleted, and the group is deleted only if
    // this test created it.
    void cleanupTestCase()
    {
        m_pluginB.reset();
        stopHelper(m_helperA);
        stopHelper(m_helperB);
        for (const QString &ns : {m_nsA, m_nsB}) {
            if (ns.isEmpty())
                continue;
            const QStringList pids = run("/usr/sbin/ip", {"netns", "pids", ns}).output.split('\n', Qt::SkipEmptyParts);
            for (const QString &pid : pids)
                ::kill(pid.toInt(), SIGKILL);
            run("/usr/sbin/ip", {"netns", "del", ns});
        }
        for (const QString &iface : {m_ifA, m_ifB}) {
            if (!iface.isEmpty())
                QFile::remove("/var/run/wireguard/" + iface + ".sock");
        }
        if (m_groupCreated)
            run("/usr/sbin/groupdel", {m_group});
        if (!m_nsA.isEmpty())
            QVERIFY(!run("/usr/sbin/ip", {"netns", "list"}).output.contains(m_nsA));
    }
};

// The test runs without a GUI, as the macro's name says.
ZARVO_TEST_GUILESS_MAIN(TestTunnelNetns)
#include "test_tunnel_netns.moc"
