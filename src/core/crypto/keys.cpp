/*
 * Turns 32 secret bytes into a CurveKeyModel. The bytes are clamped once, that value yields both
 * the X25519 and the Ed25519 public key, and all three keys are Base64-encoded;
 * generateUserCurveKeys draws the bytes from RAND_bytes.
 */
#include "core/crypto/keys.h"

#include "core/text/encoding.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace zarvo {

std::optional<CurveKeyModel> curveKeysFromSecret(const Key32 &secret)
{
    Key32 clamped = secret;
    clampX25519Scalar(clamped);
    auto wgPublic = x25519PublicKey(clamped);
    auto edPublic = ed25519PublicKeyFromSeed(clamped);
    std::optional<CurveKeyModel> model;
    if (wgPublic && edPublic) {
        (*wgPublic)[31] &= 0x7F;
        model = CurveKeyModel{base64EncodeBytes(clamped), base64EncodeBytes(*wgPublic), base64EncodeBytes(*edPublic)};
    }
    // Runs on success and failure alike, so the clamped copy does not outlive the call; only the
    // Base64 text in the model remains.
    OPENSSL_cleanse(clamped.data(), clamped.size());
    return model;
}

std::optional<CurveKeyModel> generateUserCurveKeys()
{
    Key32 secret{};
    if (RAND_bytes(secret.data(), static_cast<int>(secret.size())) != 1)
        return std::nullopt;
    auto model = curveKeysFromSecret(secret);
    OPENSSL_cleanse(secret.data(), secret.size());
    return model;
}

}  // namespace zarvo
