#include "app/tunnel_linux/linuxtunnelplugin.h"

#include "app/settings/settings.h"
#include "app/time/time.h"
#include "platform/linux/sysext/tunnelhelperclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

namespace zarvo {

namespace {

using namespace std::chrono_literals;

constexpr qsizetype kMaxEventLine = 4096;
constexpr qint64 kReconnectDelayMs = 2000;

QJsonObject op(const QString &name) { return QJsonObject{{QString::fromLatin1("op"), name}}; }

}  // namespace

LinuxTunnelPlugin::LinuxTunnelPlugin(QString socketPath, QObject *parent) : m_socketPath(std::move(socketPath))
{
    setParent(parent);
    if (m_socketPath.isEmpty())
        m_socketPath = Settings::current().tunnelHelperSocket;
    if (m_socketPath.isEmpty())
        m_socketPath = tunnelhelper::defaultSocket;
}

LinuxTunnelPlugin::~LinuxTunnelPlugin() = default;

// The event stream opens with the first request rather than here: the plug-in may be created
// before the settings are in force, and a plug-in replaced at once (tests) never touches the
// socket.
void LinuxTunnelPlugin::registerPlugin() {}

void LinuxTunnelPlugin::report(const QString &stage, const QString &detail)
{
    m_lastReported = stage;
    emit stageChanged(stage, detail);
}

PluginResult LinuxTunnelPlugin::failureOf(const TunnelHelperReply &reply)
{
    const bool answered = reply.kind == TunnelHelperReply::Kind::answered;
    return PluginResult::failure(reply.error, answered ? TunnelFailureKind::startFailed : TunnelFailureKind::unreachable);
}

// The event stream: a connection that subscribes and then receives one line per stage change.
// It is opened by the first request and again before each request while it is down, and once
// more shortly after it drops (a restarted helper).
void LinuxTunnelPlugin::connectEvents()
{
    if (m_events && m_events->state() != QLocalSocket::UnconnectedState)
        return;
    if (m_events)
        m_events->deleteLater();
    m_eventBuffer.clear();
    m_subscribed = false;
    auto *socket = new QLocalSocket(this);
    m_events = socket;
    connect(socket, &QLocalSocket::connected, this, [socket]() {
        socket->write(QJsonDocument(op(QString::fromLatin1("subscribe"))).toJson(QJsonDocument::Compact) + '\n');
    });
    connect(socket, &QLocalSocket::readyRead, this, &LinuxTunnelPlugin::onEventData);
    connect(socket, &QLocalSocket::disconnected, this, &LinuxTunnelPlugin::onEventsClosed);
    socket->connectToServer(m_socketPath);
}

void LinuxTunnelPlugin::onEventData()
{
    if (!m_events)
        return;
    m_eventBuffer += m_events->readAll();
    qsizetype nl;
    while ((nl = m_eventBuffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_eventBuffer.left(nl);
        m_eventBuffer.remove(0, nl + 1);
        const QJsonObject obj = QJsonDocument::fromJson(line).object();
        const QString stage = obj.value(QLatin1String("stage")).toString();
        if (obj.value(QLatin1String("event")).toString() == QLatin1String("stage") && !stage.isEmpty()) {
            report(stage);
        } else if (obj.value(QLatin1String("ok")).toBool() && !stage.isEmpty()) {
            // The answer to "subscribe" carries the current stage: report it when it is news
            // (a tunnel that outlived the app, or changes missed while the stream was down).
            // While a refusal of the last start stands, the tunnel reads as that refusal.
            m_subscribed = true;
            if (stage != m_lastReported && !m_refusal)
                report(stage);
        }
        // A refusal is not reported here: the requests see it and report it.
    }
    if (m_eventBuffer.size() > kMaxEventLine)
        m_events->abort();
}

void LinuxTunnelPlugin::onEventsClosed()
{
    const bool wasSubscribed = m_subscribed;
    m_subscribed = false;
    if (wasSubscribed && !m_retry) {
        m_retry = Timer::singleShot(kReconnectDelayMs, [this]() {
            m_retry.reset();
            connectEvents();
        });
    }
}

QCoro::Task<PluginResult> LinuxTunnelPlugin::initialize(QString localizedDescription, QString serviceName)
{
    connectEvents();
    QJsonObject message = op(QString::fromLatin1("initialize"));
    message.insert(QString::fromLatin1("description"), localizedDescription);
    message.insert(QString::fromLatin1("name"), serviceName);
    const TunnelHelperReply reply = co_await tunnelhelper::request(m_socketPath, message, 10s);
    if (reply.kind == TunnelHelperReply::Kind::refused) {
        // Handed over; the outcome ("denied") is reported through the stage.
        m_refusal = reply.stage;
        report(reply.stage, reply.error);
        co_return PluginResult::success();
    }
    if (reply.kind == TunnelHelperReply::Kind::answered && reply.ok)
        co_return PluginResult::success();
    co_return failureOf(reply);
}

QCoro::Task<PluginResult> LinuxTunnelPlugin::start(QString serverAddress, QString configText,
                                                   QString providerBundleIdentifier)
{
    connectEvents();
    m_refusal.reset();
    QJsonObject message = op(QString::fromLatin1("start"));
    message.insert(QString::fromLatin1("serverAddress"), serverAddress);
    message.insert(QString::fromLatin1("config"), configText);
    message.insert(QString::fromLatin1("provider"), providerBundleIdentifier);
    const TunnelHelperReply reply = co_await tunnelhelper::request(m_socketPath, message, 90s);
    if (reply.kind == TunnelHelperReply::Kind::answered && reply.ok)
        co_return PluginResult::success();
    if (reply.kind == TunnelHelperReply::Kind::refused ||
        (reply.kind == TunnelHelperReply::Kind::answered && reply.stage == QLatin1String("invalid"))) {
        m_refusal = reply.stage;
        report(reply.stage, reply.error);
        co_return PluginResult::success();
    }
    co_return failureOf(reply);
}

QCoro::Task<PluginResult> LinuxTunnelPlugin::stop()
{
    m_refusal.reset();
    const TunnelHelperReply reply = co_await tunnelhelper::request(m_socketPath, op(QString::fromLatin1("stop")), 60s);
    switch (reply.kind) {
    case TunnelHelperReply::Kind::answered:
        co_return reply.ok ? PluginResult::success() : PluginResult::failure(reply.error);
    case TunnelHelperReply::Kind::unreachable:
        co_return PluginResult::success();  // no helper, no tunnel
    case TunnelHelperReply::Kind::refused:
    case TunnelHelperReply::Kind::broken:
        break;
    }
    co_return PluginResult::failure(reply.error);
}

QCoro::Task<std::optional<QString>> LinuxTunnelPlugin::stage()
{
    if (m_refusal)
        co_return *m_refusal;
    connectEvents();
    const TunnelHelperReply reply = co_await tunnelhelper::request(m_socketPath, op(QString::fromLatin1("stage")), 10s);
    if (reply.kind == TunnelHelperReply::Kind::refused)
        co_return reply.stage;
    if (reply.kind == TunnelHelperReply::Kind::answered && reply.ok && !reply.stage.isEmpty())
        co_return reply.stage;
    co_return std::nullopt;
}

void installLinuxTunnelPlugin()
{
    TunnelPlugin::setFactory([]() -> std::unique_ptr<TunnelPlugin> { return std::make_unique<LinuxTunnelPlugin>(); });
}

}  // namespace zarvo

// Referenced by the link options of zarvo_app so that this file is always linked in, and with
// it the registration below.
extern "C" {
int zarvo_linux_tunnel_plugin_anchor = 0;
}

namespace {
const bool installedAtLoad = (zarvo::installLinuxTunnelPlugin(), true);
}  // namespace
