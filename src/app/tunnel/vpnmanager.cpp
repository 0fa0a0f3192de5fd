/*
 * Drives the tunnel plug-in and turns its stage codes into the manager's five states and a
 * last-failure record. startTunnel first checks the helper over the system-extension channel, then
 * calls initialize and start on the plug-in. It then polls stage() until the tunnel settles or the
 * time runs out. stopTunnel asks for a stop and reads the stage back. Stage signals from the
 * plug-in arrive separately through _onVpnStageChanged and update the same state and failure;
 * _setState and _setFailure emit only on a real change. One manager, created on first use, owns
 * the plug-in.
 */
#include "app/tunnel/vpnmanager.h"

#include "app/bus/appnotifier.h"
#include "app/state/appstate.h"
#include "app/time/time.h"
#include "core/wireguard/wg_text.h"

#include <QDebug>

#include <array>
#include <coroutine>
#include <exception>
#include <utility>

namespace zarvo {

namespace {

// The position of each code is the numeric TunnelStage value it maps to in both directions, so
// this order must follow the enum's.
const std::array<QString, 13> &stageCodes()
{
    static const std::array<QString, 13> codes = {
        tunnelstage::connected,   tunnelstage::connecting,     tunnelstage::disconnecting, tunnelstage::disconnected,
        tunnelstage::waitingConnection, tunnelstage::authenticating, tunnelstage::reconnect, tunnelstage::reasserting,
        tunnelstage::noConnection, tunnelstage::preparing,     tunnelstage::denied,        tunnelstage::invalid,
        tunnelstage::exiting,
    };
    return codes;
}

// A stage() answer that is missing, or not among the thirteen codes, counts as disconnected. A
// stage signal with an unknown code counts as noConnection instead.
TunnelStage stageOfQuery(const std::optional<QString> &code)
{
    if (!code)
        return TunnelStage::disconnected;
    return tunnelStageFromCode(*code).value_or(TunnelStage::disconnected);
}

// ---- a channel call with a time-out on the time seam ---------------------------------------

struct TimedCall {
    // Holds the channel's reply; it stays empty when the time-out wins.
    std::optional<ChannelReply> reply;
    // Set by whichever side finishes first; the other side checks it and does nothing.
    bool finished = false;
    // The coroutine suspended in invokeWithTimeout. It is null when that coroutine has not
    // suspended, because the call finished first, or when it was already resumed.
    std::coroutine_handle<> waiter;
    quint64 timerId = 0;

