// A credential store whose reads fail is never taken for an empty one: the silent login, the
// handshake, key generation, the device identity and the identity reset of a session's start leave
// every stored item and the session state as they were, and say why. A store that says "absent"
// still gets a new account, keys and handshake (against a devbackend).
#include "app/api/apitestsupport.h"
#include "app/api/authservice.h"
#include "app/keys/keys.h"
#include "app/networks/identityreset.h"

#include <QtTest>

#include <functional>

using namespace zarvo;
using namespace zarvo::testing;

namespace {

// The session fields the steps under test may fill, in one comparable value.
struct SessionSnapshot {
    std::optional<std::string> userID;
    std::optional<Device> thisDevice;
    std::optional<CurveKeyModel> curveKeys;
    std::optional<std::string> aesPassword;
    std::optional<ZarvoNetworkModel> current;
    OrderedMap<ZarvoNetworkModel> networks;
    OrderedMap<std::string> deviceNames;

    static SessionSnapshot take()
    {
        return {AppState::userID,          AppState::thisDevice,     AppState::cachedCurveKeys,
                AppState::cachedDeviceAESPassword, AppState::userCurrentNetwork, AppState::userNetworkMap,
                AppState::userSavedDeviceNamesMap};
    }
    bool operator==(const SessionSnapshot &) const = default;
};

// A step of a session's start; true when it reported success.
using Step = std::function<QCoro::Task<bool>()>;

QCoro::Task<bool> silentLogin()
{
    co_await AuthService::checkAuthentication();
    co_return AppState::userID.has_value();
}
QCoro::Task<bool> handshake() { co_return co_await ApiCaller::shared().processHandShake(); }
QCoro::Task<bool> keyGeneration() { co_return co_await generateAndSaveUserKeys(); }
QCoro::Task<bool> deviceID()
{
    const std::string id = co_await getDeviceID();
    co_return !id.empty();
}
QCoro::Task<bool> devicePassword()
{
    const std::string password = co_await getDeviceAESPassword();
    co_return !password.empty();
}
QCoro::Task<bool> identityReset()
{
    const IdentityReset reset = co_await resetIdentityWithoutHandshake();
    co_return reset.outcome == IdentityReset::Outcome::done || reset.outcome == IdentityReset::Outcome::notNeeded;
}
// What the command-line tool loads after the identity: the map, the current network, the names.
QCoro::Task<bool> sessionLoading()
{
    const bool map = co_await loadNetworkMap();
    const auto current = co_await getUserNetworkStoredData();
    const bool names = co_await loadUserDeviceNames();
    co_return map && current.has_value() && names;
}

}  // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(zarvo::StoreState)

class TestStoreFailures : public QObject
{
    Q_OBJECT

    DevBackend m_server;
    ScriptedPinger m_pinger;
    std::unique_ptr<FakeStores> m_stores;

    // A device with an account, keys, its handshake and a network with a local device name.
    void makeReadyDevice()
    {
        QVERIFY(runTask(silentLogin()).value_or(false));
        QVERIFY(runTask(keyGeneration()).value_or(false));
        QVERIFY(runTask(handshake()).value_or(false));
        const auto response = runTask(ApiCaller::shared().createNetwork("myZarvoNetwork")).value_or(std::nullopt);
        QVERIFY(response && response->networkID);
        QVERIFY(runTask(saveCurrentNetworkWithNetworkSetupResponse(*response)).value_or(false));
        ZarvoNetworkModel network = *AppState::userCurrentNetwork;
        QVERIFY(runTask(saveNetworkForNetworkID(*response->networkID, network)).value_or(false));
        AppState::userSavedDeviceNamesMap.set(response->deviceID, "Laptop");
        QVERIFY(runTask(saveUserDeviceNames()).value_or(false));
    }

