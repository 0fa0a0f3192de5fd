#pragma once
// The single owner of this device's WireGuard tunnel.
#include "app/tunnel/tunnelplugin.h"
#include "core/models/wg_config.h"
#include "platform/channels/methodchannel.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvo {

enum class VpnManagerState { idle, creatingTunnel, connected, disconnecting, denied };
// The value name ("idle", "creatingTunnel", ...).
QString vpnManagerStateName(VpnManagerState state);

// The tunnel's stages in the data plane's order (0 to 12).
enum class TunnelStage {
    connected,
    connecting,
    disconnecting,
    disconnected,
    waitingConnection,
    authenticating,
    reconnect,
    reasserting,
    noConnection,
    preparing,
    denied,
    invalid,
    exiting
};
// The stage whose code text this is; nothing for any other text.
std::optional<TunnelStage> tunnelStageFromCode(const QString &code);
QString tunnelStageName(TunnelStage stage);

// Drives the tunnel plug-in, follows its stage reports and publishes every change of state.
//
// Before each start it makes sure that the privileged tunnel helper (the "system extension")
// can carry the tunnel, over the channel "zarvonetworks/system_extension". Two seams let the
// front end take part: the approver, which waits while the user grants access, and the error
// reporter for a helper that cannot be used.
//
// Every start that answers no leaves its reason in lastFailure() (kept until the next start or
// until the tunnel connects). A refused configuration ("invalid") is such a reason and nothing
// more: only a denial ("denied") sets AppState::vpnPermissionDenied, which blocks later starts.
//
// For QML: "state" (the state's name) and "lastFailure" ({kind, detail}, empty when none).
class VpnManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap lastFailure READ lastFailureMap NOTIFY lastFailureChanged)
public:
    static constexpr qint64 kSettleTimeoutMs = 12'000;
    static constexpr qint64 kSettlePollMs = 500;
    static constexpr qint64 kActivateTimeoutMs = 20'000;
    static constexpr qint64 kStopAfterStartErrorWaitMs = 3'000;

    // The manager, created on first use with a plug-in from TunnelPlugin::create().
    static VpnManager &instance();

    VpnManagerState state() const { return m_state; }
    QString stateName() const { return vpnManagerStateName(m_state); }
    // Why the last start answered no (nothing after a start that connected, or before any).
    const std::optional<TunnelFailure> &lastFailure() const { return m_lastFailure; }
    // The same as {"kind": name, "detail": text}; empty when there is none.
    QVariantMap lastFailureMap() const;

    // Starts the tunnel with the configuration; yes when it is connected afterwards. No at once,
    // touching nothing, while a start runs or while AppState::vpnPermissionDenied is set.
    QCoro::Task<bool> startTunnel(WgConfigModel config);
    // Stops the tunnel; yes when it is no longer connected (an error while stopping counts as
    // stopped).
    QCoro::Task<bool> stopTunnel();
    QCoro::Task<bool> stopAllTunnels();
    // The plug-in's current stage is connected or reasserting.
    QCoro::Task<bool> isConnected();
    // The plug-in's current stage as the manager reads it (nothing or unknown: disconnected).
    QCoro::Task<TunnelStage> currentStage();

    // Replaces the plug-in (tests, tools); the manager registers it and follows its stages.
    void setPlugin(std::unique_ptr<TunnelPlugin> plugin);
    TunnelPlugin &plugin() { return *m_plugin; }

    // Waits while the user grants the helper access: given the status check (the reply text of
    // "status") and the settings opener, it answers yes once the helper is usable. The default
    // answers no.
    using StatusCheck = std::function<QCoro::Task<QString>()>;
    using SettingsOpener = std::function<QCoro::Task<void>()>;
    using Approver = std::function<QCoro::Task<bool>(StatusCheck check, SettingsOpener openSettings)>;
    void setApprover(Approver approver);
    // Shows that the helper cannot be used: translation keys of the title and the message
    // ("mac_sysext_title", "mac_sysext_failed"). The default only traces.
    using ErrorReporter = std::function<void(const QString &titleKey, const QString &messageKey)>;
    void setErrorReporter(ErrorReporter reporter);

    // Back to the state of a new manager: idle, no failure, no approver or reporter (tests).
    void resetForTests();

signals:
    // Every change of the state; an equal state publishes nothing.
    void stateChanged(zarvo::VpnManagerState state);
    // lastFailure() changed.
    void lastFailureChanged();

private:
    VpnManager();  // _internal
    void _setState(VpnManagerState state);
    void _setFailure(std::optional<TunnelFailure> failure);
    // A refusal seen in a stage ("denied", "invalid"): its failure, with the reason when given
    // (else the one already recorded for the same kind, else a text of our own).
    void _recordRefusal(TunnelStage stage, const QString &detail);
    void _onVpnStageChanged(TunnelStage stage, const QString &detail);
    QCoro::Task<bool> _waitForTunnelToSettle();
    QCoro::Task<bool> _ensureMacSystemExtension();

    std::unique_ptr<TunnelPlugin> m_plugin;
    VpnManagerState m_state = VpnManagerState::idle;
    std::optional<TunnelFailure> m_lastFailure;
    Approver m_approver;
    ErrorReporter m_errorReporter;
};

// The server address handed to the plug-in: the second peer's endpoint when there are two or
// more peers, else the first peer's, else empty (an absent endpoint is empty).
QString tunnelServerAddress(const WgConfigModel &config);

// The reply text of a call on "zarvonetworks/system_extension": the text; "failed" for no reply;
// "failed: " + the error's text for an error (a missing handler is such an error).
QString systemExtensionReplyText(const ChannelReply &reply);

// The failure behind a reply of "status" or "activate" that makes the helper unusable:
// "needsReboot" is notInstalled; "failed: " + text, "failed" and anything else unknown are
// unreachable, with the text after "failed: " as the detail.
TunnelFailure systemExtensionFailure(const QString &replyText);

// Installs AppState::stopAllTunnelsHook (the wiping routines call it). Idempotent; also done
// when this library is loaded.
void installTunnelHooks();

}  // namespace zarvo
