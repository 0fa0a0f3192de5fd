#pragma once
// A small laboratory of network namespaces for the real-tunnel tests: a bridge in the test's own
// namespace carries the devbackend's public address, each simulated machine is a namespace with
// one veth on that bridge (a subnet outside 10.0.0.0/8, where the backend's networks live), and a
// CLI machine runs its own zarvo-tunneld and `zarvo` with its own home and file credential store.
// Everything is named after the test's process ID and removed by tearDown().
#include "app/api/apitestsupport.h"
#include "support/clirunner.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace zarvo::testing {

struct LabRun {
    int exitCode = -1;
    QString output;
};

inline LabRun labRun(const QString &program, const QStringList &args, const QByteArray &input = {})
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

inline const QString kIpTool = QStringLiteral("/usr/sbin/ip");

inline LabRun ipTool(const QStringList &args) { return labRun(kIpTool, args); }
inline LabRun inNamespace(const QString &ns, const QString &program, const QStringList &args)
{
    return labRun(kIpTool, QStringList{"netns", "exec", ns, program} + args);
}

// A bounded ping: three echoes, at most 10 s.
inline bool pingsFrom(const QString &ns, const QString &address)
{
    return inNamespace(ns, QStringLiteral("/usr/bin/ping"), {"-c", "3", "-W", "2", "-w", "10", address}).exitCode == 0;
}

// Polls `ready` for up to 10 s.
inline bool waitUntil(const std::function<bool()> &ready)
{
    for (int i = 0; i < 100; ++i) {
        if (ready())
            return true;
        QTest::qWait(100);
    }
    return false;
}

// Ends a child process (SIGTERM, then SIGKILL) and deletes it.
inline void endProcess(QProcess *&p)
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

// The reason the lab cannot run here, or empty.
inline QString netnsLabMissing()
{
    if (geteuid() != 0)
        return QStringLiteral("needs root (network namespaces, WireGuard interfaces); run the tunnel tests as root");
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/wireguard-go")) || !QFileInfo::exists(QStringLiteral("/usr/bin/wg")))
        return QStringLiteral("needs wireguard-go and wg (wireguard-tools)");
    for (const char *variable : {"ZARVO_TUNNELD", "ZARVO_CLI", "ZARVO_DEVBACKEND"})
        if (!QFileInfo::exists(qEnvironmentVariable(variable)))
            return QStringLiteral("%1 does not name a built program").arg(QString::fromLatin1(variable));
    return {};
}

// One simulated machine running the CLI with its own tunnel helper.
struct CliMachine {
    QString ns, veth, address, iface, socket;
    std::unique_ptr<QTemporaryDir> home;
    QString settings;
    QProcess *helper = nullptr;  // owned by the lab

    CliRun zarvo(const QStringList &arguments, int timeoutMs = 90000) const
    {
        QProcessEnvironment env = cliEnvironment(*home, settings);
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        return runCli(arguments, env, timeoutMs, QByteArray(), {kIpTool, "netns", "exec", ns});
    }
    // The same, started and left running (for commands that stream); the caller ends it.
    QProcess *startZarvo(const QStringList &arguments) const
    {
        auto *process = new QProcess;
        QProcessEnvironment env = cliEnvironment(*home, settings);
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        process->setProcessEnvironment(env);
        process->start(kIpTool, QStringList{"netns", "exec", ns, qEnvironmentVariable("ZARVO_CLI")} + arguments);
        return process;
    }
    // The peers and the addresses of the machine's tunnel, as the kernel has them.
    QString wgDump() const { return inNamespace(ns, QStringLiteral("/usr/bin/wg"), {"show", iface, "dump"}).output; }
    QString tunnelAddresses() const { return ipTool({"-n", ns, "-brief", "address", "show", "dev", iface}).output; }
};

class NetnsLab
{
public:
    ~NetnsLab() { tearDown(); }

    QString tag;
    QString subnet;  // "172.31.N"
    QString bridge, group;
    DevBackend server;

