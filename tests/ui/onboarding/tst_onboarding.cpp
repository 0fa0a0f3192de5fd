// The onboarding view models on the virtual clock, against a devbackend over HTTPS with
// in-memory stores and the fake tunnel plug-in: the existence check, the pending pass code, the
// removal notice, the first network's creation with its connection watch, and the debug form.
#include "onboardingtestsupport.h"

#include "app/api/authservice.h"
#include "app/keys/keys.h"
#include "app/util/translations.h"
#include "app/networks/creation.h"
#include "ui/appshell.h"
#include "ui/onboarding/createnetworkviewmodel.h"
#include "ui/onboarding/devconnecteditmodel.h"
#include "ui/onboarding/onboardingviewmodel.h"

#include <QSignalSpy>

using namespace zarvo;
using namespace zarvo::testing;

namespace {

ZarvoNetworkModel storedNetwork(const std::string &id, bool withConfig = true)
{
    NetworkSetupResponse response;
    response.deviceID = "device-" + id;
    response.networkID = id;
    response.networkName = "Net " + id;
    if (withConfig) {
        WgConfigModel config;
        config.interface.address = "10.8.0.2/32";
        config.interface.listenPort = 51820;
        response.wgConfig = config;
    }
    return networks::networkFromSetupResponse(response);
}

// Which state existenceCheck prepares before the simulated new start: nothing at all; key material
// plus the handshake flag; key material, the flag, networks B and C in the map and a current
// network A that the map lacks; the same networks with no key material; or a secure store that
// holds the handshake flag but reports itself unavailable.
enum class Stored { nothing, handshakeOnly, networkNotInMap, networksNoKeys, storeFails };

}  // namespace

// Lets QTest::addColumn<Stored> and QFETCH carry the enum as a test-data column.
Q_DECLARE_METATYPE(Stored)

class TstOnboarding : public QObject
{
    Q_OBJECT
    DevBackend m_server;
    // Exported as ZARVO_DATA_DIR in initTestCase, so everything the app writes to disk goes here
    // and is removed together with the test object.
    QTemporaryDir m_data;
    // True only when ZARVO_DEVBACKEND is set and the server really started; requireServer reads it
    // to decide whether to skip a test.
    bool m_haveServer = false;

    // Tests that call this are skipped without the devbackend; pendingPassCode and removedNotice
    // never call it and run without a server.
    void requireServer()
    {
        if (!m_haveServer)
            QSKIP("zarvo-devbackend was not built");
    }
    // Installs the server's settings again (each world resets the network state).
    void useServer()
    {
        // Fails the current test with the server's own message when its settings cannot be
        // installed.
        QString error;
        QVERIFY2(m_server.installSettings(&error), qPrintable(error));
    }

private slots:
    void initTestCase()
    {
        // Set before any world or store is created, so every store path resolves under the
        // temporary directory.
        qputenv("ZARVO_DATA_DIR", m_data.path().toUtf8());
        QString error;
        // The && short-circuits, so start() is only tried when the environment names a devbackend.
        m_haveServer = !qEnvironmentVariableIsEmpty("ZARVO_DEVBACKEND") && m_server.start(&error);
        // A devbackend that was asked for but did not start is a hard failure, not a skip.
        if (!qEnvironmentVariableIsEmpty("ZARVO_DEVBACKEND"))
            QVERIFY2(m_haveServer, qPrintable(error));
    }
    // Stops the devbackend once, after the last test of the class.
    void cleanupTestCase() { m_server.stop(); }

    // Each row gives the prepared store state, whether the one-time wipe flag was already set, and
    // the expected outcome: container signal, resulting current network ID, and whether keys and
    // handshake were made anew.
    void existenceCheck_data()
    {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<bool>("encrypted");          // "isEncryptedApp3" set before
        QTest::addColumn<bool>("container");          // openContainer
        QTest::addColumn<QString>("currentNetwork");  // afterwards ("" none)
        QTest::addColumn<bool>("identityReset");      // new key material and handshake
        // Example: in "stored network not in the map", the current network A is missing from a map
        // that holds B and C, so the check swaps A for B, the map's first entry, and opens the
        // container. That is the only row with a container and a non-empty current network.
        QTest::newRow("clean machine") << Stored::nothing << false << false << "" << true;
        QTest::newRow("handshake made, no network") << Stored::handshakeOnly << true << false << "" << false;
        QTest::newRow("stored network not in the map") << Stored::networkNotInMap << true << true << "B" << false;
        QTest::newRow("networks but no key material") << Stored::networksNoKeys << true << false << "" << true;
        QTest::newRow("failing store read") << Stored::storeFails << false << false << "" << false;
    }

