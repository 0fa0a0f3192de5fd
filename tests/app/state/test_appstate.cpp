// AppState's fields and the identity, role, device-name and wiping routines.
#include "statefixture.h"

#include "app/keys/keys.h"

#include <QTest>

using namespace zarvo;
using namespace zarvo::test;

namespace {
// Returns true when every character is an ASCII letter or digit. An empty string also passes,
// because std::all_of over an empty range is true, so the caller must check the length separately,
// as the device ID test does with its 32-character check.
bool isLettersAndDigits(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// A device record that has only its ID set, with every other field left at its default. The role,
// ownership and naming tests use it to build the device lists they compare against the current
// network.
Device makeDevice(const std::string &id)
{
    Device device;
    device.deviceID = id;
    return device;
}
}  // namespace

// Every test function builds its own StateFixture, so each one starts with fresh fake stores and a
// reset AppState. Its destructor resets the fields again and unhooks the stores, so no state leaks
// from one function into the next.
class TestAppState : public QObject
{
    Q_OBJECT
private slots:
    void deviceIdIsCreatedOnceAndReused();
    void storedDeviceIdIsCopiedIntoTheCurrentNetwork();
    void deviceIdOfThisDeviceWins();

    void aesPasswordIsCachedOnlyAfterASuccessfulSave_data();
    void aesPasswordIsCachedOnlyAfterASuccessfulSave();

    void thisDeviceNeedsKeyMaterial();
    void thisDeviceIsBuiltOnceFromIdKeysAndDeviceInformation();

    void roleFollowsTheCurrentNetworksCertificate_data();
    void roleFollowsTheCurrentNetworksCertificate();
    void updateUserRoleAppliesItsStepsInOrder_data();
    void updateUserRoleAppliesItsStepsInOrder();
    void isThisMyDeviceComparesWithTheCurrentNetwork();

    void deviceNamesRoundTrip();
    void badStoredDeviceNamesLeaveEverythingAsItWas_data();
    void badStoredDeviceNamesLeaveEverythingAsItWas();
    void emptyDeviceNameMapIsNotWritten();
    void savedDeviceName_data();
    void savedDeviceName();

    void userFullNameIsReadOnceAndCached();

    void cleanStorageKeepsCredentialsAndDeviceKey();
    void cleanStorageStopsAtAFailedDeletion();
    void cleanAllStorageRemovesEverythingButKeepsTheState();

