/*
 * Creates, reads and caches the user's curve key material in the secure store.
 * AppState::cachedCurveKeys is the shared cache that every reader checks first, and
 * generateAndSaveUserKeys is built on readUserCurveKeys and generateAndSaveCurveKeys.
 */
#include "app/keys/keys.h"

#include "app/state/appstate.h"
#include "app/state/storedtext.h"
#include "app/storage/stores.h"
#include "core/crypto/keys.h"

namespace zarvo {

QCoro::Task<std::optional<CurveKeyModel>> generateAndSaveCurveKeys()
{
    auto keys = generateUserCurveKeys();
    if (!keys)
        co_return std::nullopt;
    const bool saved = co_await saveToSecureStore(storekeys::userCurveKeys, storedtext::encode(keys->toJsonText()));
    if (saved)
        AppState::cachedCurveKeys = keys;
    // The keys are returned even when saving failed; only the cache reflects whether the save
    // succeeded.
    co_return keys;
}

QCoro::Task<CurveKeysRead> readUserCurveKeys()
{
    if (AppState::cachedCurveKeys)
        co_return CurveKeysRead{AppState::cachedCurveKeys, false};
    const StoreRead stored = co_await getFromSecureStore(storekeys::userCurveKeys);
    if (!stored.isFound())
        co_return CurveKeysRead{std::nullopt, stored.isFailed()};
    const auto text = storedtext::decode(stored.value());
    // Stored text that cannot be decoded gives no keys, with storeFailed left false.
    if (!text)
        co_return CurveKeysRead{};
    auto keys = CurveKeyModel::fromJsonText(*text);
    if (keys)
        AppState::cachedCurveKeys = keys;
    co_return CurveKeysRead{std::move(keys), false};
}

QCoro::Task<std::optional<CurveKeyModel>> getUserCurveKeys()
{
    CurveKeysRead read = co_await readUserCurveKeys();
    co_return std::move(read.keys);
}

QCoro::Task<bool> generateAndSaveUserKeys()
{
    const CurveKeysRead keys = co_await readUserCurveKeys();
    if (keys.storeFailed)
        co_return false;
    if (!keys.keys)
        co_await generateAndSaveCurveKeys();
    // The device password is made (and stored) now if it is missing. Awaited: a task dropped here
    // would be resumed by the secure store after it had been destroyed.
    co_await getDeviceAESPassword();
    // Success is judged by the cache, so keys that were generated but not saved give false.
    co_return AppState::cachedCurveKeys.has_value();
}

}  // namespace zarvo
