#pragma once
// Shared by the container and networks page tests: stored networks in fake stores.
#include "app/state/appstate.h"
#include "app/util/translations.h"
#include "app/storage/stores.h"
#include "app/tunnel/tunneltestsupport.h"
#include "platform/fake/fakestores.h"
#include "ui/kit/elements.h"
#include "ui/shell/notify.h"

#include <QLocale>
#include <QTest>

#include <memory>

namespace zarvo::test {

struct UiStores {
    std::shared_ptr<FakeSecureStore> secure = std::make_shared<FakeSecureStore>();
    std::shared_ptr<FakeKeyValueBox> box = std::make_shared<FakeKeyValueBox>();
    std::shared_ptr<FakeUserDefaults> defaults = std::make_shared<FakeUserDefaults>();
    UiStores()
    {
        setSecureStore(secure);
        setBoxStore(box);
        setUserDefaults(defaults);
    }
};

inline WgConfigModel sampleConfig(const std::string &address)
{
    WgConfigModel config;
    config.interface.privateKey = "cHJpdmF0ZWtleXByaXZhdGVrZXlwcml2YXRla2V5MDA=";
    config.interface.address = address;
    config.interface.listenPort = 51820;
    config.peers.push_back({"cGVlcmtleXBlZXJrZXlwZWVya2V5cGVlcmtleTAwMDA=", "198.51.100.1:51820", "10.7.0.0/24", std::nullopt});
    return config;
}

inline ZarvoNetworkModel sampleNetwork(const std::string &networkID, const std::string &deviceID,
                                       std::optional<std::string> friendlyName, bool withConfig = true)
{
    ZarvoNetworkModel network;
    network.networkID = networkID;
    network.deviceID = deviceID;
    network.friendlyName = std::move(friendlyName);
    network.networkSetupResponse.deviceID = deviceID;
    network.networkSetupResponse.networkID = networkID;
    network.networkSetupResponse.ipNetwork = "10.7.0.1";
    if (withConfig)
        network.networkSetupResponse.wgConfig = sampleConfig("10.7.0.2/32");
    return network;
}

// The start of a page test case: English texts, the test settings, no notifications posted, a
// ready navigator.
inline void startPageTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(initTranslations());
    useTestSettings();
    notificationPoster() = [](const QString &, const QVariant &) {};
    Elements::instance().setNavigatorReady(true);
}

// Stores the networks in the map (in order) and makes the first current. False when a write failed.
inline QCoro::Task<bool> storeNetworks(std::vector<ZarvoNetworkModel> networks)
{
    for (const auto &network : networks) {
        const bool saved = co_await saveNetworkForNetworkID(*network.networkID, network);
        if (!saved)
            co_return false;
    }
    const bool current = co_await saveCurrentNetwork(networks.front());
    co_return current;
}

}  // namespace zarvo::test