    void finish()
    {
        finished = true;
        // exchange clears the waiter before resuming, so a second finish cannot resume the same
        // coroutine twice.
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
    }
};

// Holds a plain pointer: the waiting coroutine keeps the call alive. (Handing a shared_ptr to an
// awaiter made in the co_await expression lost the caller's copy with GCC 12.)
struct TimedCallAwaiter {
    // Not owning: the shared_ptr in invokeWithTimeout keeps the call alive for as long as this
    // awaiter is awaited.
    TimedCall *call;
    // If the call finished before the await, the coroutine continues without suspending and no
    // waiter is stored.
    bool await_ready() const noexcept { return call->finished; }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { call->waiter = handle; }
    void await_resume() const noexcept {}
};

QCoro::Task<void> runCall(std::shared_ptr<TimedCall> call, QString channel, QString method)
{
    ChannelReply reply = co_await MethodChannelMessenger::instance().invokeMethod(channel, method);
    // After the time-out has fired, a late reply is dropped. The task's own shared_ptr keeps the
    // TimedCall alive for this check even after invokeWithTimeout has returned.
    if (call->finished)
        co_return;  // too late: the time-out has answered
    // Cancels the pending time-out so its callback does not run after the reply has won.
    Time::source().cancel(call->timerId);
    call->reply = std::move(reply);
    call->finish();
}

// The reply, or nothing when none came within `timeoutMs`.
QCoro::Task<std::optional<ChannelReply>> invokeWithTimeout(QString channel, QString method, qint64 timeoutMs)
{
    auto call = std::make_shared<TimedCall>();
    // The lambda holds its own shared_ptr, so the TimedCall lives until the timer runs or is
    // cancelled.
    call->timerId = Time::source().schedule(timeoutMs, [call]() {
        if (!call->finished)
            call->finish();
    });
    {
        // The call's task is dropped here; the coroutine runs on and frees itself when done.
        QCoro::Task<void> running = runCall(call, channel, method);
    }
    co_await TimedCallAwaiter{call.get()};
    // Empty when the timer resumed this coroutine before any reply arrived.
    std::optional<ChannelReply> reply = std::move(call->reply);
    co_return reply;
}

QCoro::Task<QString> systemExtensionCall(QString method)
{
    // No time-out here: this waits as long as the channel takes.
    const ChannelReply reply = co_await MethodChannelMessenger::instance().invokeMethod(channels::systemExtension, method);
    co_return systemExtensionReplyText(reply);
}

void dropTask(QCoro::Task<bool> task)
{
    // Dropping a QCoro task lets its coroutine run to the end on its own.
    Q_UNUSED(task);
}

// The wiping routines stop the tunnel through this hook.
const bool hooksInstalled = (installTunnelHooks(), true);

}  // namespace

QString vpnManagerStateName(VpnManagerState state)
{
    switch (state) {
    case VpnManagerState::idle: return QStringLiteral("idle");
    case VpnManagerState::creatingTunnel: return QStringLiteral("creatingTunnel");
    case VpnManagerState::connected: return QStringLiteral("connected");
    case VpnManagerState::disconnecting: return QStringLiteral("disconnecting");
    case VpnManagerState::denied: return QStringLiteral("denied");
    }
    // Falls back to idle for a value outside the enumerators.
    return QStringLiteral("idle");
}

std::optional<TunnelStage> tunnelStageFromCode(const QString &code)
{
    const auto &codes = stageCodes();
    // A linear search over 13 exact, case-sensitive matches. For example, "reconnect" sits at
    // index 6 and becomes TunnelStage value 6.
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == code)
            return static_cast<TunnelStage>(i);
    }
    return std::nullopt;
}

QString tunnelStageName(TunnelStage stage)
{
    // at() throws std::out_of_range for a value outside 0 to 12 instead of reading past the array.
    return stageCodes().at(static_cast<std::size_t>(stage));
}

QString tunnelServerAddress(const WgConfigModel &config)
{
    const auto &peers = config.peers;
    if (peers.empty())
        return QString();
    // With two or more peers the second peer's endpoint is used, otherwise the first's. Peers {A,
    // B, C} give B's endpoint and {A} gives A's; a peer without an endpoint gives an empty
    // address.
    const WgPeerModel &peer = peers.size() >= 2 ? peers[1] : peers[0];
    return QString::fromStdString(peer.endpoint.value_or(std::string()));
}

QString systemExtensionReplyText(const ChannelReply &reply)
{
    switch (reply.kind) {
    case ChannelReply::Kind::Value:
        // A value reply without a value reads as "failed". Errors and unimplemented methods get
        // the "failed: " prefix that systemExtensionFailure strips.
        return reply.value.value_or(QStringLiteral("failed"));
    case ChannelReply::Kind::Error:
        return QStringLiteral("failed: ") + reply.errorMessage;
    case ChannelReply::Kind::NotImplemented:
        return QStringLiteral("failed: not implemented");
    }
    return QStringLiteral("failed");
}

TunnelFailure systemExtensionFailure(const QString &replyText)
{
    // Only needsReboot is classed as notInstalled; every other text is unreachable. For example,
    // "failed: timeout" becomes unreachable with the detail "timeout".
    if (replyText == QStringLiteral("needsReboot"))
        return {TunnelFailureKind::notInstalled, replyText};
    const QString prefix = QStringLiteral("failed: ");
    if (replyText.startsWith(prefix))
        return {TunnelFailureKind::unreachable, replyText.mid(prefix.size())};
    if (replyText == QStringLiteral("failed"))
        return {TunnelFailureKind::unreachable, QStringLiteral("the tunnel helper gave no answer")};
    return {TunnelFailureKind::unreachable, replyText};
}

void installTunnelHooks()
{
    // The hook cannot await, so the stop task is dropped and runs to its end on its own.
    AppState::stopAllTunnelsHook = []() { dropTask(VpnManager::instance().stopAllTunnels()); };
}

// ---- the manager -----------------------------------------------------------------------------

VpnManager &VpnManager::instance()
{
    // Allocated once and never deleted, so no destructor runs for it at exit.
    static VpnManager *manager = new VpnManager();  // lives for the whole run
    return *manager;
}

