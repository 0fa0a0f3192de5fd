#pragma once
// Shared by the onboarding tests: a devbackend, in-memory stores, the fake tunnel plug-in, a
// pinger that always answers, and a loop that moves the virtual clock only while no request to
// the devbackend is in flight.
#include "app/api/apitestsupport.h"
#include "app/tunnel/fake/faketunnelplugin.h"
#include "app/tunnel/vpnmanager.h"
#include "app/util/preferences.h"
#include "platform/channels/methodchannel.h"
#include "ui/kit/elements.h"
#include "ui/shell/shellstate.h"

namespace zarvo::testing {

class AnsweringPinger final : public Pinger
{
public:
    QCoro::Task<std::optional<ProbeResult>> ping(QString host) override
    {
        co_return ProbeResult{QStringLiteral("64 bytes from ") + host, std::nullopt};
    }
};

// Steps real events and the virtual clock until `done` holds (or `realLimitMs` passed); the
// clock moves only while no request is in flight. Returns whether `done` held.
inline bool drive(VirtualTime &clock, const std::function<bool()> &done, int realLimitMs = 30000, qint64 stepMs = 50)
{
    QDeadlineTimer deadline(realLimitMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        if (!done() && ApiCaller::shared().requestsInFlight() == 0)
            clock.advance(stepMs);
    }
    return done();
}

// A fresh machine for each test: stores, session, tunnel, clock.
struct OnboardingWorld {
    std::unique_ptr<VirtualTime> clock = std::make_unique<VirtualTime>();
    FakeStores stores;
    FakeTunnelPlugin *tunnel = nullptr;
    AnsweringPinger pinger;

    OnboardingWorld()
    {
        resetSession();
        AppState::vpnPermissionDenied = false;
        auto plugin = std::make_unique<FakeTunnelPlugin>();
        tunnel = plugin.get();
        VpnManager::instance().resetForTests();
        VpnManager::instance().setPlugin(std::move(plugin));
        MethodChannelMessenger::instance().setMethodCallHandler(channels::systemExtension, [](QString) -> QCoro::Task<ChannelReply> {
            co_return ChannelReply::text(QStringLiteral("notEmbedded"));
        });
        Pinger::setCurrent(&pinger);
        ShellState::setPendingPassCode(std::nullopt);
        Elements::instance().setNavigatorReady(true);
    }
    ~OnboardingWorld()
    {
        Pinger::setCurrent(nullptr);
        MethodChannelMessenger::instance().setMethodCallHandler(channels::systemExtension, {});
    }
    void markEncrypted() { stores.defaults->setRaw(prefs::isEncryptedApp3Key, true); }
};

}  // namespace zarvo::testing
