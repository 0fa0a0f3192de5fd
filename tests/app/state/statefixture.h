#pragma once
// Shared set-up for the session-state tests: in-memory stores, a virtual clock and an empty
// AppState for every test function.
#include "app/state/appstate.h"
#include "app/storage/stores.h"
#include "app/time/virtualtime.h"
#include "core/crypto/envelope.h"
#include "core/crypto/keys.h"
#include "core/text/encoding.h"
#include "platform/fake/fakestores.h"

#include <QCoroTask>
#include <QMap>

#include <memory>

namespace zarvo::test {

// The fake secure store, with item reads that can be replaced to play a store that hands back
// something other than what was written.
class ReadOverridingStore final : public SecureStore
{
public:
    QCoro::Task<bool> save(QString itemName, QString value) override { return inner.save(itemName, value); }
    QCoro::Task<StoreRead> read(QString itemName) override
    {
        if (readOverrides.contains(itemName))
            co_return StoreRead::found(readOverrides.value(itemName));
        co_return co_await inner.read(itemName);
    }
    QCoro::Task<bool> remove(QString itemName) override { return inner.remove(itemName); }
    QCoro::Task<bool> removeAll() override { return inner.removeAll(); }
    QString unavailableReason() const override { return inner.unavailableReason(); }

    FakeSecureStore inner;
    QMap<QString, QString> readOverrides;
};

// Installs fresh stores and clock; restores the defaults when destroyed.
struct StateFixture {
    StateFixture()
    {
        setSecureStore(store);
        setBoxStore(std::make_shared<FakeKeyValueBox>());
        setUserDefaults(std::make_shared<FakeUserDefaults>());
        AppState::resetAllFields();
        AppState::allCerts.clear();
        AppState::userNotifications.clear();
        AppState::stopAllTunnelsHook = nullptr;
    }
    ~StateFixture()
    {
        AppState::resetAllFields();
        AppState::stopAllTunnelsHook = nullptr;
        setSecureStore(nullptr);
        setBoxStore(nullptr);
        setUserDefaults(nullptr);
    }

    FakeSecureStore &fake() { return store->inner; }
    // The stored value under a key literal, or nullopt.
    std::optional<QString> item(const QString &key) const
    {
        const QString name = storeItemName(key);
        if (!store->inner.items().contains(name))
            return std::nullopt;
        return store->inner.items().value(name);
    }
    void putItem(const QString &key, const QString &value) { store->inner.setItem(storeItemName(key), value); }
    void overrideRead(const QString &key, const QString &value) { store->readOverrides.insert(storeItemName(key), value); }
    void failWrites(const QStringList &keys)
    {
        QSet<QString> names;
        for (const QString &key : keys)
            names.insert(storeItemName(key));
        store->inner.setFailingWrites(names);
    }
    void failDeletes(const QStringList &keys)
    {
        QSet<QString> names;
        for (const QString &key : keys)
            names.insert(storeItemName(key));
        store->inner.setFailingDeletes(names);
    }

    VirtualTime clock;
    std::shared_ptr<ReadOverridingStore> store = std::make_shared<ReadOverridingStore>();
};

// Base64 of a text, as the session stores records.
inline QString stored(std::string_view text) { return QString::fromStdString(base64EncodeString(text)); }

// A network whose setup response carries the given IDs (and, optionally, a certificate).
inline ZarvoNetworkModel makeNetwork(const std::string &networkID, const std::string &deviceID,
                                     std::optional<std::string> ownerID = std::nullopt)
{
    ZarvoNetworkModel network;
    network.networkID = networkID;
    network.deviceID = deviceID;
    network.friendlyName = "Net " + networkID;
    network.networkSetupResponse.deviceID = deviceID;
    network.networkSetupResponse.networkID = networkID;
    network.networkSetupResponse.networkName = "Net " + networkID;
    network.networkSetupResponse.ownerID = std::move(ownerID);
    return network;
}

// A device certificate signed with fresh key material by the core crypto code.
inline SignedZarvoObject makeCertificate(ZarvoNetworksRole role, std::optional<std::string> deviceID = "dev-1")
{
    ZarvoCertificate certificate;
    certificate.certificateID = "cert-1";
    certificate.deviceID = std::move(deviceID);
    certificate.networkID = "net-1";
    certificate.ownerID = "owner-1";
    certificate.role = role;
    certificate.expireAt = "1900000000000";
    certificate.friendlyName = "Laptop";
    return generateAndSignZarvoObject(certificate.toJson(), generateUserCurveKeys());
}

}  // namespace zarvo::test