VpnManager::VpnManager()
{
    // Q_UNUSED only silences the unused-variable warning. The hook itself is installed when this
    // file's namespace-scope statics are initialized.
    Q_UNUSED(hooksInstalled);
    m_state = VpnManagerState::idle;
    setPlugin(TunnelPlugin::create());
}

void VpnManager::setPlugin(std::unique_ptr<TunnelPlugin> plugin)
{
    // Removes only the old plug-in's connections to this manager, so none of its stage signals
    // reach the manager before the assignment below destroys it.
    if (m_plugin)
        disconnect(m_plugin.get(), nullptr, this, nullptr);
    // A null argument is replaced by whatever create() gives, so m_plugin is never null
    // afterwards.
    m_plugin = plugin ? std::move(plugin) : TunnelPlugin::create();
    m_plugin->registerPlugin();
    connect(m_plugin.get(), &TunnelPlugin::stageChanged, this, [this](const QString &code, const QString &detail) {
        // Codes outside the thirteen are taken as noConnection.
        _onVpnStageChanged(tunnelStageFromCode(code).value_or(TunnelStage::noConnection), detail);
    });
}

void VpnManager::setApprover(Approver approver) { m_approver = std::move(approver); }

void VpnManager::setErrorReporter(ErrorReporter reporter) { m_errorReporter = std::move(reporter); }

void VpnManager::resetForTests()
{
    // Keeps the plug-in and clears only the state, the failure and the two callbacks; no signal is
    // emitted.
    m_state = VpnManagerState::idle;
    m_lastFailure.reset();
    m_approver = {};
    m_errorReporter = {};
}

