#pragma once
// The device's key material and AES password, as the session keeps them: generated once per
// installation, stored in the secure store under "userCurveKeys" (Base64 of the JSON of the
// CurveKeyModel) and cached in AppState::cachedCurveKeys.
#include "core/models/security.h"

#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvo {

// New key material, stored under "userCurveKeys"; cached only when the store reported success.
// nullopt only when generation itself failed.
QCoro::Task<std::optional<CurveKeyModel>> generateAndSaveCurveKeys();

// The key material as read: the keys, or none; `storeFailed` when the store could not be read
// (the keys may well exist: nothing may be generated in their place).
struct CurveKeysRead {
    std::optional<CurveKeyModel> keys;
    bool storeFailed = false;
};

// The cached key material, else the stored one (then cached). Stored data that cannot be decoded
// gives no keys and stays as it is.
QCoro::Task<CurveKeysRead> readUserCurveKeys();
// readUserCurveKeys() for readers that only use keys: nullopt when none or unreadable.
QCoro::Task<std::optional<CurveKeyModel>> getUserCurveKeys();

// Generates and stores key material only when the store says there is none, then makes sure the
// device AES password exists. True when usable key material exists afterwards; false, with
// nothing generated, when the store could not be read (SecureStoreStatus says why).
QCoro::Task<bool> generateAndSaveUserKeys();

}  // namespace zarvo
