#pragma once
// Byte-level primitives on OpenSSL 3 libcrypto (EVP): X25519, Ed25519 and AES-CBC.
// These are the only implementations; the envelope of both the device and the backend is built on them.
#include "core/text/encoding.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <openssl/types.h>

namespace zarvo {

using Key32 = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

struct EvpPkeyDeleter {
    void operator()(EVP_PKEY *key) const;
};
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyDeleter>;

// Reads exactly 32 bytes; any other length gives std::nullopt.
std::optional<Key32> key32FromBytes(std::span<const std::uint8_t> bytes);
// Decodes standard Base64 of exactly 32 bytes.
std::optional<Key32> key32FromBase64(std::string_view base64);

// Clamps an X25519 scalar in place: low three bits of byte 0 cleared, bit 7 of byte 31 cleared,
// bit 6 of byte 31 set.
void clampX25519Scalar(Key32 &scalar);

// X25519(scalar, u) (RFC 7748; the scalar is clamped and the top bit of u ignored, as the RFC says).
// Fails when the result is all zero (u of small order).
std::optional<Key32> x25519(const Key32 &scalar, const Key32 &point);
// X25519(scalar, 9): the public key of a secret.
std::optional<Key32> x25519PublicKey(const Key32 &scalar);

// An Ed25519 signing key held as an OpenSSL key object, prepared once and reused for many
// signatures. Copies share the same object (reference counted).
class Ed25519SigningKey {
public:
    static std::optional<Ed25519SigningKey> fromSeed(const Key32 &seed);
    std::optional<Ed25519Signature> sign(std::span<const std::uint8_t> message) const;
    Key32 publicKey() const { return publicKey_; }
    EVP_PKEY *get() const { return key_.get(); }

    Ed25519SigningKey(const Ed25519SigningKey &other);
    Ed25519SigningKey &operator=(const Ed25519SigningKey &other);
    Ed25519SigningKey(Ed25519SigningKey &&) noexcept = default;
    Ed25519SigningKey &operator=(Ed25519SigningKey &&) noexcept = default;
    ~Ed25519SigningKey() = default;

private:
    Ed25519SigningKey(EvpPkeyPtr key, const Key32 &publicKey) : key_(std::move(key)), publicKey_(publicKey) {}
    EvpPkeyPtr key_;
    Key32 publicKey_{};
};

// An Ed25519 verification key held as an OpenSSL key object. Copies share the same object.
class Ed25519VerifyKey {
public:
    static std::optional<Ed25519VerifyKey> fromBytes(const Key32 &publicKey);
    // False for a signature that is not 64 bytes or does not verify.
    bool verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature) const;
    EVP_PKEY *get() const { return key_.get(); }

    Ed25519VerifyKey(const Ed25519VerifyKey &other);
    Ed25519VerifyKey &operator=(const Ed25519VerifyKey &other);
    Ed25519VerifyKey(Ed25519VerifyKey &&) noexcept = default;
    Ed25519VerifyKey &operator=(Ed25519VerifyKey &&) noexcept = default;
    ~Ed25519VerifyKey() = default;

private:
    explicit Ed25519VerifyKey(EvpPkeyPtr key) : key_(std::move(key)) {}
    EvpPkeyPtr key_;
};

// One-shot forms (RFC 8032 Ed25519, pure, no context).
std::optional<Key32> ed25519PublicKeyFromSeed(const Key32 &seed);
std::optional<Ed25519Signature> ed25519Sign(const Key32 &seed, std::span<const std::uint8_t> message);
bool ed25519Verify(const Key32 &publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature);

// AES-CBC with PKCS#7 padding; the key length (16, 24 or 32 bytes) selects AES-128/192/256, the IV
// must be 16 bytes. Any failure (key or IV length, bad padding, ciphertext not a whole number of
// blocks) gives std::nullopt.
std::optional<Bytes> aesCbcEncrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                   std::span<const std::uint8_t> plaintext);
std::optional<Bytes> aesCbcDecrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                   std::span<const std::uint8_t> ciphertext);

}  // namespace zarvo
