#pragma once
// The device's key material.
#include "core/crypto/primitives.h"
#include "core/models/security.h"

#include <optional>

namespace zarvo {

// Derives a device's keys from 32 random bytes. The bytes are clamped for X25519; that clamped
// value is both the WireGuard private key and the Ed25519 signing key's 32-byte private input.
// The X25519 public key comes out with bit 255 cleared. Fields: "privateKey" holds the clamped
// value, "wgPubKey" the X25519 public key, "edPubKey" the Ed25519 public key, each in Base64.
std::optional<CurveKeyModel> curveKeysFromSecret(const Key32 &secret);

// New key material from 32 bytes of OpenSSL's CSPRNG (not stored). std::nullopt only when the random
// source or a key operation fails.
std::optional<CurveKeyModel> generateUserCurveKeys();

}  // namespace zarvo
