// The current network, the network map with its read-back rule, and the certificates.
#include "statefixture.h"

#include <QTest>

using namespace zarvo;
using namespace zarvo::test;

// Slots come in three groups: the current network, the per-network items with the stored network
// map, and the certificates with their own map.
class TestStateNetworks : public QObject
{
    Q_OBJECT
private slots:
    void currentNetworkIsStoredThenSet();
    void currentNetworkStaysWhenTheWriteFails();
    void currentNetworkFromASetupResponse();
    void storedCurrentNetworkIsRead();
    void badStoredCurrentNetworkGivesNothing_data();
    void badStoredCurrentNetworkGivesNothing();

    void savedNetworkIsReadBackAndMapped();
    void networkIsNotMappedWhenTheReadBackIsEmpty_data();
    void networkIsNotMappedWhenTheReadBackIsEmpty();
    void removedNetworkLeavesMapAndStore();
    void removeFailsWhenTheItemCannotBeDeleted();
    void networkMapLoadsInStoredOrder();
    void badStoredNetworkMapLeavesTheMap_data();
    void badStoredNetworkMapLeavesTheMap();

    void certificateIsReadBackAndMapped();
    void certificateIsNotMappedWhenTheReadBackIsBad();
    void deviceIdFromCertificate();
};

void TestStateNetworks::currentNetworkIsStoredThenSet()
{
    StateFixture f;
    const ZarvoNetworkModel network = makeNetwork("net-1", "me");
    // A successful save writes the model's JSON to networkData and sets the in-memory current
    // network; userRole is expected to be device afterwards.
    QVERIFY(QCoro::waitFor(saveCurrentNetwork(network)));
    QCOMPARE(AppState::userCurrentNetwork, std::optional<ZarvoNetworkModel>(network));
    QCOMPARE(f.item(storekeys::networkData), stored(network.toJsonText()));
    QCOMPARE(AppState::userRole, ZarvoNetworksRole::device);
}

void TestStateNetworks::currentNetworkStaysWhenTheWriteFails()
{
    StateFixture f;
    const ZarvoNetworkModel before = makeNetwork("old", "me");
    // setUserCurrentNetwork sets the in-memory state directly, without touching the store, so the
    // networkData item stays absent until a save succeeds.
    AppState::setUserCurrentNetwork(before);
    f.failWrites({storekeys::networkData});
    // A refused write makes the save return false and keeps the previous network: the in-memory
    // state changes only after the store accepts the write.
    QVERIFY(!QCoro::waitFor(saveCurrentNetwork(makeNetwork("new", "me"))));
    QCOMPARE(AppState::userCurrentNetwork, std::optional<ZarvoNetworkModel>(before));
    QVERIFY(!f.item(storekeys::networkData));
}

void TestStateNetworks::currentNetworkFromASetupResponse()
{
    StateFixture f;
    NetworkSetupResponse response;
    response.deviceID = "dev-9";
    response.networkID = "net-9";
    response.networkName = "Home";
    response.ownerID = "owner-9";
    // The network model is built from the response: networkID, deviceID and networkName (as
    // friendlyName) are copied over, the whole response is kept in networkSetupResponse, and the
    // result is stored and set as the current network.
    QVERIFY(QCoro::waitFor(saveCurrentNetworkWithNetworkSetupResponse(response)));
    QVERIFY(AppState::userCurrentNetwork);
    const ZarvoNetworkModel &network = *AppState::userCurrentNetwork;
    QCOMPARE(network.networkID, std::optional<std::string>("net-9"));
    QCOMPARE(network.deviceID, std::optional<std::string>("dev-9"));
    QCOMPARE(network.friendlyName, std::optional<std::string>("Home"));
    QCOMPARE(network.networkSetupResponse, response);
    QCOMPARE(f.item(storekeys::networkData), stored(network.toJsonText()));
}

void TestStateNetworks::storedCurrentNetworkIsRead()
{
    StateFixture f;
    ZarvoNetworkModel network = makeNetwork("net-1", "me");
    // An admin certificate lets the test see userRole taken from the stored certificate, since the
    // other tests expect device.
    network.networkSetupResponse.cert = makeCertificate(ZarvoNetworksRole::admin);
    f.putItem(storekeys::networkData, stored(network.toJsonText()));
    const auto read = QCoro::waitFor(getUserNetworkStoredData());
    // The expected value goes through the same JSON round trip, so the comparison holds even where
    // serialization drops or normalizes fields.
    QCOMPARE(read, ZarvoNetworkModel::fromJsonText(network.toJsonText()));
    QCOMPARE(read->networkSetupResponse.cert, network.networkSetupResponse.cert);
    // Reading also makes the stored network the current one and sets the role from its
    // certificate.
    QCOMPARE(AppState::userCurrentNetwork, read);
    QCOMPARE(AppState::userRole, ZarvoNetworksRole::admin);
}

