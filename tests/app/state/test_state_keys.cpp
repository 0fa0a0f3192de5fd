// The device's key material: generation, storage and the in-memory cache.
#include "statefixture.h"

#include "app/keys/keys.h"

#include <QTest>

using namespace zarvo;
using namespace zarvo::test;

// Each slot builds its own StateFixture and expects AppState::cachedCurveKeys to be empty when
// that fixture is built, since several asserts treat an empty cache as proof that nothing was
// cached.
class TestStateKeys : public QObject
{
    Q_OBJECT
private slots:
    void generatedKeysAreStoredAndCached();
    void generatedKeysAreNotCachedWhenTheSaveFails();
    void storedKeysAreLoadedOnceThenServedFromTheCache();
    void badStoredKeysGiveNothingAndStayStored_data();
    void badStoredKeysGiveNothingAndStayStored();
    void userKeysAreGeneratedOnlyWhenMissing();
    void userKeysAreKeptWhenPresent();
};

void TestStateKeys::generatedKeysAreStoredAndCached()
{
    StateFixture f;
    // QCoro::waitFor blocks until the coroutine finishes, so the store item and the cache can be
    // inspected straight away; the store is expected to hold the keys' JSON text wrapped by
    // stored(), and the cache to hold the same keys.
    const auto keys = QCoro::waitFor(generateAndSaveCurveKeys());
    QVERIFY(keys);
    QCOMPARE(f.item(storekeys::userCurveKeys), stored(keys->toJsonText()));
    QCOMPARE(AppState::cachedCurveKeys, keys);
}

void TestStateKeys::generatedKeysAreNotCachedWhenTheSaveFails()
{
    StateFixture f;
    // With the write refused, the caller still gets freshly generated keys, but neither the cache
    // nor the store holds them: the cache is filled only after the save succeeds.
    f.failWrites({storekeys::userCurveKeys});
    const auto keys = QCoro::waitFor(generateAndSaveCurveKeys());
    QVERIFY(keys);
    QVERIFY(!AppState::cachedCurveKeys);
    QVERIFY(!f.item(storekeys::userCurveKeys));
}

void TestStateKeys::storedKeysAreLoadedOnceThenServedFromTheCache()
{
    StateFixture f;
    // With no item stored, getUserCurveKeys gives nullopt rather than generating keys on its own.
    QCOMPARE(QCoro::waitFor(getUserCurveKeys()), std::nullopt);

    const auto generated = generateUserCurveKeys();
    QVERIFY(generated);
    // generateUserCurveKeys creates keys without saving them, so the test stores them itself to
    // exercise the read path that decodes the stored text.
    f.putItem(storekeys::userCurveKeys, stored(generated->toJsonText()));
    QCOMPARE(QCoro::waitFor(getUserCurveKeys()), generated);
    QCOMPARE(AppState::cachedCurveKeys, generated);

    // The second call does not go to the store.
    const int operations = f.fake().operationCount();
    // Overwriting the item with different keys makes the cache observable: if either of the next
    // two calls went to the store it would return the new keys instead of generated, and the
    // fake's operation count would grow.
    f.putItem(storekeys::userCurveKeys, stored(generateUserCurveKeys()->toJsonText()));
    QCOMPARE(QCoro::waitFor(getUserCurveKeys()), generated);
    QCOMPARE(QCoro::waitFor(getUserCurveKeys()), generated);
    QCOMPARE(AppState::cachedCurveKeys, generated);
    QCOMPARE(f.fake().operationCount(), operations);
}

void TestStateKeys::badStoredKeysGiveNothingAndStayStored_data()
{
    // Each row is a stored value that must fail to decode; the slot checks that the read gives
    // nothing, caches nothing and leaves the value in place.
    QTest::addColumn<QString>("storedValue");
    QTest::newRow("empty") << QString();
    QTest::newRow("not Base64") << QStringLiteral("*not base64*");
    // Valid Base64 whose decoded text is not JSON, so decoding fails at the JSON step.
    QTest::newRow("Base64 of no JSON") << stored("privateKey");
    // Parses as JSON but does not form curve keys, so the failure comes from building the model.
    QTest::newRow("JSON without a key") << stored(R"({"privateKey":"a","wgPubKey":"b"})");
}

void TestStateKeys::badStoredKeysGiveNothingAndStayStored()
{
    QFETCH(QString, storedValue);
    StateFixture f;
    f.putItem(storekeys::userCurveKeys, storedValue);
    QCOMPARE(QCoro::waitFor(getUserCurveKeys()), std::nullopt);
    QVERIFY(!AppState::cachedCurveKeys);
    // A value that fails to decode is not deleted, so a later read meets the same stored text.
    QCOMPARE(f.item(storekeys::userCurveKeys), storedValue);
}

void TestStateKeys::userKeysAreGeneratedOnlyWhenMissing()
{
    StateFixture f;
    // With nothing stored, generateAndSaveUserKeys creates both the curve keys and the AES
    // password.
    QVERIFY(QCoro::waitFor(generateAndSaveUserKeys()));
    const auto stored1 = f.item(storekeys::userCurveKeys);
    QVERIFY(stored1);
    QVERIFY(AppState::cachedCurveKeys);
    // The AES password was created as well.
    f.clock.drain();
    const auto password = f.item(storekeys::aesUserPassword);
    QVERIFY(password);
    QCOMPARE(password->size(), 32);

    // A second run keeps both.
    QVERIFY(QCoro::waitFor(generateAndSaveUserKeys()));
    f.clock.drain();
    // Equality with stored1 and password shows that the second run overwrote neither item.
    QCOMPARE(f.item(storekeys::userCurveKeys), stored1);
    QCOMPARE(f.item(storekeys::aesUserPassword), password);
}

void TestStateKeys::userKeysAreKeptWhenPresent()
{
    StateFixture f;
    const auto existing = generateUserCurveKeys();
    f.putItem(storekeys::userCurveKeys, stored(existing->toJsonText()));
    // A 32-character password, the same length a generated one has, so it passes as an existing
    // password.
    f.putItem(storekeys::aesUserPassword, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"));
    QVERIFY(QCoro::waitFor(generateAndSaveUserKeys()));
    f.clock.drain();
    // The stored keys reach the cache even though nothing new was generated.
    QCOMPARE(AppState::cachedCurveKeys, existing);
    QCOMPARE(f.item(storekeys::userCurveKeys), stored(existing->toJsonText()));
    QCOMPARE(f.item(storekeys::aesUserPassword), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"));
}

QTEST_GUILESS_MAIN(TestStateKeys)
#include "test_state_keys.moc"