    void resetAllFieldsRestoresOnlyTheResetFields();
    void badgeCountsUnreadNotifications();
};

void TestAppState::deviceIdIsCreatedOnceAndReused()
{
    StateFixture f;
    QVERIFY(!f.item(storekeys::deviceKey));
    // The store starts empty, so this first call has to create an ID and write it under the device
    // key.
    const std::string first = QCoro::waitFor(getDeviceID());
    QCOMPARE(first.size(), std::size_t(32));
    QVERIFY(isLettersAndDigits(first));
    QCOMPARE(f.item(storekeys::deviceKey), QString::fromStdString(first));
    // The second call must hand back the stored ID unchanged rather than drawing a new one, and
    // the store must still hold the first value.
    const std::string second = QCoro::waitFor(getDeviceID());
    QCOMPARE(second, first);
    QCOMPARE(f.item(storekeys::deviceKey), QString::fromStdString(first));
}

// An ID already in the store is returned as is and is also written into the current network. The
// network's deviceID goes from "other" to "storedDeviceId".
void TestAppState::storedDeviceIdIsCopiedIntoTheCurrentNetwork()
{
    StateFixture f;
    f.putItem(storekeys::deviceKey, QStringLiteral("storedDeviceId"));
    AppState::setUserCurrentNetwork(makeNetwork("net-1", "other"));
    QCOMPARE(QCoro::waitFor(getDeviceID()), std::string("storedDeviceId"));
    QCOMPARE(AppState::userCurrentNetwork->deviceID, std::optional<std::string>("storedDeviceId"));
}

// A device record in memory takes precedence over the stored ID. Both calls return "fromRecord",
// and the in-memory record is left unchanged.
void TestAppState::deviceIdOfThisDeviceWins()
{
    StateFixture f;
    f.putItem(storekeys::deviceKey, QStringLiteral("storedDeviceId"));
    AppState::thisDevice = makeDevice("fromRecord");
    QCOMPARE(QCoro::waitFor(getDeviceID()), std::string("fromRecord"));
    QCOMPARE(QCoro::waitFor(getDeviceID()), std::string("fromRecord"));
    QCOMPARE(AppState::thisDevice->deviceID, std::string("fromRecord"));
}

void TestAppState::aesPasswordIsCachedOnlyAfterASuccessfulSave_data()
{
    QTest::addColumn<QString>("storedBefore");  // empty: absent
    QTest::addColumn<bool>("writeFails");
    QTest::addColumn<bool>("expectCached");
    QTest::addColumn<bool>("expectStored");

    // An absent password is created and saved, so it is cached and stored.
    QTest::newRow("absent, saved") << QString() << false << true << true;
    // When the write fails, the password is still returned with 32 characters, but it is neither
    // cached nor kept in the store. A later call therefore draws a different one.
    QTest::newRow("absent, save fails") << QString() << true << false << false;
    // The stored value here has exactly 32 characters, so the size check below also holds for it.
    // The write failure does not matter in this row, because an existing password is only read and
    // never rewritten.
    QTest::newRow("present") << QStringLiteral("0123456789abcdefghijABCDEFGHIJkl") << true << true << true;
}

void TestAppState::aesPasswordIsCachedOnlyAfterASuccessfulSave()
{
    QFETCH(QString, storedBefore);
    QFETCH(bool, writeFails);
    QFETCH(bool, expectCached);
    QFETCH(bool, expectStored);

    StateFixture f;
    if (!storedBefore.isEmpty())
        f.putItem(storekeys::aesUserPassword, storedBefore);
    if (writeFails)
        f.failWrites({storekeys::aesUserPassword});

    const std::string password = QCoro::waitFor(getDeviceAESPassword());
    QCOMPARE(password.size(), std::size_t(32));
    if (!storedBefore.isEmpty())
        QCOMPARE(password, storedBefore.toStdString());
    QCOMPARE(AppState::cachedDeviceAESPassword.has_value(), expectCached);
    if (expectCached)
        QCOMPARE(*AppState::cachedDeviceAESPassword, password);
    // When nothing was stored, item() returns nullopt, which never equals the password, so
    // expectStored is false in that row.
    QCOMPARE(f.item(storekeys::aesUserPassword) == QString::fromStdString(password), expectStored);

    // A cached password is returned again; an uncached one is drawn anew.
    const std::string again = QCoro::waitFor(getDeviceAESPassword());
    // With no cache, the second call draws a new random password. Equality here therefore means
    // the first password was cached.
    QCOMPARE(again == password, expectCached);
}

void TestAppState::thisDeviceNeedsKeyMaterial()
{
    StateFixture f;
    // The store is empty, so no curve keys exist. Loading fails with that exact message and leaves
    // thisDevice unset.
    const ThisDeviceResult result = QCoro::waitFor(loadThisDeviceAsync());
    QVERIFY(!result.ok());
    QCOMPARE(result.error, std::string("Curve keys not found"));
    QVERIFY(!AppState::thisDevice);
}

void TestAppState::thisDeviceIsBuiltOnceFromIdKeysAndDeviceInformation()
{
    StateFixture f;
    f.putItem(storekeys::deviceKey, QStringLiteral("myDeviceId"));
    // The keys are generated and saved first, because loading the device record needs them
    // alongside the stored ID.
    const auto keys = QCoro::waitFor(generateAndSaveCurveKeys());
    QVERIFY(keys);

    const ThisDeviceResult result = QCoro::waitFor(loadThisDeviceAsync());
    QVERIFY(result.ok());
    const Device &device = *result.device;
    QCOMPARE(device.deviceID, std::string("myDeviceId"));
    QCOMPARE(device.edPubKey, std::optional<std::string>(keys->edPubKey));
    QCOMPARE(device.wgPubKey, std::optional<std::string>(keys->wgPubKey));
    QVERIFY(!device.isUser && !device.isVPN && !device.broadcastedAsExitNode && !device.isNetworkAdmin);
    QVERIFY(device.deviceInfo);
    QCOMPARE(device.deviceInfo->name, std::optional<std::string>("Linux"));
    const std::string model = device.deviceInfo->model.value_or("");
    // rfind with position 0 tests for a prefix. The model must begin with "linux - ".
    QVERIFY2(model.rfind("linux - ", 0) == 0, model.c_str());
    // The prefix "linux - " is 8 characters long, so searching from index 8 requires a second " -
    // " separator after it.
    QVERIFY2(model.find(" - ", 8) != std::string::npos, model.c_str());
    QCOMPARE(AppState::thisDevice, result.device);

    // Later calls return the record in memory, whatever the store holds by then.
    f.fake().setUnavailable(QStringLiteral("gone"));
    const ThisDeviceResult again = QCoro::waitFor(loadThisDeviceAsync());
    QCOMPARE(again.device, result.device);
}

void TestAppState::roleFollowsTheCurrentNetworksCertificate_data()
{
    QTest::addColumn<int>("certificate");  // -1: none, -2: unreadable, else the role
    QTest::addColumn<ZarvoNetworksRole>("expected");

    QTest::newRow("no certificate") << -1 << ZarvoNetworksRole::device;
    // A certificate that cannot be decoded counts the same as having none, so the role falls back
    // to device.
    QTest::newRow("unreadable certificate") << -2 << ZarvoNetworksRole::device;
    QTest::newRow("owner") << int(ZarvoNetworksRole::owner) << ZarvoNetworksRole::owner;
    QTest::newRow("admin") << int(ZarvoNetworksRole::admin) << ZarvoNetworksRole::admin;
    QTest::newRow("hub admin") << int(ZarvoNetworksRole::hubAdmin) << ZarvoNetworksRole::hubAdmin;
    QTest::newRow("device") << int(ZarvoNetworksRole::device) << ZarvoNetworksRole::device;
}

void TestAppState::roleFollowsTheCurrentNetworksCertificate()
{
    QFETCH(int, certificate);
    QFETCH(ZarvoNetworksRole, expected);
    StateFixture f;

    ZarvoNetworkModel network = makeNetwork("net-1", "dev-1");
    if (certificate == -2)
        network.networkSetupResponse.cert = SignedZarvoObject{"not base64!", "hash", "sig"};
    else if (certificate >= 0)
        network.networkSetupResponse.cert = makeCertificate(ZarvoNetworksRole(certificate));

    // The role is set beforehand to something other than the expected value, so the comparison
    // proves the role was recomputed. If hubAdmin is expected, the test starts from owner.
    // Otherwise it starts from hubAdmin.
    AppState::userRole = ZarvoNetworksRole::hubAdmin == expected ? ZarvoNetworksRole::owner : ZarvoNetworksRole::hubAdmin;
    AppState::setUserCurrentNetwork(network);
    QCOMPARE(AppState::userRole, expected);
    QCOMPARE(AppState::userCurrentNetwork, std::optional<ZarvoNetworkModel>(network));

    // The same through saving the current network.
    AppState::userRole = ZarvoNetworksRole::hubAdmin == expected ? ZarvoNetworksRole::owner : ZarvoNetworksRole::hubAdmin;
    QVERIFY(QCoro::waitFor(saveCurrentNetwork(network)));
    QCOMPARE(AppState::userRole, expected);
}

void TestAppState::updateUserRoleAppliesItsStepsInOrder_data()
{
    QTest::addColumn<bool>("isAdmin");
    QTest::addColumn<QString>("adminOfGroup");  // the group this device administers; empty: none
    QTest::addColumn<QString>("userID");        // empty: not set
    QTest::addColumn<ZarvoNetworksRole>("expected");

    // The network's owner is "owner-1"; allGroups holds "g1" and "g2".
    QTest::newRow("plain device") << false << QString() << QString() << ZarvoNetworksRole::device;
    QTest::newRow("admin") << true << QString() << QStringLiteral("someone") << ZarvoNetworksRole::admin;
    // The group g2 is listed in allGroups and this device administers it. That is enough for
    // hubAdmin even when isAdmin is false.
    QTest::newRow("hub admin of a listed group") << false << QStringLiteral("g2") << QString() << ZarvoNetworksRole::hubAdmin;
    QTest::newRow("hub admin beats admin") << true << QStringLiteral("g1") << QString() << ZarvoNetworksRole::hubAdmin;
    // The group g9 is not in allGroups, so it gives no hub role, and the isAdmin flag alone yields
    // admin.
    QTest::newRow("admin of an unlisted group") << true << QStringLiteral("g9") << QString() << ZarvoNetworksRole::admin;
    // A userID equal to the network's ownerID gives owner, ahead of both the admin flag and the
    // group role.
    QTest::newRow("owner beats everything") << true << QStringLiteral("g1") << QStringLiteral("owner-1") << ZarvoNetworksRole::owner;
    QTest::newRow("owner of a plain device") << false << QString() << QStringLiteral("owner-1") << ZarvoNetworksRole::owner;
}

void TestAppState::updateUserRoleAppliesItsStepsInOrder()
{
    QFETCH(bool, isAdmin);
    QFETCH(QString, adminOfGroup);
    QFETCH(QString, userID);
    QFETCH(ZarvoNetworksRole, expected);
    StateFixture f;

    AppState::setUserCurrentNetwork(makeNetwork("net-1", "me", "owner-1"));
    if (!userID.isEmpty())
        AppState::userID = userID.toStdString();
    for (const char *id : {"g1", "g2"}) {
        GroupModel group;
        group.groupID = id;
        AppState::allGroups.push_back(group);
    }
    // The other device administers both listed groups, yet the "plain device" row still expects
    // device. So only the entry whose ID matches the current network's deviceID ("me") is
    // consulted.
    Device other = makeDevice("other");
    other.groupAdminIDs = OrderedMap<nlohmann::ordered_json>{{"g1", true}, {"g2", true}};
    Device me = makeDevice("me");
    if (!adminOfGroup.isEmpty())
        me.groupAdminIDs = OrderedMap<nlohmann::ordered_json>{{adminOfGroup.toStdString(), true}};
    AppState::currentDeviceList = DeviceList{{other, me}};

    updateUserRole(isAdmin);
    QCOMPARE(AppState::userRole, expected);
    // Only owner and admin count as network admins. hubAdmin and device do not.
    QCOMPARE(isNetworkAdmin(), expected == ZarvoNetworksRole::owner || expected == ZarvoNetworksRole::admin);
}

void TestAppState::isThisMyDeviceComparesWithTheCurrentNetwork()
{
    StateFixture f;
    // Without a current network, no device can match.
    QVERIFY(!isThisMyDevice(makeDevice("me")));
    ZarvoNetworkModel network = makeNetwork("net-1", "me");
    // When the network has no deviceID, even a device with the ID "me" is not recognised as this
    // one.
    network.deviceID.reset();
    AppState::setUserCurrentNetwork(network);
    QVERIFY(!isThisMyDevice(makeDevice("me")));
    // The ID is set in place on the stored network, without calling setUserCurrentNetwork again.
    // The next check therefore depends only on the ID comparison.
    AppState::userCurrentNetwork->deviceID = "me";
    QVERIFY(isThisMyDevice(makeDevice("me")));
    QVERIFY(!isThisMyDevice(makeDevice("other")));
}

void TestAppState::deviceNamesRoundTrip()
{
    StateFixture f;
    AppState::userSavedDeviceNamesMap.set("d2", "Kitchen");
    AppState::userSavedDeviceNamesMap.set("d1", "Office");
    QVERIFY(QCoro::waitFor(saveUserDeviceNames()));
    // The names are stored as Base64 of a JSON object in insertion order. Because d2 was set
    // before d1, d2 comes first.
    QCOMPARE(f.item(storekeys::deviceNamesKey), stored(R"({"d2":"Kitchen","d1":"Office"})"));

    AppState::userSavedDeviceNamesMap.clear();
    QVERIFY(QCoro::waitFor(loadUserDeviceNames()));
    // Loading keeps the stored key order, so the keys come back as d2 then d1, not sorted.
    QCOMPARE(AppState::userSavedDeviceNamesMap.keys(), (std::vector<std::string>{"d2", "d1"}));
    QCOMPARE(*AppState::userSavedDeviceNamesMap.find("d1"), std::string("Office"));

    // A null entry reads as the empty name.
    f.putItem(storekeys::deviceNamesKey, stored(R"({"d3":null})"));
    QVERIFY(QCoro::waitFor(loadUserDeviceNames()));
    QCOMPARE(*AppState::userSavedDeviceNamesMap.find("d3"), std::string());
}

// Each row breaks one layer of the stored format: the Base64 text, the JSON inside it, the
// top-level JSON type, or the type of a value.
void TestAppState::badStoredDeviceNamesLeaveEverythingAsItWas_data()
{
    QTest::addColumn<QString>("storedValue");
    QTest::newRow("not Base64") << QStringLiteral("%%%not base64");
    QTest::newRow("Base64 of no JSON") << stored("{oops");
    QTest::newRow("a JSON array") << stored(R"(["a"])");
    QTest::newRow("a number as a name") << stored(R"({"d1":5})");
}

void TestAppState::badStoredDeviceNamesLeaveEverythingAsItWas()
{
    QFETCH(QString, storedValue);
    StateFixture f;
    f.putItem(storekeys::deviceNamesKey, storedValue);
    AppState::userSavedDeviceNamesMap.set("keep", "Kept");
    // A failed load returns false and leaves the in-memory map with its "keep" entry. The bad
    // stored value also stays untouched, as the next check shows.
    QVERIFY(!QCoro::waitFor(loadUserDeviceNames()));
    QCOMPARE(AppState::userSavedDeviceNamesMap.keys(), std::vector<std::string>{"keep"});
    QCOMPARE(f.item(storekeys::deviceNamesKey), storedValue);
}

void TestAppState::emptyDeviceNameMapIsNotWritten()
{
    StateFixture f;
    f.putItem(storekeys::deviceNamesKey, stored(R"({"d1":"Old"})"));
    // An empty in-memory map is not saved. The call returns false, and the earlier stored names
    // survive instead of being overwritten.
    QVERIFY(!QCoro::waitFor(saveUserDeviceNames()));
    QCOMPARE(f.item(storekeys::deviceNamesKey), stored(R"({"d1":"Old"})"));
}

void TestAppState::savedDeviceName_data()
{
    QTest::addColumn<QString>("infoName");    // empty: no device information name
    QTest::addColumn<QString>("nickname");    // empty: none
    QTest::addColumn<QString>("savedName");   // "-": no entry in the map
    QTest::addColumn<bool>("isVPN");
    QTest::addColumn<QString>("vmRegion");
    QTest::addColumn<QString>("expected");

    // The rows fix the order of precedence. For a VPN device with a known region, that region
    // wins. Next comes any saved entry, even an empty one, then the device information name, then
    // the nickname, and otherwise the empty string.
    QTest::newRow("information name") << "Laptop" << "nick" << "-" << false << "" << "Laptop";
    QTest::newRow("nickname when no information name") << "" << "nick" << "-" << false << "" << "nick";
    QTest::newRow("nothing at all") << "" << "" << "-" << false << "" << "";
    QTest::newRow("saved name wins") << "Laptop" << "nick" << "Mine" << false << "" << "Mine";
    QTest::newRow("empty saved name wins") << "Laptop" << "nick" << "" << false << "" << "";
    // The region europe-west3 matches a listed region with ISO code DE, so the name becomes
    // "europe-west3 - DE". This takes precedence over the saved name "Mine".
    QTest::newRow("VPN server in a known region") << "vm" << "" << "Mine" << true << "europe-west3" << "europe-west3 - DE";
    // The region asia-east9 is not listed, so no region name is built. With no saved entry, the
    // device information name "vm" is used.
    QTest::newRow("VPN server in an unknown region") << "vm" << "" << "-" << true << "asia-east9" << "vm";
    QTest::newRow("VPN server without a region") << "vm" << "" << "Mine" << true << "" << "Mine";
    QTest::newRow("region ignored for other devices") << "Laptop" << "" << "-" << false << "europe-west3" << "Laptop";
}

void TestAppState::savedDeviceName()
{
    QFETCH(QString, infoName);
    QFETCH(QString, nickname);
    QFETCH(QString, savedName);
    QFETCH(bool, isVPN);
    QFETCH(QString, vmRegion);
    QFETCH(QString, expected);
    StateFixture f;

    // Only europe-west3 appears in the rows. The us-east1 entry makes the lookup pick the right
    // region from a list rather than a single entry.
    for (const auto &[name, iso] : {std::pair{"us-east1", "US"}, std::pair{"europe-west3", "DE"}}) {
        CountryRegionModel region;
        region.regionName = name;
        region.isoCode = iso;
        AppState::allVMRegions.push_back(region);
    }
    Device device = makeDevice("d1");
    if (!infoName.isEmpty())
        device.deviceInfo = DeviceInfo{infoName.toStdString(), std::nullopt};
    if (!nickname.isEmpty())
        device.nickname = nickname.toStdString();
    // The value "-" means no map entry. An empty savedName still creates an entry, and that empty
    // name wins.
    if (savedName != QLatin1String("-"))
        AppState::userSavedDeviceNamesMap.set("d1", savedName.toStdString());
    device.isVPN = isVPN;
    if (!vmRegion.isEmpty())
        device.vmRegion = vmRegion.toStdString();

    QCOMPARE(QString::fromStdString(getUserSavedDeviceName(device)), expected);
}

void TestAppState::userFullNameIsReadOnceAndCached()
{
    StateFixture f;
    // A missing name returns nullopt and is not cached, since the next read does pick up the
    // stored name.
    QCOMPARE(QCoro::waitFor(getUserFullName()), std::nullopt);
    f.putItem(storekeys::userFullNameKey, QStringLiteral("Ada Lovelace"));
    QCOMPARE(QCoro::waitFor(getUserFullName()), std::optional<std::string>("Ada Lovelace"));
    f.putItem(storekeys::userFullNameKey, QStringLiteral("Someone Else"));
    // Once a name has been read it is cached. Later changes in the store are not seen.
    QCOMPARE(QCoro::waitFor(getUserFullName()), std::optional<std::string>("Ada Lovelace"));
}

void TestAppState::cleanStorageKeepsCredentialsAndDeviceKey()
{
    StateFixture f;
    // These are the items cleanStorage must delete. They include the per-network items for n1 and
    // n2, the same IDs that the in-memory network map holds below.
    const QStringList removed{storekeys::networkData,    storekeys::userCurveKeys,    storekeys::aesUserPassword,
                              storekeys::aesCertsForDevicePasswordKey, storekeys::userNetworkMapKey,
                              storekeys::allChatsKey2,   storekeys::deviceNamesKey,   storekeys::handShakeMadeKey,
                              storekeys::networkItemKey("n1"), storekeys::networkItemKey("n2")};
    // The email, the password and the device key must survive, so the same account and device can
    // sign in again after the clean.
    const QStringList kept{storekeys::userEmail, storekeys::userPassword, storekeys::deviceKey};
    for (const QString &key : removed + kept)
        f.putItem(key, QStringLiteral("value of ") + key);
    AppState::userNetworkMap.set("n1", makeNetwork("n1", "me"));
    AppState::userNetworkMap.set("n2", makeNetwork("n2", "me"));
    AppState::userID = "user-1";
    AppState::cachedDeviceAESPassword = "cached";
    int tunnelStops = 0;
    // The hook counts how many times tunnels are stopped. The clean must call it exactly once.
    AppState::stopAllTunnelsHook = [&] { ++tunnelStops; };

    QVERIFY(QCoro::waitFor(cleanStorage()));
    QCOMPARE(tunnelStops, 1);
    for (const QString &key : removed)
        QVERIFY2(!f.item(key), qPrintable(key));
    for (const QString &key : kept)
        QCOMPARE(f.item(key), QStringLiteral("value of ") + key);
    QVERIFY(AppState::userNetworkMap.empty());
    QVERIFY(!AppState::userID);
    QVERIFY(!AppState::cachedDeviceAESPassword);
}

void TestAppState::cleanStorageStopsAtAFailedDeletion()
{
    StateFixture f;
    f.putItem(storekeys::networkData, QStringLiteral("x"));
    f.putItem(storekeys::deviceNamesKey, QStringLiteral("y"));
    // Only the network map key fails to delete. This shows where cleanStorage stops in its
    // sequence of deletions.
    f.failDeletes({storekeys::userNetworkMapKey});
    AppState::userID = "user-1";

    QVERIFY(!QCoro::waitFor(cleanStorage()));
    // The networkData item is deleted before the failing key, while the device names come after it
    // and stay. The in-memory userID is not cleared either, because the clean stopped before
    // reaching the state.
    QVERIFY(!f.item(storekeys::networkData));  // deleted before the failure
    QCOMPARE(f.item(storekeys::deviceNamesKey), QStringLiteral("y"));  // after it: untouched
    QCOMPARE(AppState::userID, std::optional<std::string>("user-1"));
}

void TestAppState::cleanAllStorageRemovesEverythingButKeepsTheState()
{
    StateFixture f;
    for (const QString &key : {storekeys::userEmail, storekeys::userPassword, storekeys::deviceKey, storekeys::networkData})
        f.putItem(key, QStringLiteral("v"));
    AppState::userID = "user-1";
    int tunnelStops = 0;
    AppState::stopAllTunnelsHook = [&] { ++tunnelStops; };

    // Unlike cleanStorage, this call deletes every item, including the credentials and the device
    // key. It also stops tunnels once but leaves userID in memory.
    QVERIFY(QCoro::waitFor(cleanAllStorageIncludingEmails()));
    QCOMPARE(tunnelStops, 1);
    QVERIFY(f.fake().items().isEmpty());
    QCOMPARE(AppState::userID, std::optional<std::string>("user-1"));
}

void TestAppState::resetAllFieldsRestoresOnlyTheResetFields()
{
    StateFixture f;
    AppState::logs = {"line"};
    AppState::userID = "u";
    AppState::setUserCurrentNetwork(makeNetwork("n", "d"));
    AppState::userNetworkMap.set("n", makeNetwork("n", "d"));
    AppState::userCertsMap.set("n", makeCertificate(ZarvoNetworksRole::admin));
    AppState::currentDeviceList = DeviceList{{makeDevice("d")}};
    AppState::currentNetworkData = NetworkDataModel{"n", 5};
    AppState::allGroups.push_back(GroupModel{});
    AppState::thisDevice = makeDevice("d");
    AppState::cachedCurveKeys = CurveKeyModel{"a", "b", "c"};
    AppState::cachedDeviceAESPassword = "p";
    AppState::userRole = ZarvoNetworksRole::hubAdmin;
    AppState::userSavedDeviceNamesMap.set("d", "n");
    AppState::allVMRegions.push_back(CountryRegionModel{});
    AppState::allCerts.push_back(ZarvoCertificate{});
    AppState::userNotifications.push_back(NotificationModel{});
    AppState::currentTab = TabsEnum::settings;
    AppState::lastFailedProxyIndex = 2;
    AppState::dismissedWarningIds = {"w"};
    AppState::cachedUserFullName = "Ada";
    AppState::vpnPermissionDenied = true;
    AppState::vpnProgress = 0.5;
    AppState::vpnMessageIndex = 3;
    AppState::tunnelReconnectCooldownUntil = 42;

    // Every field was set to a non-default value above, so each check below shows whether
    // resetAllFields touches that field.
    AppState::resetAllFields();

    QVERIFY(AppState::logs.empty());
    QVERIFY(!AppState::userID && !AppState::userCurrentNetwork && !AppState::currentDeviceList);
    QVERIFY(!AppState::currentNetworkData && !AppState::thisDevice && !AppState::cachedCurveKeys);
    QVERIFY(!AppState::cachedDeviceAESPassword && !AppState::cachedUserFullName);
    QVERIFY(AppState::userNetworkMap.empty() && AppState::userCertsMap.empty() && AppState::allGroups.empty());
    QVERIFY(AppState::userSavedDeviceNamesMap.empty() && AppState::allVMRegions.empty());
    // After the reset, userRole becomes owner rather than device, and vpnProgress becomes 0.01
    // rather than zero.
    QCOMPARE(AppState::userRole, ZarvoNetworksRole::owner);
    QVERIFY(!AppState::vpnPermissionDenied);
    QCOMPARE(AppState::vpnProgress, 0.01);
    QCOMPARE(AppState::vpnMessageIndex, 0);
    QVERIFY(!AppState::tunnelReconnectCooldownUntil);
    // Not reset.
    QCOMPARE(AppState::allCerts.size(), std::size_t(1));
    QCOMPARE(AppState::userNotifications.size(), std::size_t(1));
    QCOMPARE(AppState::currentTab, TabsEnum::settings);
    QCOMPARE(AppState::lastFailedProxyIndex, 2);
    QCOMPARE(AppState::dismissedWarningIds, std::set<std::string>{"w"});
}

void TestAppState::badgeCountsUnreadNotifications()
{
    StateFixture f;
    QCOMPARE(AppState::userNotificationsBadgeCount(), 0);
    NotificationModel unread;
    unread.status = NotificationStatus::unread;
    NotificationModel read;
    read.status = NotificationStatus::read;
    // Two of the five entries are unread, so the badge shows 2 and ignores the read ones.
    AppState::userNotifications = {unread, read, unread, read, read};
    QCOMPARE(AppState::userNotificationsBadgeCount(), 2);
}

// QTEST_GUILESS_MAIN runs the tests without a GUI application. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestAppState)
#include "test_appstate.moc"
