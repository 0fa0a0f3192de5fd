#pragma once
// The device's key material.
#include "core/crypto/primitives.h"
#include "core/models/security.h"

#include <optional>

namespace zarvo {

// Key material from a 32-byte secret: the secret is clamped as an X25519 scalar; the public key is
// the X25519 product of the clamped scalar and the base point, with the top bit of its last byte
// cleared; the clamped secret is also the seed of
// the Ed25519 signing key. "privateKey" = Base64 of the clamped secret, "wgPubKey" = Base64 of the
// X25519 public key, "edPubKey" = Base64 of the Ed25519 verification key.
std::optional<CurveKeyModel> curveKeysFromSecret(const Key32 &secret);

// New key material from 32 bytes of OpenSSL's CSPRNG (not stored). std::nullopt only when the random
// source or a key operation fails.
std::optional<CurveKeyModel> generateUserCurveKeys();

}  // namespace zarvo