    // Prepares the stores, empties the in-memory session so only the stores speak, runs the
    // existence check, and compares signals, flags, keys and networks against the row.
    void existenceCheck()
    {
        QFETCH(Stored, stored);
        QFETCH(bool, encrypted);
        QFETCH(bool, container);
        QFETCH(QString, currentNetwork);
        QFETCH(bool, identityReset);
        requireServer();
        // The world is built first because it resets the session; useServer then puts the server
        // settings back.
        OnboardingWorld world;
        useServer();
        // Without the flag, the start treats the one-time wipe as still due. The checks below
        // expect the flag to be set afterwards on every row except the failing store.
        if (encrypted)
            world.markEncrypted();
        std::optional<CurveKeyModel> keysBefore;
        if (stored == Stored::handshakeOnly || stored == Stored::networkNotInMap) {
            // value_or(std::nullopt) turns a task that produced no result into an empty optional,
            // and the QVERIFY then fails the test.
            keysBefore = runTask(generateAndSaveCurveKeys()).value_or(std::nullopt);
            QVERIFY(keysBefore);
            QVERIFY(runTask(saveToSecureStore(storekeys::handShakeMadeKey, QStringLiteral("true"))).value_or(false));
        }
        if (stored == Stored::networkNotInMap || stored == Stored::networksNoKeys) {
            QVERIFY(runTask(saveNetworkForNetworkID("B", storedNetwork("B"))).value_or(false));
            QVERIFY(runTask(saveNetworkForNetworkID("C", storedNetwork("C"))).value_or(false));
            QVERIFY(runTask(saveCurrentNetwork(storedNetwork("A"))).value_or(false));
        }
        if (stored == Stored::storeFails) {
            // The item is written before the store is made unavailable, so the later read fails
            // instead of finding an empty store.
            world.stores.secure->setItem(storeItemName(storekeys::handShakeMadeKey), QStringLiteral("true"));
            world.stores.secure->setUnavailable(QStringLiteral("The keyring is locked."));
        }
        // Clears what is in memory so the model has to read everything from the stores. useServer
        // runs again because the reset also clears the network settings.
        resetSession();  // what a new start finds in memory
        useServer();

        OnboardingViewModel model;
        QSignalSpy toContainer(&model, &OnboardingViewModel::openContainer);
        model.start();
        // Either outcome ends the wait: the page finishes loading, or the model asks for the
        // container.
        QVERIFY(drive(*world.clock, [&] { return model.doneLoading() || !toContainer.isEmpty(); }));

        // The container and the loaded page exclude each other, and the assistant runs only on the
        // page path and only when the store read worked.
        QCOMPARE(toContainer.size(), container ? 1 : 0);
        QCOMPARE(model.doneLoading(), !container);
        QCOMPARE(model.assistantCalled(), !container && stored != Stored::storeFails);
        // An empty string stands for "no current network" as well as for a network without an ID.
        const std::string current = AppState::userCurrentNetwork ? AppState::userCurrentNetwork->networkID.value_or("") : "";
        QCOMPARE(QString::fromStdString(current), currentNetwork);

        if (stored == Stored::storeFails) {
            // Never taken for an empty store: the reason instead of the buttons, nothing wiped
            // or reset, the one-time wipe still due.
            QCOMPARE(model.storeProblem(), QStringLiteral("The keyring is locked."));
            // The handshake item is still in the secure store and the flag is still unset, so the
            // next start tries the wipe again.
            QVERIFY(world.stores.secure->items().contains(storeItemName(storekeys::handShakeMadeKey)));
            QVERIFY(!world.stores.defaults->values().contains(prefs::isEncryptedApp3Key));
            return;
        }
        QVERIFY(model.storeProblem().isEmpty());
        // Every other row ends with the flag set and a handshake flag stored, whether or not
        // anything was reset.
        QCOMPARE(world.stores.defaults->values().value(prefs::isEncryptedApp3Key), QVariant(true));
        QVERIFY(world.stores.has(storekeys::handShakeMadeKey));
        const auto keysAfter = runTask(getUserCurveKeys()).value_or(std::nullopt);
        QVERIFY(keysAfter);
        // Compared only where keys existed before. An identity reset must yield different keys,
        // and no reset must keep the same ones.
        if (keysBefore)
            QCOMPARE(*keysAfter == *keysBefore, !identityReset);
        if (identityReset)  // the reset wiped the networks
            QVERIFY(AppState::userNetworkMap.empty());
        // Only the "not in the map" row reaches this branch.
        if (container) {
            // The stale "networkData" was replaced by the map's first network, with this
            // device's keys in its setup response.
            const NetworkSetupResponse response = AppState::userCurrentNetwork->networkSetupResponse;
            QVERIFY(response.wgConfig->interface.privateKey == keysAfter->privateKey);
            QVERIFY(response.edPubKey == keysAfter->edPubKey);
            QVERIFY(response.wgPubKey == keysAfter->wgPubKey);
            // The stored network data must now be B's, not the stale A that was saved as current.
            const ZarvoNetworkModel stored = runTask(getUserNetworkStoredData()).value_or(std::nullopt).value();
            QCOMPARE(stored.networkID, std::optional<std::string>("B"));
        }
    }