void TestStateNetworks::badStoredCurrentNetworkGivesNothing_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("storedValue");
    // "absent" has no item at all, while "empty" has an item holding empty text; both must give
    // nothing.
    QTest::newRow("absent") << false << QString();
    QTest::newRow("empty") << true << QString();
    QTest::newRow("not Base64") << true << QStringLiteral("!!not base64!!");
    // Valid Base64 of truncated JSON, so the JSON parse itself fails.
    QTest::newRow("Base64 of no JSON") << true << stored("{\"networkID\":");
    // Parses as JSON but does not form a network model.
    QTest::newRow("JSON but no network") << true << stored(R"({"networkID":"n"})");
    QTest::newRow("Base64 of bytes that are no text") << true << QStringLiteral("/w==");
}

void TestStateNetworks::badStoredCurrentNetworkGivesNothing()
{
    QFETCH(bool, present);
    QFETCH(QString, storedValue);
    StateFixture f;
    if (present)
        f.putItem(storekeys::networkData, storedValue);
    const ZarvoNetworkModel before = makeNetwork("old", "me");
    // The previous network is set after seeding, so the assert below shows that a failed read
    // neither clears nor replaces it.
    AppState::setUserCurrentNetwork(before);

    QCOMPARE(QCoro::waitFor(getUserNetworkStoredData()), std::nullopt);
    QCOMPARE(AppState::userCurrentNetwork, std::optional<ZarvoNetworkModel>(before));
    // Bad stored values are left in place rather than deleted.
    if (present)
        QCOMPARE(f.item(storekeys::networkData), storedValue);
    else
        QVERIFY(!f.item(storekeys::networkData));
}

void TestStateNetworks::savedNetworkIsReadBackAndMapped()
{
    StateFixture f;
    const ZarvoNetworkModel first = makeNetwork("n1", "me");
    const ZarvoNetworkModel second = makeNetwork("n2", "me");
    // Each save writes the model under its own item key, reads it back, and only then adds it to
    // userNetworkMap and stores the whole map under userNetworkMapKey.
    QVERIFY(QCoro::waitFor(saveNetworkForNetworkID("n1", first)));
    QVERIFY(QCoro::waitFor(saveNetworkForNetworkID("n2", second)));

    QCOMPARE(f.item(storekeys::networkItemKey("n1")), stored(first.toJsonText()));
    // A literal key pins the item key format: networkItemKey("n2") is expected to equal
    // "userNetworkKey|n2".
    QCOMPARE(f.item(QStringLiteral("userNetworkKey|n2")), stored(second.toJsonText()));
    // The map keeps insertion order, so n1 comes before n2.
    QCOMPARE(AppState::userNetworkMap.keys(), (std::vector<std::string>{"n1", "n2"}));
    // The stored map is a JSON object from network id to network JSON, in map order and with no
    // whitespace between entries.
    const std::string mapJson = "{\"n1\":" + first.toJsonText() + ",\"n2\":" + second.toJsonText() + "}";
    QCOMPARE(f.item(storekeys::userNetworkMapKey), stored(mapJson));
}

void TestStateNetworks::networkIsNotMappedWhenTheReadBackIsEmpty_data()
{
    QTest::addColumn<QString>("readBack");  // "-": the write itself fails
    // Each non-"-" row lets the write succeed but makes the read-back return this value instead of
    // what was written.
    QTest::newRow("empty object") << stored("{}");
    QTest::newRow("empty text") << QString();
    QTest::newRow("garbage") << QStringLiteral("%%%");
    QTest::newRow("write fails") << QStringLiteral("-");
}

void TestStateNetworks::networkIsNotMappedWhenTheReadBackIsEmpty()
{
    QFETCH(QString, readBack);
    StateFixture f;
    const QString key = storekeys::networkItemKey("n1");
    // "-" refuses the item write itself, while every other row replaces only what the read-back
    // returns.
    if (readBack == QLatin1String("-"))
        f.failWrites({key});
    else
        f.overrideRead(key, readBack);

    // In every row the save returns false, the map stays empty and the stored map is never
    // written.
    QVERIFY(!QCoro::waitFor(saveNetworkForNetworkID("n1", makeNetwork("n1", "me"))));
    QVERIFY(AppState::userNetworkMap.empty());
    QVERIFY(!f.item(storekeys::userNetworkMapKey));
}

void TestStateNetworks::removedNetworkLeavesMapAndStore()
{
    StateFixture f;
    QVERIFY(QCoro::waitFor(saveNetworkForNetworkID("n1", makeNetwork("n1", "me"))));
    QVERIFY(QCoro::waitFor(saveNetworkForNetworkID("n2", makeNetwork("n2", "me"))));
    // Removal deletes the per-network item, drops the id from the map and rewrites the stored map
    // without it, leaving n2 untouched.
    QVERIFY(QCoro::waitFor(removeNetworkForNetworkID("n1")));
    QVERIFY(!f.item(storekeys::networkItemKey("n1")));
    QVERIFY(f.item(storekeys::networkItemKey("n2")));
    QCOMPARE(AppState::userNetworkMap.keys(), std::vector<std::string>{"n2"});
    QCOMPARE(f.item(storekeys::userNetworkMapKey), stored("{\"n2\":" + makeNetwork("n2", "me").toJsonText() + "}"));
}

