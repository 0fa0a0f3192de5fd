// Onboarding end to end: a fresh installation with the real secure store (Secret Service), the
// real settings file of a devbackend over HTTPS and the App's own service wiring; only the tunnel
// plug-in is the fake one. The page appears, the first network is created, and its default hub
// lists this device as "This device : <address>".
#include "onboardingtestsupport.h"

#include "app/api/authservice.h"
#include "ui/onboarding/createnetworkviewmodel.h"
#include "ui/onboarding/onboardingviewmodel.h"
#include "ui/wiring/servicewiring.h"

#include <QSignalSpy>

using namespace zarvo;
using namespace zarvo::testing;

class TstOnboardingE2e : public QObject
{
    Q_OBJECT
    DevBackend m_server;
    QTemporaryDir m_data;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("ZARVO_DEVBACKEND"))
            QSKIP("zarvo-devbackend was not built");
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("no D-Bus session bus: run inside dbus-run-session with an unlocked gnome-keyring");
        qputenv("ZARVO_DATA_DIR", m_data.path().toUtf8());
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        qputenv("ZARVO_SETTINGS", m_server.settingsFile.toUtf8());
        QVERIFY2(installServiceWiring(&error), qPrintable(error));
    }
    void cleanupTestCase() { m_server.stop(); }

    void freshInstallCreatesTheFirstNetwork()
    {
        // The real stores: undo the fakes that the world installs.
        OnboardingWorld world;
        setSecureStore(nullptr);
        setBoxStore(nullptr);
        setUserDefaults(nullptr);
        // A fresh installation: the session keyring may hold other tests' items, which the one-time
        // wipe cannot see (it deletes what this installation's index lists).
        QVERIFY(runTask(removeFromUserDefaults(prefs::isEncryptedApp3Key)).value_or(false));
        QVERIFY(runTask(cleanStorage()).value_or(false));
        QVERIFY(runVoid(AuthService::clearEmailAndPassword()));
        resetSession();

        OnboardingViewModel onboarding;
        QSignalSpy toContainer(&onboarding, &OnboardingViewModel::openContainer);
        onboarding.start();
        QVERIFY(drive(*world.clock, [&] { return onboarding.doneLoading(); }, 60000));
        if (!onboarding.storeProblem().isEmpty())
            QSKIP(qPrintable(QStringLiteral("no Secret Service reachable: ") + onboarding.storeProblem()));
        QCOMPARE(toContainer.size(), 0);  // the four-button page
        QVERIFY(AppState::userID);

        CreateNetworkViewModel creation;
        QSignalSpy created(&creation, &CreateNetworkViewModel::openNetworkCreated);
        creation.create();
        QVERIFY(drive(*world.clock, [&] { return !created.isEmpty() || creation.failed(); }, 60000));
        QCOMPARE(created.size(), 1);
        QVERIFY(AppState::userCurrentNetwork);
        QCOMPARE(AppState::userRole, ZarvoNetworksRole::owner);

        const auto groups = runTask(ApiCaller::shared().listGroups(), world.clock.get()).value_or(std::nullopt);
        QVERIFY(groups && !groups->empty());
        const GroupModel &hub = groups->front();
        QVERIFY(hub.devices && hub.devices->size() == 1);
        const Device &device = hub.devices->begin()->second;
        const DeviceRowContent row = Elements::instance().getListTilePerDevice(device, {}, true);
        QVERIFY2(row.subtitle.startsWith(QStringLiteral("This device : ")), qPrintable(row.subtitle));
        QVERIFY(row.subtitle.size() > QStringLiteral("This device : ").size());

        // A new start finds the stored network and goes straight to the container.
        resetSession();
        OnboardingViewModel again;
        QSignalSpy againToContainer(&again, &OnboardingViewModel::openContainer);
        again.start();
        QVERIFY(drive(*world.clock, [&] { return !againToContainer.isEmpty() || again.doneLoading(); }, 60000));
        QCOMPARE(againToContainer.size(), 1);

        // Leave the session keyring as a fresh installation finds it, for the tests after this one.
        QVERIFY(runTask(cleanStorage()).value_or(false));
        QVERIFY(runVoid(AuthService::clearEmailAndPassword()));
    }
};

QTEST_GUILESS_MAIN(TstOnboardingE2e)
#include "tst_onboarding_e2e.moc"