void VpnManager::_setState(VpnManagerState state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

QVariantMap VpnManager::lastFailureMap() const
{
    if (!m_lastFailure)
        return {};
    return {{QStringLiteral("kind"), tunnelFailureKindName(m_lastFailure->kind)},
            {QStringLiteral("detail"), m_lastFailure->detail}};
}

void VpnManager::_setFailure(std::optional<TunnelFailure> failure)
{
    // An equal failure (same kind and detail) emits nothing, so repeated reports do not emit
    // lastFailureChanged again.
    if (failure == m_lastFailure)
        return;
    m_lastFailure = std::move(failure);
    emit lastFailureChanged();
}

void VpnManager::_recordRefusal(TunnelStage stage, const QString &detail)
{
    const bool denied = stage == TunnelStage::denied;
    const TunnelFailureKind kind = denied ? TunnelFailureKind::notAllowed : TunnelFailureKind::configurationRefused;
    // A detail-less repeat of the same refusal keeps the earlier reason. For example, a denied
    // signal with a reason, followed by a settle poll that also sees denied, keeps that reason
    // instead of the generic text.
    if (detail.isEmpty() && m_lastFailure && m_lastFailure->kind == kind)
        return;  // the reason given with the same refusal stands
    QString text = detail;
    if (text.isEmpty())
        text = denied ? QStringLiteral("the tunnel service denied the tunnel")
                      : QStringLiteral("the tunnel service refused the configuration");
    _setFailure(TunnelFailure{kind, text});
}

void VpnManager::_onVpnStageChanged(TunnelStage stage, const QString &detail)
{
    switch (stage) {
    case TunnelStage::connected:
    // reasserting counts as connected here, in isConnected and in the settle loop.
    case TunnelStage::reasserting:
        AppState::vpnPermissionDenied = false;
        AppNotifier::shared().notifySyncAll();
        _setFailure(std::nullopt);
        _setState(VpnManagerState::connected);
        break;
    case TunnelStage::connecting:
    case TunnelStage::waitingConnection:
    case TunnelStage::authenticating:
    case TunnelStage::reconnect:
    case TunnelStage::preparing:
        _setState(VpnManagerState::creatingTunnel);
        break;
    case TunnelStage::disconnecting:
    case TunnelStage::exiting:
        _setState(VpnManagerState::disconnecting);
        break;
    case TunnelStage::denied:
        AppState::vpnPermissionDenied = true;
        _recordRefusal(stage, detail);
        _setState(VpnManagerState::denied);
        AppNotifier::shared().notifySyncAll();
        break;
    case TunnelStage::invalid:
        // A refused configuration blocks nothing: the next start may carry a good one.
        _recordRefusal(stage, detail);
        // While a stop is under way the disconnecting state is kept, and stopTunnel settles the
        // final state itself.
        if (m_state != VpnManagerState::disconnecting)
            _setState(VpnManagerState::idle);
        AppNotifier::shared().notifySyncAll();
        break;
    case TunnelStage::disconnected:
    case TunnelStage::noConnection:
        // Keeps disconnecting during a stop for the same reason as the invalid case above.
        if (m_state != VpnManagerState::disconnecting)
            _setState(VpnManagerState::idle);
        break;
    }
}

QCoro::Task<TunnelStage> VpnManager::currentStage()
{
    // Nothing, or an unknown code from the plug-in, becomes disconnected.
    co_return stageOfQuery(co_await m_plugin->stage());
}

QCoro::Task<bool> VpnManager::isConnected()
{
    const TunnelStage stage = co_await currentStage();
    co_return stage == TunnelStage::connected || stage == TunnelStage::reasserting;
}

QCoro::Task<bool> VpnManager::startTunnel(WgConfigModel config)
{
    // A second start while one is running, or any start after a denial, is refused at once without
    // touching the state or the failure.
    if (m_state == VpnManagerState::creatingTunnel || AppState::vpnPermissionDenied)
        co_return false;
    // The state becomes creatingTunnel before the first await, so a start made meanwhile is
    // refused by the check above; the old failure is cleared for this attempt.
    _setState(VpnManagerState::creatingTunnel);
    _setFailure(std::nullopt);

    try {
        const bool extensionReady = co_await _ensureMacSystemExtension();
        if (!extensionReady) {
            _setState(VpnManagerState::idle);
            co_return false;
        }

        PluginResult result = co_await m_plugin->initialize(tunnelplugin::tunnelName, tunnelplugin::tunnelName);
        if (result.ok) {
            // The model is turned into wg-quick style text, and the server address is taken from
            // the peers separately.
            const QString text = QString::fromStdString(toWgConfig(config));
            result = co_await m_plugin->start(tunnelServerAddress(config), text, tunnelplugin::providerBundleIdentifier);
            if (result.ok)
                co_return co_await _waitForTunnelToSettle();
        }

        // A platform error: leave no half-started tunnel behind.
        qDebug().noquote() << "VpnManager: start failed:" << result.error;
        _setFailure(TunnelFailure{result.kind, result.error});
        // Only a tunnel that already reads connected is stopped, followed by a pause of
        // kStopAfterStartErrorWaitMs.
        const bool connected = co_await isConnected();
        if (connected) {
            co_await m_plugin->stop();
            co_await delayFor(kStopAfterStartErrorWaitMs);
        }
    } catch (const std::exception &error) {
        qDebug().noquote() << "VpnManager: start failed:" << error.what();
        _setFailure(TunnelFailure{TunnelFailureKind::startFailed, QString::fromUtf8(error.what())});
    }
    // Every failed path ends in idle, including the exception path.
    _setState(VpnManagerState::idle);
    co_return false;
}

QCoro::Task<bool> VpnManager::_waitForTunnelToSettle()
{
    // Polls every kSettlePollMs until kSettleTimeoutMs has passed on the Time seam. A tunnel still
    // on its way at the deadline gets one last isConnected check.
    const qint64 deadline = Time::nowMs() + kSettleTimeoutMs;
    while (Time::nowMs() < deadline) {
        const TunnelStage stage = co_await currentStage();
        switch (stage) {
        case TunnelStage::connected:
        case TunnelStage::reasserting:
            _setState(VpnManagerState::connected);
            co_return true;
        case TunnelStage::disconnecting:
        case TunnelStage::disconnected:
        case TunnelStage::noConnection:
        case TunnelStage::exiting:
            _setFailure(TunnelFailure{TunnelFailureKind::startFailed,
                                      QStringLiteral("the tunnel went down while starting (stage %1)").arg(tunnelStageName(stage))});
            _setState(VpnManagerState::idle);
            co_return false;
        case TunnelStage::denied:
            // The permission flag is left to the stage events.
            _recordRefusal(stage, QString());
            _setState(VpnManagerState::denied);
            co_return false;
        case TunnelStage::invalid:
            _recordRefusal(stage, QString());
            _setState(VpnManagerState::idle);
            co_return false;
        case TunnelStage::connecting:
        case TunnelStage::waitingConnection:
        case TunnelStage::authenticating:
        case TunnelStage::reconnect:
        case TunnelStage::preparing:
            break;
        }
        // Still on its way: look again shortly.
        co_await delayFor(kSettlePollMs);
    }
    const bool connected = co_await isConnected();
    // The message uses integer division, so a limit of 12 500 ms would read "within 12 s".
    if (!connected)
        _setFailure(TunnelFailure{TunnelFailureKind::startFailed,
                                  QStringLiteral("the tunnel did not connect within %1 s").arg(kSettleTimeoutMs / 1000)});
    _setState(connected ? VpnManagerState::connected : VpnManagerState::idle);
    co_return connected;
}

QCoro::Task<bool> VpnManager::stopTunnel()
{
    // Setting disconnecting here makes disconnected, noConnection and invalid signals leave the
    // state alone until this call decides it.
    _setState(VpnManagerState::disconnecting);
    try {
        const PluginResult result = co_await m_plugin->stop();
        if (result.ok) {
            const bool connected = co_await isConnected();
            // A tunnel that still reads connected after a successful stop puts the state back to
            // connected, and the call answers false.
            _setState(connected ? VpnManagerState::connected : VpnManagerState::idle);
            co_return !connected;
        }
        qDebug().noquote() << "VpnManager: stop failed:" << result.error;
    } catch (const std::exception &error) {
        qDebug().noquote() << "VpnManager: stop failed:" << error.what();
    }
    // A failed or throwing stop is treated as stopped: the state goes to idle and the call answers
    // true.
    _setState(VpnManagerState::idle);
    co_return true;
}

QCoro::Task<bool> VpnManager::stopAllTunnels()
{
    // The plug-in drives a single tunnel through an argument-less stop(), so this is just
    // stopTunnel.
    co_return co_await stopTunnel();
}

QCoro::Task<bool> VpnManager::_ensureMacSystemExtension()
{
    const QString activated = QStringLiteral("activated");
    const QString needsApproval = QStringLiteral("needsApproval");
    const QString notInstalled = QStringLiteral("notInstalled");

    QString status = co_await systemExtensionCall(QStringLiteral("status"));
    // "notEmbedded" passes like "activated", and the start goes on with the plug-in.
    if (status == activated || status == QStringLiteral("notEmbedded"))
        co_return true;

    // Any status other than needsApproval first tries activation, bounded by kActivateTimeoutMs.
    // No reply within that time is treated as needsApproval, so the approver is asked next.
    if (status != needsApproval) {
        const std::optional<ChannelReply> reply =
            co_await invokeWithTimeout(channels::systemExtension, QStringLiteral("activate"), kActivateTimeoutMs);
        status = reply ? systemExtensionReplyText(*reply) : needsApproval;
        if (status == activated)
            co_return true;
    }

    // Approval goes through the approver, which is given a status probe and a way to open the
    // settings. Without an approver the start is refused.
    if (status == needsApproval || status == notInstalled) {
        bool approved = false;
        if (m_approver) {
            approved = co_await m_approver([]() { return systemExtensionCall(QStringLiteral("status")); },
                                           []() -> QCoro::Task<void> {
                                               co_await MethodChannelMessenger::instance().invokeMethod(
                                                   channels::systemExtension, QStringLiteral("openSettings"));
                                           });
        }
        // The failure detail is the status text itself; for example, kind notInstalled with detail
        // "notInstalled".
        if (!approved)
            _setFailure(TunnelFailure{status == notInstalled ? TunnelFailureKind::notInstalled : TunnelFailureKind::notAllowed,
                                      status});
        co_return approved;
    }

    // Any other status, such as "failed: timeout" or "needsReboot", ends the start with a
    // classified failure. When an error reporter is set, it also gets an error report by its two
    // text keys.
    qDebug().noquote() << "VpnManager: tunnel helper unavailable:" << status;
    _setFailure(systemExtensionFailure(status));
    if (m_errorReporter)
        m_errorReporter(QStringLiteral("mac_sysext_title"), QStringLiteral("mac_sysext_failed"));
    co_return false;
}

}  // namespace zarvo