void TestStateNetworks::removeFailsWhenTheItemCannotBeDeleted()
{
    StateFixture f;
    QVERIFY(QCoro::waitFor(saveNetworkForNetworkID("n1", makeNetwork("n1", "me"))));
    // When the item cannot be deleted, removal returns false and the map keeps n1, so the map
    // changes only after the delete succeeds.
    f.failDeletes({storekeys::networkItemKey("n1")});
    QVERIFY(!QCoro::waitFor(removeNetworkForNetworkID("n1")));
    QCOMPARE(AppState::userNetworkMap.keys(), std::vector<std::string>{"n1"});
}

void TestStateNetworks::networkMapLoadsInStoredOrder()
{
    StateFixture f;
    const ZarvoNetworkModel b = makeNetwork("b", "me");
    const ZarvoNetworkModel a = makeNetwork("a", "me");
    // b is stored before a, against alphabetical order, so the assert can show that the load keeps
    // the JSON object's order.
    f.putItem(storekeys::userNetworkMapKey, stored("{\"b\":" + b.toJsonText() + ",\"a\":" + a.toJsonText() + "}"));
    // The "old" entry must be gone after a successful load: the load replaces the map instead of
    // merging into it.
    AppState::userNetworkMap.set("old", makeNetwork("old", "me"));

    QVERIFY(QCoro::waitFor(loadNetworkMap()));
    QCOMPARE(AppState::userNetworkMap.keys(), (std::vector<std::string>{"b", "a"}));
    QCOMPARE(AppState::userNetworkMap.find("a")->toJsonText(), a.toJsonText());
}

void TestStateNetworks::badStoredNetworkMapLeavesTheMap_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("storedValue");
    // Every row must make loadNetworkMap return false and leave the in-memory map as it was.
    QTest::newRow("absent") << false << QString();
    QTest::newRow("empty") << true << QString();
    QTest::newRow("not Base64") << true << QStringLiteral("not base64 at all");
    QTest::newRow("Base64 of no JSON") << true << stored("[1,");
    // A JSON array where an object of networks is expected.
    QTest::newRow("JSON array") << true << stored("[]");
    // One valid entry next to a number: the whole load fails instead of loading "a" alone.
    QTest::newRow("one entry is no network") << true << stored("{\"a\":" + makeNetwork("a", "me").toJsonText() + ",\"b\":7}");
}

void TestStateNetworks::badStoredNetworkMapLeavesTheMap()
{
    QFETCH(bool, present);
    QFETCH(QString, storedValue);
    StateFixture f;
    if (present)
        f.putItem(storekeys::userNetworkMapKey, storedValue);
    AppState::userNetworkMap.set("keep", makeNetwork("keep", "me"));

    // The "keep" entry surviving shows that a failed load never replaces the map, not even partly.
    QVERIFY(!QCoro::waitFor(loadNetworkMap()));
    QCOMPARE(AppState::userNetworkMap.keys(), std::vector<std::string>{"keep"});
    if (present)
        QCOMPARE(f.item(storekeys::userNetworkMapKey), storedValue);
}

void TestStateNetworks::certificateIsReadBackAndMapped()
{
    StateFixture f;
    const SignedZarvoObject certificate = makeCertificate(ZarvoNetworksRole::device);
    // Like the network items, the certificate is stored under "userCertKey|" joined with the
    // network id, read back, and only then put into userCertsMap.
    QVERIFY(QCoro::waitFor(saveCertForNetworkID(certificate, "n1")));
    QCOMPARE(f.item(QStringLiteral("userCertKey|n1")), stored(certificate.toJsonText()));
    QVERIFY(AppState::userCertsMap.find("n1"));
    QCOMPARE(*AppState::userCertsMap.find("n1"), certificate);
}

void TestStateNetworks::certificateIsNotMappedWhenTheReadBackIsBad()
{
    StateFixture f;
    // The read-back returns JSON that does not parse as a certificate, so the save returns false
    // and nothing is mapped.
    f.overrideRead(storekeys::certItemKey("n1"), stored(R"({"data":"x"})"));
    QVERIFY(!QCoro::waitFor(saveCertForNetworkID(makeCertificate(ZarvoNetworksRole::device), "n1")));
    QVERIFY(AppState::userCertsMap.empty());
}

void TestStateNetworks::deviceIdFromCertificate()
{
    // The device id comes from the certificate's content; a certificate without one gives an empty
    // string.
    QCOMPARE(getDeviceIDFromCert(makeCertificate(ZarvoNetworksRole::owner, "dev-42")), std::string("dev-42"));
    QCOMPARE(getDeviceIDFromCert(makeCertificate(ZarvoNetworksRole::owner, std::nullopt)), std::string());
    // A certificate whose content cannot be decoded also gives an empty string rather than a
    // failure.
    QCOMPARE(getDeviceIDFromCert(SignedZarvoObject{"@@@", "h", "s"}), std::string());
}

QTEST_GUILESS_MAIN(TestStateNetworks)
#include "test_state_networks.moc"