    // checkAuthentication logs in and creates a first user. The start that follows, with no wipe
    // flag, removes the stored credentials, so the login made during the start creates a different
    // user ID.
    void cleanMachineGetsANewAccount()
    {
        // The one-time wipe removes the stored credentials; the second login makes a new account.
        requireServer();
        OnboardingWorld world;
        useServer();
        QVERIFY(runVoid(AuthService::checkAuthentication()));
        const auto firstUser = AppState::userID;
        QVERIFY(firstUser);
        resetSession();
        useServer();
        OnboardingViewModel model;
        model.start();
        QVERIFY(drive(*world.clock, [&] { return model.doneLoading(); }));
        QVERIFY(AppState::userID);
        QVERIFY(*AppState::userID != *firstUser);
    }

    // closeFirst destroys the model before its pass-code delay runs out.
    void pendingPassCode_data()
    {
        QTest::addColumn<bool>("closeFirst");
        QTest::newRow("shown 500 ms after the page") << false;
        QTest::newRow("screen closed before: not opened") << true;
    }

    // The wipe flag and the handshake flag are set up front, and no devbackend is required. The
    // test checks that the pending pass code is taken at the start and opened only after
    // kPassCodeDelayMs, and only while the model still exists.
    void pendingPassCode()
    {
        QFETCH(bool, closeFirst);
        OnboardingWorld world;
        world.markEncrypted();
        QVERIFY(runTask(saveToSecureStore(storekeys::handShakeMadeKey, QStringLiteral("true"))).value_or(false));
        // Consumed and cleared by start(), as the check after loading shows.
        ShellState::setPendingPassCode(QStringLiteral("PASS42"));
        QSignalSpy opened(&AppShell::instance(), &AppShell::openPassCodeScreen);
        // Held in a unique_ptr so the test can destroy the model in the middle of the delay.
        auto model = std::make_unique<OnboardingViewModel>();
        model->start();
        QVERIFY(drive(*world.clock, [&] { return model->doneLoading(); }));
        QVERIFY(!ShellState::pendingPassCode());  // taken and cleared
        // With a delay D, the clock first stands at D−10 with no signal yet. After the advance of
        // 20 it stands at D+10, past the delay.
        world.clock->advance(OnboardingViewModel::kPassCodeDelayMs - 10);
        QCOMPARE(opened.size(), 0);
        if (closeFirst)
            model.reset();
        world.clock->advance(20);
        QCOMPARE(opened.size(), closeFirst ? 0 : 1);
        if (!closeFirst)
            QCOMPARE(opened.first().first().toString(), QStringLiteral("PASS42"));
    }

    void removedNotice_data()
    {
        QTest::addColumn<bool>("closeFirst");
        // (closed first: a shown bar would hold the guard of a clock that is gone)
        QTest::newRow("screen closed before: no notice") << true;
        QTest::newRow("a second later") << false;
    }

