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
    co_return keys;
}

QCoro::Task<std::optional<CurveKeyModel>> getUserCurveKeys()
{
    if (AppState::cachedCurveKeys)
        co_return std::optional<CurveKeyModel>(AppState::cachedCurveKeys);
    const auto stored = co_await getFromSecureStore(storekeys::userCurveKeys);
    if (!stored)
        co_return std::nullopt;
    const auto text = storedtext::decode(*stored);
    if (!text)
        co_return std::nullopt;
    auto keys = CurveKeyModel::fromJsonText(*text);
    if (keys)
        AppState::cachedCurveKeys = keys;
    co_return keys;
}

QCoro::Task<bool> generateAndSaveUserKeys()
{
    const auto keys = co_await getUserCurveKeys();
    if (!keys)
        co_await generateAndSaveCurveKeys();
    // The device password is made (and stored) now if it is missing. Awaited: a task dropped here
    // would be resumed by the secure store after it had been destroyed.
    co_await getDeviceAESPassword();
    co_return AppState::cachedCurveKeys.has_value();
}

}  // namespace zarvo
