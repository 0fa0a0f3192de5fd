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

// The cached key material, else the stored one (then cached), else nullopt. Stored data that cannot
// be decoded gives nullopt and stays as it is.
QCoro::Task<std::optional<CurveKeyModel>> getUserCurveKeys();

// Generates and stores key material only when there is none, then makes sure the device AES
// password exists (started, not awaited). True when usable key material exists afterwards.
QCoro::Task<bool> generateAndSaveUserKeys();

}  // namespace zarvo
