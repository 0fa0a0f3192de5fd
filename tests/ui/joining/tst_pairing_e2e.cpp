// The pairing screen end to end: the real secure store (Secret Service) and the devbackend over
// HTTPS; only the tunnel plug-in is the fake one. The devbackend's demo owner approves the
// pending request ("/admin/demo/join", as if the code had been typed), the next check makes this
// device a member of the demo network and the completion runs (the ways in show their snack bar
// from it; their QML wiring is tested in tst_onboarding.qml).
#include "pairingtestsupport.h"

#include "app/api/authservice.h"
#include "ui/joining/addnetworkqrcodeviewmodel.h"
#include "ui/wiring/servicewiring.h"

#include <QSignalSpy>

using namespace zarvo;
using namespace zarvo::testing;

class TstPairingE2e : public QObject
{
    Q_OBJECT
    DevBackend m_server;
    QTemporaryDir m_data;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            ZARVO_SKIP_MISSING("no D-Bus session bus: run inside dbus-run-session with an unlocked gnome-keyring");
        QString error;
        if (!startBuiltBackend(m_server, m_data, &error)) {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            ZARVO_SKIP_MISSING("zarvo-devbackend was not built");
        }
        QVERIFY2(installServiceWiring(&error), qPrintable(error));
        QVERIFY(m_server.admin("POST", QStringLiteral("/admin/demo/seed"), Json::object()));
    }
    void cleanupTestCase() { m_server.stop(); }

    void approvedByTheDemoOwner()
    {
        PairingWorld world(m_server);
        setSecureStore(nullptr);
        setBoxStore(nullptr);
        setUserDefaults(nullptr);
        QVERIFY(runTask(cleanStorage(), world.clock.get()).value_or(false));
        QVERIFY(runVoid(AuthService::clearEmailAndPassword(), world.clock.get()));
        resetSession();
        if (!world.ready()) {
            const QString reason = secureStoreUnavailableReason();
            if (!reason.isEmpty())
                ZARVO_SKIP_MISSING(QStringLiteral("no Secret Service reachable: ").toUtf8() + reason.toUtf8());
            QFAIL("the device identity could not be made");
        }

        AddNetworkQrCodeViewModel vm;
        int completions = 0;
        vm.setNativeCompletion([&](const joining::JoinResult &r) {
            ++completions;
            QVERIFY(r.tunnelConnected);
        });
        QSignalSpy closed(&vm, &AddNetworkQrCodeViewModel::closeScreen);
        vm.start();
        QVERIFY(world.until([&] { return !vm.preparing(); }));
        QVERIFY(!vm.failed());
        QVERIFY(AppState::userID);
        const auto approved = m_server.admin("POST", QStringLiteral("/admin/demo/join"), Json{{"userID", *AppState::userID}});
        QVERIFY(approved);
        QCOMPARE((*approved)["mode"].get<std::string>(), std::string("pending"));
        // The check on the fourth tick; the real store answers over D-Bus, in real time.
        QSignalSpy checks(vm.flow(), &joining::PairingFlow::checkStarted);
        const bool done = drive(*world.clock, [&] { return completions > 0; }, 60000);
        QVERIFY2(done, qPrintable(QStringLiteral("checks %1, joined %2, problem \"%3\"")
                                      .arg(checks.size()).arg(vm.flow()->joined()).arg(vm.problem())));
        QCOMPARE(completions, 1);
        QCOMPARE(closed.size(), 1);
        QVERIFY(AppState::userCurrentNetwork && AppState::userCurrentNetwork->networkID);
        const std::string networkID = *AppState::userCurrentNetwork->networkID;
        // Stored in the real store: a new start reads it back.
        resetSession();
        QVERIFY(runTask(loadNetworkMap(), world.clock.get()).value_or(false));
        QVERIFY(AppState::userNetworkMap.contains(networkID));
        QCOMPARE(world.tunnel->startCalls.size(), std::size_t(1));

        QVERIFY(runTask(cleanStorage(), world.clock.get()).value_or(false));
        QVERIFY(runVoid(AuthService::clearEmailAndPassword(), world.clock.get()));
    }
};

ZARVO_TEST_GUILESS_MAIN(TstPairingE2e)
#include "tst_pairing_e2e.moc"