    // Checks that the "removed from network" snack bar appears after kRemovedNoticeDelayMs only
    // while the model is alive, and that showing it clears the model's flag.
    void removedNotice()
    {
        QFETCH(bool, closeFirst);
        OnboardingWorld world;
        world.markEncrypted();
        world.stores.secure->setUnavailable(QStringLiteral("no store"));  // the check stops early
        auto model = std::make_unique<OnboardingViewModel>();
        model->setShowRemovedNotice(true);
        model->start();
        // One millisecond short of the delay, nothing is shown yet. The advance of 10 below passes
        // it.
        world.clock->advance(OnboardingViewModel::kRemovedNoticeDelayMs - 1);
        QVERIFY(!Elements::instance().snackBar()->visible());
        if (closeFirst)
            model.reset();
        world.clock->advance(10);  // the bar shows on the next turn of the clock
        QCOMPARE(Elements::instance().snackBar()->visible(), !closeFirst);
        if (!closeFirst) {
            QCOMPARE(Elements::instance().snackBar()->text(), getString(QStringLiteral("removed_from_zarvo_network")));
            // The flag is cleared once the notice is shown, so it does not show a second time.
            QVERIFY(!model->showRemovedNotice());
        }
    }

    void closedWhileWaitingIsNeverTouched_data()
    {
        QTest::addColumn<bool>("duringHandshake");
        QTest::newRow("during the wipe's wait: the check ends") << false;
        QTest::newRow("during the handshake: it ends, the screen stays untouched") << true;
    }

    // Destroys the model either during the wipe's settle wait or while its first request is in
    // flight, then checks that the awaited work behaves as the row says and that the model is
    // really gone.
    void closedWhileWaitingIsNeverTouched()
    {
        QFETCH(bool, duringHandshake);
        requireServer();
        OnboardingWorld world;
        useServer();
        auto model = std::make_unique<OnboardingViewModel>();
        // The QPointer becomes null when the object is deleted; the final check relies on that.
        QPointer<OnboardingViewModel> watch(model.get());
        model->start();
        // Waits for the first request to the devbackend to be in flight, which is the handshake
        // row's moment to close the screen.
        if (duringHandshake)
            QVERIFY(drive(*world.clock, [] { return ApiCaller::shared().requestsInFlight() > 0; }));
        else
            world.clock->advance(OnboardingViewModel::kWipeSettleMs / 2);
        model.reset();
        // The awaited work goes on without its screen (the sanitizer build shows any touch).
        const auto handShakeStored = [&] {
            return world.stores.has(storekeys::handShakeMadeKey);
        };
        // In the handshake case, the clock keeps moving until the handshake flag is stored, which
        // shows the work goes on without the screen.
        if (duringHandshake)
            QVERIFY(drive(*world.clock, handShakeStored));
        world.clock->advance(10000);
        // After the wipe-wait close, even ten more seconds never store a handshake: the check
        // ended with its screen.
        QCOMPARE(handShakeStored(), duringHandshake);
        QVERIFY(!watch);
    }

    // startSucceeds=false leaves the fake tunnel disconnected after start. fromVPN=true starts
    // creating at start() with a spinner, and makes the vpn tab current.
    void creation_data()
    {
        QTest::addColumn<bool>("startSucceeds");
        QTest::addColumn<bool>("fromVPN");
        QTest::newRow("watch and step 11 meet: success once") << true << false;
        QTest::newRow("from VPN: no tap needed, vpn tab") << true << true;
        QTest::newRow("tunnel does not start: failed, no message") << false << false;
    }