    // Makes the bridge, the helpers' group, and starts the devbackend on the bridge's address.
    bool setUp(QString *error)
    {
        tag = QString::number(getpid());
        subnet = QStringLiteral("172.31.%1").arg(20 + getpid() % 200);
        bridge = "zvlb" + tag;
        group = "zvl" + tag;
        if (!m_dir.isValid())
            return fail(error, QStringLiteral("no scratch folder"));
        // The helpers (root in their namespaces) reach their sockets in this folder.
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther);
        if (labRun("/usr/sbin/groupadd", {group}).exitCode != 0)
            return fail(error, QStringLiteral("groupadd failed"));
        m_groupCreated = true;
        m_bridgeCreated = true;
        if (ipTool({"link", "add", bridge, "type", "bridge"}).exitCode != 0
            || ipTool({"address", "add", subnet + ".1/24", "dev", bridge}).exitCode != 0
            || ipTool({"link", "set", bridge, "up"}).exitCode != 0)
            return fail(error, QStringLiteral("cannot make the bridge"));
        server.listenHost = subnet + ".1";
        return server.start(error);
    }

    // A namespace "<prefix><tag>" with one veth on the bridge at subnet.<host>. False on failure.
    bool addHost(const QString &prefix, int host, QString *ns, QString *veth, QString *address)
    {
        *ns = prefix + "N" + tag;
        *veth = prefix + "v" + tag;
        *address = subnet + QStringLiteral(".%1").arg(host);
        m_namespaces << *ns;
        m_links << *veth;
        return ipTool({"netns", "add", *ns}).exitCode == 0
               && ipTool({"link", "add", *veth, "type", "veth", "peer", "name", "eth0", "netns", *ns}).exitCode == 0
               && ipTool({"link", "set", *veth, "master", bridge, "up"}).exitCode == 0
               && ipTool({"-n", *ns, "address", "add", *address + "/24", "dev", "eth0"}).exitCode == 0
               && ipTool({"-n", *ns, "link", "set", "eth0", "up"}).exitCode == 0
               && ipTool({"-n", *ns, "link", "set", "lo", "up"}).exitCode == 0;
    }

    // A CLI machine: its namespace, home, settings (file credential store, its helper's socket)
    // and running helper whose tunnel is "<prefix>t<tag>".
    bool addCliMachine(const QString &prefix, int host, CliMachine &machine, QString *error)
    {
        if (!addHost(prefix, host, &machine.ns, &machine.veth, &machine.address))
            return fail(error, QStringLiteral("cannot make the namespace of ") + prefix);
        machine.iface = prefix + "t" + tag;
        m_links << machine.iface;
        machine.socket = m_dir.filePath(prefix + QStringLiteral(".sock"));
        machine.home = std::make_unique<QTemporaryDir>();
        QFile source(server.settingsFile);
        if (!machine.home->isValid() || !source.open(QIODevice::ReadOnly))
            return fail(error, QStringLiteral("cannot read the backend's client settings"));
        Json settings = Json::parse(source.readAll().toStdString(), nullptr, false);
        if (!settings.is_object())
            return fail(error, QStringLiteral("the backend's client settings are not JSON"));
        settings["allowFileSecretStore"] = true;
        settings["tunnelHelperSocket"] = machine.socket.toStdString();
        machine.settings = machine.home->filePath(QStringLiteral("settings.json"));
        QFile target(machine.settings);
        if (!target.open(QIODevice::WriteOnly) || target.write(QByteArray::fromStdString(settings.dump())) < 0)
            return fail(error, QStringLiteral("cannot write the CLI's settings"));
        target.close();

        machine.helper = new QProcess;
        machine.helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        machine.helper->start(kIpTool, {"netns", "exec", machine.ns, qEnvironmentVariable("ZARVO_TUNNELD"), "--socket",
                                        machine.socket, "--interface", machine.iface, "--group", group});
        own(machine.helper);  // ended by tearDown(); the pointer is not used afterwards
        const QString socket = machine.socket;
        if (!machine.helper->waitForStarted() || !waitUntil([socket] {
                QLocalSocket s;
                s.connectToServer(socket);
                return s.waitForConnected(100);
            }))
            return fail(error, QStringLiteral("the tunnel helper of %1 did not start").arg(prefix));
        return true;
    }

    // Processes to end before the namespaces go (wireguard-go members and the like).
    void own(QProcess *process) { m_owned.push_back(process); }
    QString scratch(const QString &name) const { return m_dir.filePath(name); }

    void tearDown()
    {
        for (QProcess *&p : m_owned)
            endProcess(p);
        m_owned.clear();
        server.stop();
        const QString namespaces = ipTool({"netns", "list"}).output;
        for (const QString &ns : m_namespaces)
            if (namespaces.contains(ns))
                ipTool({"netns", "delete", ns});  // the veth pairs and the tunnels go with them
        if (m_bridgeCreated) {
            ipTool({"link", "delete", bridge});
            m_bridgeCreated = false;
        }
        if (m_groupCreated) {
            labRun("/usr/sbin/groupdel", {group});
            m_groupCreated = false;
        }
        // The kernel removes a deleted namespace's veth pairs a moment later.
        if (!m_namespaces.isEmpty())
            waitUntil([this] { return leftBehind().isEmpty(); });
    }

    // After tearDown: none of the lab's links, namespaces or its bridge remain (else what does).
    QString leftBehind() const
    {
        QStringList left;
        const QString links = ipTool({"-brief", "link"}).output;
        for (const QString &name : m_links + QStringList{bridge})
            if (links.contains(name))
                left << name;
        const QString namespaces = ipTool({"netns", "list"}).output;
        for (const QString &ns : m_namespaces)
            if (namespaces.contains(ns))
                left << ns;
        return left.join(QStringLiteral(", "));
    }

private:
    static bool fail(QString *error, const QString &why)
    {
        *error = why;
        return false;
    }

    QTemporaryDir m_dir;
    QStringList m_namespaces, m_links;
    std::vector<QProcess *> m_owned;
    bool m_groupCreated = false;
    bool m_bridgeCreated = false;
};

}  // namespace zarvo::testing
