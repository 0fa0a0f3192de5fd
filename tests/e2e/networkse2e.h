#pragma once
// Shared by the end-to-end tests of the network screens: a devbackend over HTTPS, the virtual
// clock, fake stores, a fake tunnel plug-in behind a scripted helper channel, and a pinger for
// which only the global probe host answers (so the primary endpoint is used, no process is run).
#include "app/api/apitestsupport.h"
#include "app/api/authservice.h"
#include "app/keys/keys.h"
#include "app/tunnel/tunneltestsupport.h"

#include <QTest>

namespace zarvo::testing {

class NetworksE2e
{
protected:
    DevBackend m_server;
    std::unique_ptr<VirtualTime> m_time;
    std::unique_ptr<FakeStores> m_stores;
    std::unique_ptr<zarvo::test::ScriptedSystemExtension> m_sysext;
    ScriptedPinger m_pinger;

    // Processes real I/O and moves the virtual clock while no request is in flight, until `done`
    // holds or `virtualLimitMs` of virtual time passed.
    bool pump(const std::function<bool()> &done, qint64 virtualLimitMs)
    {
        const qint64 end = Time::nowMs() + virtualLimitMs;
        QDeadlineTimer deadline(60000);
        while (!done() && Time::nowMs() < end && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            if (ApiCaller::shared().requestsInFlight() == 0)
                m_time->advance(50);
        }
        return done();
    }
    template <typename T>
    std::optional<T> run(QCoro::Task<T> task)
    {
        return runTask(std::move(task), m_time.get(), 60000);
    }

    // Starts the devbackend and answers the probes; from initTestCase.
    void startServer()
    {
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        m_pinger.reachable = {QStringLiteral("global.probe.test")};
        Pinger::setCurrent(&m_pinger);
    }
    void stopServer()
    {
        Pinger::setCurrent(nullptr);
        m_sysext.reset();
        m_server.stop();
    }

    // A new account with keys and a handshake, in fresh stores.
    void newAccount()
    {
        m_sysext.reset();
        m_time.reset();
        m_time = std::make_unique<VirtualTime>();
        zarvo::test::freshTunnel();
        m_sysext = std::make_unique<zarvo::test::ScriptedSystemExtension>();
        m_sysext->replies[QStringLiteral("status")] = QStringLiteral("activated");
        m_sysext->install();
        m_stores = std::make_unique<FakeStores>();
        resetSession();
        QVERIFY(runVoid(AuthService::checkAuthentication(), m_time.get()));
        QVERIFY(AppState::userID);
        QVERIFY(run(generateAndSaveUserKeys()).value_or(false));
        QVERIFY(run(ApiCaller::shared().processHandShake()).value_or(false));
    }
};

}  // namespace zarvo::testing
