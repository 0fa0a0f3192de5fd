#pragma once
// The seam between VpnManager and whatever carries the WireGuard data plane.
//
// VpnManager is the only caller. It owns one plug-in for the whole run and drives it like this:
//
//   registerPlugin()                     once, when the plug-in is installed
//   initialize("zv0", "zv0")             before every start
//   start(serverAddress, configText, "com.plenwickapp.macos.zarvo-direct.systemextension")
//   stop()
//   stage()                              polled while a start settles, and by isConnected()
//   stageChanged(code)                   signal, once per change of the tunnel's stage
//
// Stages travel as their code texts (see namespace tunnelstage below); only VpnManager maps
// them to its own states, so an implementation never needs to know those.
//
// Contract for implementations:
// - Every call is made on the UI thread and must not block it; do the work asynchronously and
//   finish the task when the request has been handed to the data plane (start and stop need
//   not wait for the tunnel to come up or go down; report that through the stage).
// - Failures are results, never exceptions: a failed call answers PluginResult::failure(text,
//   kind) with a readable description and what kind of failure it is. VpnManager treats such a
//   failure during a start as a platform error (it stops a half-started tunnel) and during a
//   stop as "stopped".
// - A request the data plane refuses (this user may not use it: "denied"; the configuration is
//   refused: "invalid") is reported as that stage, with the data plane's reason as the detail
//   of stageChanged.
// - stage() answers the current code text, or nothing when it cannot tell. Nothing, and any
//   text that is not one of the thirteen codes, reads as "disconnected".
// - stageChanged may be emitted at any time on the UI thread; an unknown code there reads as
//   "noConnection".
//
// Install an implementation with TunnelPlugin::setFactory() before the first use of
// VpnManager::instance() (the app and the CLI do it at start-up), or hand one to
// VpnManager::setPlugin() (tests). Without either, a plug-in that refuses every start is used.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvo {

// The code texts of the tunnel's stages, in the data plane's order (0 to 12).
namespace tunnelstage {
inline const QString connected = QStringLiteral("connected");
inline const QString connecting = QStringLiteral("connecting");
inline const QString disconnecting = QStringLiteral("disconnecting");
inline const QString disconnected = QStringLiteral("disconnected");
inline const QString waitingConnection = QStringLiteral("waitingConnection");
inline const QString authenticating = QStringLiteral("authenticating");
inline const QString reconnect = QStringLiteral("reconnect");
inline const QString reasserting = QStringLiteral("reasserting");
inline const QString noConnection = QStringLiteral("noConnection");
inline const QString preparing = QStringLiteral("preparing");
inline const QString denied = QStringLiteral("denied");
inline const QString invalid = QStringLiteral("invalid");
inline const QString exiting = QStringLiteral("exiting");
}  // namespace tunnelstage

// Fixed values handed to the plug-in.
namespace tunnelplugin {
// Localized description and service name of the tunnel (the interface name on Linux).
inline const QString tunnelName = QStringLiteral("zv0");
// Identifier of the packet-tunnel provider that carries the data plane.
inline const QString providerBundleIdentifier =
    QStringLiteral("com.plenwickapp.macos.zarvo-direct.systemextension");
}  // namespace tunnelplugin

// Why the tunnel could not be started, or (a warning) what a started tunnel lacks.
enum class TunnelFailureKind {
    unreachable,           // the tunnel helper does not answer, or not readably
    notAllowed,            // the helper refuses this user, or its use was not approved
    notInstalled,          // no tunnel helper is installed or activated
    configurationRefused,  // the helper refused the configuration
    startFailed,           // the helper took the configuration but the tunnel did not come up
    dnsNotApplied,         // warning: the tunnel is up without its DNS servers (no helper reports it yet)
};
// The kind's name ("unreachable", "notAllowed", ...).
QString tunnelFailureKindName(TunnelFailureKind kind);

// A failure with the text of whoever reported it (the helper's own words where it gave any).
struct TunnelFailure {
    TunnelFailureKind kind = TunnelFailureKind::startFailed;
    QString detail;
    bool operator==(const TunnelFailure &) const = default;
};

// The outcome of one plug-in request: done, or failed with a description and its kind (a
// platform error).
struct PluginResult {
    bool ok = true;
    QString error;
    TunnelFailureKind kind = TunnelFailureKind::startFailed;

    static PluginResult success() { return {true, {}}; }
    static PluginResult failure(QString description, TunnelFailureKind kind = TunnelFailureKind::startFailed)
    {
        return {false, std::move(description), kind};
    }
};

class TunnelPlugin : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~TunnelPlugin() override = default;

    // Makes the plug-in's control interface available. Called once when VpnManager takes the
    // plug-in; the default does nothing.
    virtual void registerPlugin() {}

    // Prepares the tunnel with its localized description and service name (both "zv0").
    virtual QCoro::Task<PluginResult> initialize(QString localizedDescription, QString serviceName) = 0;

    // Starts the tunnel. `serverAddress` is a peer endpoint ("host:port", possibly empty),
    // `configText` the WireGuard configuration text (wg-quick style: [Interface] with
    // PrivateKey, Address, ListenPort, MTU and optional DNS; [Peer] sections), and
    // `providerBundleIdentifier` the identifier above.
    virtual QCoro::Task<PluginResult> start(QString serverAddress, QString configText,
                                            QString providerBundleIdentifier) = 0;

    // Asks the data plane to take the tunnel down.
    virtual QCoro::Task<PluginResult> stop() = 0;

    // The current stage's code text; nothing when it cannot be read.
    virtual QCoro::Task<std::optional<QString>> stage() = 0;

    using Factory = std::function<std::unique_ptr<TunnelPlugin>()>;
    // Installs the factory that VpnManager::instance() uses on its creation.
    static void setFactory(Factory factory);
    // A plug-in from the installed factory, or (without one, or when it gives nothing) a
    // plug-in that fails every request and reads as disconnected.
    static std::unique_ptr<TunnelPlugin> create();

signals:
    // The tunnel moved to another stage (its code text); `detail` is the data plane's reason
    // for a refusal ("denied", "invalid"), when it gave one.
    void stageChanged(const QString &stage, const QString &detail = QString());
};

}  // namespace zarvo
