#pragma once
// Shared pieces of the tunnel tests: running tasks on virtual time, a scripted pinger, a
// scripted system-extension channel and a counter of "syncAllNotification" posts.
#include "app/bus/notificationcenter.h"
#include "app/settings/settings.h"
#include "app/state/appstate.h"
#include "app/time/virtualtime.h"
#include "app/tunnel/fake/faketunnelplugin.h"
#include "app/tunnel/vpnmanager.h"
#include "platform/channels/methodchannel.h"
#include "platform/ping/pinger.h"

#include <QHash>
#include <QTest>
#include <QObject>
#include <QStringList>

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarvo::test {

// A task started now and followed to its end.
template<typename T>
class Running
{
public:
    explicit Running(QCoro::Task<T> task) : m_result(std::make_shared<std::optional<T>>())
    {
        QCoro::Task<void> follower = follow(std::move(task), m_result);
    }
    bool done() const { return m_result->has_value(); }
    const T &value() const { return **m_result; }

private:
    static QCoro::Task<void> follow(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> result)
    {
        *result = co_await std::move(task);
    }
    std::shared_ptr<std::optional<T>> m_result;
};

class RunningVoid
{
public:
    explicit RunningVoid(QCoro::Task<void> task) : m_done(std::make_shared<bool>(false))
    {
        QCoro::Task<void> follower = follow(std::move(task), m_done);
    }
    bool done() const { return *m_done; }

private:
    static QCoro::Task<void> follow(QCoro::Task<void> task, std::shared_ptr<bool> done)
    {
        co_await std::move(task);
        *done = true;
    }
    std::shared_ptr<bool> m_done;
};

// Runs the task on virtual time until it ends (at most `limitMs`); the result, or nothing.
template<typename T>
std::optional<T> runFor(VirtualTime &time, QCoro::Task<T> task, qint64 limitMs = 600'000)
{
    Running<T> running(std::move(task));
    if (!time.advanceUntil([&] { return running.done(); }, limitMs, 10))
        return std::nullopt;
    return running.value();
}

inline bool runVoidFor(VirtualTime &time, QCoro::Task<void> task, qint64 limitMs = 600'000)
{
    RunningVoid running(std::move(task));
    return time.advanceUntil([&] { return running.done(); }, limitMs, 10);
}

// Answers per host from a queue of outcomes (true: a reply), then `fallback`. Records each host
// with the virtual time of the request.
class ScriptedPinger final : public Pinger
{
public:
    QHash<QString, std::deque<bool>> script;
    bool fallback = false;
    QStringList hosts;
    std::vector<qint64> times;

    QCoro::Task<std::optional<ProbeResult>> ping(QString host) override
    {
        hosts << host;
        times.push_back(Time::nowMs());
        bool answer = fallback;
        auto it = script.find(host);
        if (it != script.end() && !it->empty()) {
            answer = it->front();
            it->pop_front();
        }
        if (answer)
            co_return ProbeResult{QStringLiteral("64 bytes from ") + host, std::nullopt};
        co_return ProbeResult{std::nullopt, QStringLiteral("timeout")};
    }
    int count(const QString &host) const { return hosts.count(host); }
};

// The "zarvonetworks/system_extension" channel with scripted replies per method. A method
// scripted as "<hang>" answers nothing only when the script is destroyed (so no call outlives
// the test); "<none>" answers nothing; "<error:text>" an error.
class ScriptedSystemExtension
{
public:
    QHash<QString, QString> replies{{QStringLiteral("status"), QStringLiteral("notEmbedded")}};
    QStringList calls;

    void install()
    {
        MethodChannelMessenger::instance().setMethodCallHandler(channels::systemExtension, [this](QString method) {
            return handle(method);
        });
    }
    ~ScriptedSystemExtension()
    {
        MethodChannelMessenger::instance().setMethodCallHandler(channels::systemExtension, {});
        for (std::coroutine_handle<> call : std::exchange(m_hanging, {}))
            call.resume();
    }

private:
    struct Hang {
        std::vector<std::coroutine_handle<>> *calls;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> call) const { calls->push_back(call); }
        void await_resume() const noexcept {}
    };
    std::vector<std::coroutine_handle<>> m_hanging;

    QCoro::Task<ChannelReply> handle(QString method)
    {
        calls << method;
        const QString reply = replies.value(method, QStringLiteral("<none>"));
        if (reply == QStringLiteral("<hang>")) {
            co_await Hang{&m_hanging};
            co_return ChannelReply::nothing();
        }
        if (reply == QStringLiteral("<none>"))
            co_return ChannelReply::nothing();
        if (reply.startsWith(QStringLiteral("<error:")))
            co_return ChannelReply::error(reply.mid(7, reply.size() - 8));
        co_return ChannelReply::text(reply);
    }
};

// Counts posts of one notification on the shared center (delivered when events are drained).
class PostCounter : public QObject
{
public:
    explicit PostCounter(const QString &name = Notifications::syncAllNotification)
    {
        NotificationCenter::shared().subscribe(name, this, [this](const QVariant &) { ++count; });
    }
    ~PostCounter() override { NotificationCenter::shared().unsubscribe(this); }
    int count = 0;
};

// A fresh fake plug-in in the manager, the manager idle, the session empty.
inline FakeTunnelPlugin *freshTunnel()
{
    AppState::resetAllFields();
    auto plugin = std::make_unique<FakeTunnelPlugin>();
    FakeTunnelPlugin *raw = plugin.get();
    VpnManager::instance().resetForTests();
    VpnManager::instance().setPlugin(std::move(plugin));
    return raw;
}

inline void useTestSettings()
{
    Settings settings = Settings::compiledIn();
    settings.publicProbeHost = QStringLiteral("probe.example");
    settings.exitNodeDnsServers = QStringLiteral("1.1.1.1, 8.8.8.8, 208.67.222.222, 223.5.5.5");
    Settings::setCurrent(settings);
}

// What each tunnel test starts from: a new virtual clock, a fresh fake plug-in in the manager and
// the scripted tunnel helper. Test classes inherit it after QObject and call
// restartTunnelWorld() from init().
class TunnelWorld
{
protected:
    std::unique_ptr<VirtualTime> m_time;
    std::unique_ptr<ScriptedSystemExtension> m_sysext;
    FakeTunnelPlugin *m_plugin = nullptr;

    void restartTunnelWorld()
    {
        m_sysext.reset();
        m_time.reset();  // the old clock uninstalls itself before the new one installs
        m_time = std::make_unique<VirtualTime>();
        m_plugin = freshTunnel();
        m_sysext = std::make_unique<ScriptedSystemExtension>();
        m_sysext->install();
    }
};

}  // namespace zarvo::test

namespace QTest {
template<>
inline char *toString(const zarvo::VpnManagerState &state)
{
    return qstrdup(qPrintable(zarvo::vpnManagerStateName(state)));
}
}  // namespace QTest