    // A new process on the same stores: nothing in memory.
    void restart()
    {
        resetSession();
        ApiCaller::shared().resetRotationState();
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("ZARVO_DEVBACKEND"))
            QSKIP("zarvo-devbackend was not built (ZARVO_DEVBACKEND unset)");
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
    }

    void init()
    {
        m_pinger.reachable = {QStringLiteral("global.probe.test")};
        Pinger::setCurrent(&m_pinger);
        m_stores = std::make_unique<FakeStores>();
        resetSession();
    }

    void cleanup()
    {
        Pinger::setCurrent(nullptr);
        if (QTest::currentTestFailed())
            qWarning().noquote() << m_server.serverLog().right(3000);
    }

    void cleanupTestCase() { m_server.stop(); }

    void failedReadsChangeNothing_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<QStringList>("failingKeys");  // empty: every read fails
        QTest::addColumn<StoreState>("state");
        QTest::addColumn<bool>("loggedIn");  // the silent login ran before the store failed

        QTest::newRow("silent login, store locked") << Step(silentLogin) << QStringList{} << StoreState::locked << false;
        QTest::newRow("silent login, password refused")
            << Step(silentLogin) << QStringList{storekeys::userPassword} << StoreState::refused << false;
        QTest::newRow("handshake, store locked") << Step(handshake) << QStringList{} << StoreState::locked << true;
        QTest::newRow("handshake, device ID refused")
            << Step(handshake) << QStringList{storekeys::deviceKey} << StoreState::refused << true;
        QTest::newRow("handshake, keys refused")
            << Step(handshake) << QStringList{storekeys::userCurveKeys} << StoreState::refused << true;
        QTest::newRow("key generation, store locked") << Step(keyGeneration) << QStringList{} << StoreState::locked << false;
        QTest::newRow("key generation, keys refused")
            << Step(keyGeneration) << QStringList{storekeys::userCurveKeys} << StoreState::refused << false;
        QTest::newRow("device ID, no Secret Service")
            << Step(deviceID) << QStringList{} << StoreState::noSecretService << false;
        QTest::newRow("device password, store locked") << Step(devicePassword) << QStringList{} << StoreState::locked << false;
        QTest::newRow("identity reset, store locked") << Step(identityReset) << QStringList{} << StoreState::locked << false;
        QTest::newRow("identity reset, handshake mark refused")
            << Step(identityReset) << QStringList{storekeys::handShakeMadeKey} << StoreState::refused << false;
        QTest::newRow("session loading, store locked") << Step(sessionLoading) << QStringList{} << StoreState::locked << false;
    }

    void failedReadsChangeNothing()
    {
        QFETCH(Step, step);
        QFETCH(QStringList, failingKeys);
        QFETCH(StoreState, state);
        QFETCH(bool, loggedIn);
        makeReadyDevice();
        if (QTest::currentTestFailed())
            return;
        const QMap<QString, QString> storedBefore = m_stores->secure->items();
        restart();
        if (loggedIn)
            QVERIFY(runTask(silentLogin()).value_or(false));
        const SessionSnapshot stateBefore = SessionSnapshot::take();
        const int requestsBefore = ApiCaller::shared().requestCount();

        QSet<QString> names;
        for (const QString &key : failingKeys)
            names.insert(storeItemName(key));
        m_stores->secure->setFailingReads(state, QStringLiteral("store says no"), names);
        const FailedReadWatch watch;
        QSignalSpy statusChanged(&SecureStoreStatus::instance(), &SecureStoreStatus::changed);

        QCOMPARE(runTask(step(), nullptr).value_or(true), false);
        QCOMPARE(m_stores->secure->items(), storedBefore);
        QVERIFY(SessionSnapshot::take() == stateBefore);
        QCOMPARE(ApiCaller::shared().requestCount(), requestsBefore);
        QVERIFY(watch.anyFailed());
        QCOMPARE(watch.reason(), QStringLiteral("store says no"));
        QCOMPARE(SecureStoreStatus::instance().state(), state);
        QVERIFY(statusChanged.count() >= 1);

        // The same step once the store answers again works on what is stored: nothing was lost.
        m_stores->secure->setFailingReads(StoreState::ok, {});
        QVERIFY(runTask(step()).value_or(false));
        QCOMPARE(SecureStoreStatus::instance().state(), StoreState::ok);
        for (auto it = storedBefore.begin(); it != storedBefore.end(); ++it)
            QCOMPARE(m_stores->secure->items().value(it.key()), it.value());
    }

    // A store that says "absent" still gets a whole new identity; the identity reset's handshake
    // registers it with the backend.
    void absentCreates()
    {
        QCOMPARE(runTask(silentLogin()).value_or(false), true);
        QVERIFY(m_stores->has(storekeys::userEmail) && m_stores->has(storekeys::userPassword));
        const auto userID = AppState::userID;

        const auto reset = runTask(resetIdentityWithoutHandshake());
        QVERIFY(reset);
        QCOMPARE(int(reset->outcome), int(IdentityReset::Outcome::done));
        QVERIFY(reset->error.isEmpty());
        QCOMPARE(AppState::userID, userID);
        for (const QString &key : {storekeys::userCurveKeys, storekeys::aesUserPassword, storekeys::deviceKey})
            QVERIFY2(m_stores->has(key), qPrintable(key));
        QCOMPARE(m_stores->value(storekeys::handShakeMadeKey), QStringLiteral("true"));
        QVERIFY(AppState::cachedCurveKeys);

        // With the mark stored, a later start does nothing more.
        const QMap<QString, QString> stored = m_stores->secure->items();
        restart();
        const auto again = runTask(resetIdentityWithoutHandshake());
        QVERIFY(again);
        QCOMPARE(int(again->outcome), int(IdentityReset::Outcome::notNeeded));
        QCOMPARE(m_stores->secure->items(), stored);
    }

    // A failed read of the handshake mark is reported with the store's reason and wipes nothing.
    void identityResetSaysWhy()
    {
        makeReadyDevice();
        const QMap<QString, QString> stored = m_stores->secure->items();
        restart();
        m_stores->secure->setFailingReads(StoreState::locked, QStringLiteral("the keyring is locked"));
        const auto reset = runTask(resetIdentityWithoutHandshake());
        QVERIFY(reset);
        QCOMPARE(int(reset->outcome), int(IdentityReset::Outcome::storeUnreadable));
        QCOMPARE(reset->error, QStringLiteral("secure store unavailable: the keyring is locked"));
        QCOMPARE(m_stores->secure->items(), stored);
    }
};

QTEST_GUILESS_MAIN(TestStoreFailures)
#include "test_store_failures.moc"
