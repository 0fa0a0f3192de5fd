// Removing local data.
#include "app/state/appstate.h"
#include "app/storage/stores.h"

namespace zarvo {

namespace {
void stopAllTunnels()
{
    // Does nothing when no hook is installed.
    if (AppState::stopAllTunnelsHook)
        AppState::stopAllTunnelsHook();
}
}  // namespace

// Stops the tunnels first, then deletes every session key and every per-network item. The first
// failed deletion returns false and leaves the remaining items and all in-memory state untouched.
// The fields are reset only after every deletion succeeded.
QCoro::Task<bool> cleanStorage()
{
    stopAllTunnels();
    const QString sessionKeys[] = {
        storekeys::networkData,       storekeys::userCurveKeys,  storekeys::aesUserPassword,
        storekeys::aesCertsForDevicePasswordKey, storekeys::userNetworkMapKey, storekeys::allChatsKey2,
        storekeys::deviceNamesKey,    storekeys::handShakeMadeKey,
    };
    for (const QString &key : sessionKeys) {
        const bool deleted = co_await deleteFromSecureStore(key);
        if (!deleted)
            co_return false;
    }
    // The map may change while a deletion waits; walk a copy of its IDs.
    const std::vector<std::string> networkIDs = AppState::userNetworkMap.keys();
    for (const std::string &networkID : networkIDs) {
        const bool deleted = co_await deleteFromSecureStore(storekeys::networkItemKey(networkID));
        if (!deleted)
            co_return false;
    }
    AppState::resetAllFields();
    co_return true;
}

// Unlike cleanStorage, this leaves the in-memory state fields as they are.
QCoro::Task<bool> cleanAllStorageIncludingEmails()
{
    stopAllTunnels();
    co_return co_await deleteAllFromSecureStore();
}

}  // namespace zarvo