    void creation()
    {
        QFETCH(bool, startSucceeds);
        QFETCH(bool, fromVPN);
        requireServer();
        OnboardingWorld world;
        useServer();
        // The clock is passed so the reset's waits run on virtual time.
        QVERIFY(runTask(resetDeviceIdentity(), world.clock.get()).value_or(false));
        // Set beforehand so the test can see that the body text carries the denied message and
        // that a new attempt clears it.
        AppState::vpnPermissionDenied = true;
        if (!startSucceeds) {
            // Both the stage after start and the current stage are set, so the watch never sees
            // the tunnel come up.
            world.tunnel->stageAfterStart = tunnelstage::disconnected;
            world.tunnel->currentStage = tunnelstage::disconnected;
        }
        CreateNetworkViewModel model;
        model.setFromVPN(fromVPN);
        QVERIFY(model.bodyText().endsWith(getString(QStringLiteral("vpn_permission_denied_message"))));
        QSignalSpy created(&model, &CreateNetworkViewModel::openNetworkCreated);
        model.start();
        if (!fromVPN) {
            QVERIFY(!model.creating());  // waits for the tap
            model.create();
        }
        QVERIFY(model.creating());
        QCOMPARE(model.showSpinner(), fromVPN);
        QVERIFY(!AppState::vpnPermissionDenied);  // cleared by the new attempt
        // Waits for either outcome, with a 60-second real-time limit.
        QVERIFY(drive(*world.clock, [&] { return !created.isEmpty() || model.failed(); }, 60000));
        // Let both roads finish: the 4-second wait, further watch ticks.
        drive(*world.clock, [] { return false; }, 300, 50);
        // Ten more virtual seconds would surface a second openNetworkCreated, which the count
        // check below then catches.
        world.clock->advance(10000);
        if (!startSucceeds) {
            QVERIFY(model.failed());
            QVERIFY(model.showTryAgain());
            QVERIFY(!model.showSpinner());
            QVERIFY(!Elements::instance().errorVisible());
            QCOMPARE(created.size(), 0);
            // The network was stored before the tunnel was started, so it survives the failed
            // start.
            QVERIFY(AppState::userCurrentNetwork);  // stored before the tunnel
            // "try_again" runs it all again, with a new watch.
            world.tunnel->stageAfterStart = tunnelstage::connected;
            model.create();
            QVERIFY(model.creating() && !model.failed());
            QVERIFY(drive(*world.clock, [&] { return !created.isEmpty(); }, 60000));
            world.clock->advance(10000);
        }
        // Exactly one signal on either road, including after a failure followed by a retry.
        QCOMPARE(created.size(), 1);
        QVERIFY(!model.watching());
        // The stored current tab is vpn when started from VPN, home otherwise.
        QCOMPARE(world.stores.defaults->values().value(prefs::currentTabKey).toString(),
                 tabsEnumName(fromVPN ? TabsEnum::vpn : TabsEnum::home));
        QVERIFY(AppState::userCurrentNetwork);
        const auto &network = AppState::userNetworkMap.begin()->second;
        // The first network's friendly name is taken from the name in the backend's setup
        // response.
        QCOMPARE(network.friendlyName, network.networkSetupResponse.networkName);
    }

    // Answers that create nothing: no answer, one without a network ID, one without a
    // configuration. Each fails with its own message (or none), offers "try_again" and stores
    // nothing.
    void creationThatTheBackendRefuses_data()
    {
        QTest::addColumn<QString>("answer");   // scripted "setupNetwork" answer; empty: a failing call
        QTest::addColumn<QString>("title");    // the error dialog's title; empty: no dialog
        QTest::addColumn<QString>("message");
        // A failing call shows no error dialog at all, but still ends in the failed state.
        QTest::newRow("no answer") << QString() << QString() << QString();
        QTest::newRow("no network ID") << R"({"deviceID": "d-1", "networkName": "Home"})"
                                       << getString(QStringLiteral("whoops"))
                                       << getString(QStringLiteral("something_went_wrong")) + QLatin1Char(' ')
                                              + getString(QStringLiteral("please_try_again"));
        QTest::newRow("no configuration") << R"({"deviceID": "d-1", "networkID": "n-1", "networkName": "Home"})"
                                          << "Whoops" << "Something went wrong. Please try again.";
    }
    void creationThatTheBackendRefuses()
    {
        QFETCH(QString, answer);
        QFETCH(QString, title);
        QFETCH(QString, message);
        requireServer();
        OnboardingWorld world;
        useServer();
        QVERIFY(runTask(resetDeviceIdentity(), world.clock.get()).value_or(false));
        if (answer.isEmpty())
            QVERIFY(m_server.fault({{"scope", "function"}, {"function", "setupNetwork"}, {"kind", "status"}, {"status", 500}, {"count", 20}}));
        else
            QVERIFY(m_server.admin("POST", QStringLiteral("/admin/answers"),
                                   {{"function", "setupNetwork"}, {"answer", Json::parse(answer.toStdString())}}));
        // Dismisses a dialog left over from an earlier row, so errorVisible reflects only this
        // run.
        if (Elements::instance().errorVisible())
            Elements::instance().errorOk();
        CreateNetworkViewModel model;
        model.create();
        QVERIFY(drive(*world.clock, [&] { return model.failed(); }, 60000));
        // Faults and scripted answers are cleared before the checks, so later tests get normal
        // answers even if a check below fails.
        m_server.clearFaults();
        m_server.admin("DELETE", QStringLiteral("/admin/answers"), {});
        QVERIFY(model.showTryAgain());
        QVERIFY(!model.showCreateButton());
        QCOMPARE(Elements::instance().errorVisible(), !title.isEmpty());
        QCOMPARE(Elements::instance().errorTitle(), title);
        QCOMPARE(Elements::instance().errorMessage(), message);
        if (Elements::instance().errorVisible())
            Elements::instance().errorOk();
        // A refused creation leaves no network in memory, no stored networkData and no running
        // watch.
        QVERIFY(AppState::userNetworkMap.empty());
        QVERIFY(!AppState::userCurrentNetwork);
        QVERIFY(!world.stores.has(storekeys::networkData));
        QVERIFY(!model.watching());
    }

