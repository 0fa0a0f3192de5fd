#pragma once
// The tunnel plug-in on Linux: drives the zarvo-tunneld helper over its UNIX socket (see
// src/tunneld/PROTOCOL.md) and passes the helper's stage texts through unchanged. A refusal
// ("denied", "invalid") is reported as its stage with the helper's reason.
#include "app/tunnel/tunnelplugin.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QLocalSocket;

namespace zarvo {

class Timer;
struct TunnelHelperReply;

class LinuxTunnelPlugin final : public TunnelPlugin
{
    Q_OBJECT
public:
    // `socketPath` empty: the settings' "tunnelHelperSocket".
    explicit LinuxTunnelPlugin(QString socketPath = {}, QObject *parent = nullptr);
    ~LinuxTunnelPlugin() override;

    void registerPlugin() override;
    QCoro::Task<PluginResult> initialize(QString localizedDescription, QString serviceName) override;
    QCoro::Task<PluginResult> start(QString serverAddress, QString configText, QString providerBundleIdentifier) override;
    QCoro::Task<PluginResult> stop() override;
    QCoro::Task<std::optional<QString>> stage() override;

    QString socketPath() const { return m_socketPath; }

private:
    void connectEvents();
    void onEventData();
    void onEventsClosed();
    void report(const QString &stage, const QString &detail = QString());
    // A request that failed: unreachable when the helper did not answer readably, else
    // startFailed, with the helper's text or ours.
    static PluginResult failureOf(const TunnelHelperReply &reply);

    QString m_socketPath;
    QPointer<QLocalSocket> m_events;
    QByteArray m_eventBuffer;
    bool m_subscribed = false;
    QString m_lastReported;
    // A refusal of the last start ("invalid" or "denied"): what the tunnel reads as until the
    // next start or stop.
    std::optional<QString> m_refusal;
    std::unique_ptr<Timer> m_retry;
};

// Makes TunnelPlugin::create() build the Linux plug-in (done when the App library is loaded).
void installLinuxTunnelPlugin();

}  // namespace zarvo