    // Each row edits one field of the single peer and says whether saving must accept it.
    void devConnectEditChecksEveryField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        const QString key = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
        QTest::newRow("good key") << "publicKey" << key << true;
        QTest::newRow("short key") << "publicKey" << "AAAA" << false;
        // An empty endpoint is accepted, but an address without a port is not.
        QTest::newRow("empty endpoint") << "endpoint" << "" << true;
        QTest::newRow("endpoint") << "endpoint" << "203.0.113.7:51820" << true;
        QTest::newRow("endpoint without port") << "endpoint" << "203.0.113.7" << false;
        QTest::newRow("prefixes") << "allowedIPs" << "10.8.0.3/32, fd00::3/128" << true;
        // A list of only blanks and commas counts as having no prefix at all.
        QTest::newRow("no prefix") << "allowedIPs" << " , " << false;
        // 300 is out of range for an IPv4 octet.
        QTest::newRow("bad prefix") << "allowedIPs" << "10.8.0.300/32" << false;
    }

    void devConnectEditChecksEveryField()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        requireServer();
        OnboardingWorld world;
        useServer();
        // A network with a WireGuard config plus one peer, made current so the form has one peer
        // to load.
        ZarvoNetworkModel network = storedNetwork("N");
        network.networkSetupResponse.wgConfig->peers.push_back(
            WgPeerModel{"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "198.51.100.1:51820", "10.8.0.1/32", std::nullopt});
        AppState::setUserCurrentNetwork(network);
        DevConnectEditModel model;
        model.load();
        // The logs arrive asynchronously: right after load() the text is still the placeholder,
        // and advance(0) runs the pending zero-delay work.
        QCOMPARE(model.logText(), QStringLiteral("Loading logs..."));
        world.clock->advance(0);
        QVERIFY(model.logText() != QStringLiteral("Loading logs..."));
        QCOMPARE(model.peers().size(), 1);
        // Peers are titled from 1, so index 0 is "WgConfig Peer 1".
        QCOMPARE(model.peers().first().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("WgConfig Peer 1"));
        model.setPeerField(0, field, value);
        QSignalSpy saved(&model, &DevConnectEditModel::saved);
        // Runs the save on the virtual clock and reads its boolean result, with false when it
        // produced none.
        const bool ok = runTask(model.saveAsync(), world.clock.get()).value_or(false);
        // Saving without a backend handshake still stores the edited response locally.
        QCOMPARE(model.error().isEmpty(), accepted);
        QCOMPARE(saved.size(), accepted ? 1 : 0);
        QCOMPARE(ok, accepted);
        const bool stored = world.stores.has(storekeys::networkData);
        QCOMPARE(stored, accepted);  // a refused field saves nothing
        if (!accepted)
            QCOMPARE(model.peers().first().toMap().value(field).toString(), value.trimmed());  // the form keeps the input
    }
};

QTEST_GUILESS_MAIN(TstOnboarding)
#include "tst_onboarding.moc"
