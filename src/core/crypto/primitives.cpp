/*
 * Wraps OpenSSL EVP calls for X25519, Ed25519 and AES-CBC over fixed-size byte arrays. Raw 32-byte
 * keys are loaded into EVP_PKEY objects owned by EvpPkeyPtr. Per-call contexts are owned by local
 * unique_ptr types, so every early return frees them. The Ed25519 key classes load one EVP_PKEY
 * and share it between copies by raising its reference count, while the one-shot functions build a
 * fresh key object on each call. Failures come back as std::nullopt or false.
 */
#include "core/crypto/primitives.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <limits>

namespace zarvo {

namespace {

// Deleters let the EVP contexts live in unique_ptr, so each early return in the functions below
// frees them.
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// Little-endian u = 9, the Curve25519 base point; the initializer sets byte 0 and zeroes the other
// 31.
constexpr Key32 kX25519BasePoint = {9};

// Adds a reference to an existing key and wraps it, so each owner calls EVP_PKEY_free once and the
// object lives until the last owner goes. A null key, as in a moved-from holder, gives an empty
// pointer.
EvpPkeyPtr shareKey(EVP_PKEY *key)
{
    if (key == nullptr || EVP_PKEY_up_ref(key) != 1)
        return nullptr;
    return EvpPkeyPtr(key);
}

// Loads 32 raw bytes as a key of the given EVP type; an empty pointer when OpenSSL rejects them.
EvpPkeyPtr rawPrivateKey(int type, const Key32 &bytes)
{
    return EvpPkeyPtr(EVP_PKEY_new_raw_private_key(type, nullptr, bytes.data(), bytes.size()));
}

EvpPkeyPtr rawPublicKey(int type, const Key32 &bytes)
{
    return EvpPkeyPtr(EVP_PKEY_new_raw_public_key(type, nullptr, bytes.data(), bytes.size()));
}

// length is in-out: it carries the buffer size in and the written size out, and any result other
// than 32 is refused.
std::optional<Key32> rawPublicBytes(EVP_PKEY *key)
{
    Key32 out{};
    std::size_t length = out.size();
    if (EVP_PKEY_get_raw_public_key(key, out.data(), &length) != 1 || length != out.size())
        return std::nullopt;
    return out;
}

const EVP_CIPHER *aesCbcForKeyLength(std::size_t length)
{
    switch (length) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: return nullptr;
    }
}

// Shared body of aesCbcEncrypt and aesCbcDecrypt. OpenSSL's default PKCS#7 padding stays on, so
// encryption adds 1 to 16 bytes and decryption checks and strips them.
std::optional<Bytes> aesCbc(bool encrypt, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                            std::span<const std::uint8_t> input)
{
    const EVP_CIPHER *cipher = aesCbcForKeyLength(key.size());
    if (cipher == nullptr || iv.size() != 16)
        return std::nullopt;
    // Lengths are passed to OpenSSL as int; leave room for one block of padding.
    if (input.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) - 32)
        return std::nullopt;
    // Ciphertext must be at least one whole 16-byte block; for example, 20 bytes is refused here
    // before OpenSSL is called.
    if (!encrypt && (input.empty() || input.size() % 16 != 0))
        return std::nullopt;
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // One spare block covers the padding. A 20-byte plaintext becomes 32 bytes and a 32-byte
    // plaintext becomes 48, both within input size plus 16.
    Bytes out(input.size() + 16);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, input.data(), static_cast<int>(input.size())) != 1)
        return std::nullopt;
    int finalWritten = 0;
    // Decryption fails here on bad padding. out may already hold plaintext from the update step,
    // so it is wiped before it is dropped.
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + written, &finalWritten) != 1) {
        OPENSSL_cleanse(out.data(), out.size());
        return std::nullopt;
    }
    // Trims the spare room to the total OpenSSL reported across both steps.
    out.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(finalWritten));
    return out;
}

}  // namespace

// Defined out of line so that the header needs only OpenSSL's type declarations.
void EvpPkeyDeleter::operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }

std::optional<Key32> key32FromBytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() != 32)
        return std::nullopt;
    Key32 out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

std::optional<Key32> key32FromBase64(std::string_view base64)
{
    auto bytes = base64DecodeBytes(base64);
    if (!bytes)
        return std::nullopt;
    auto key = key32FromBytes(*bytes);
    // The decoded buffer is wiped whatever its length, since it may hold private key bytes.
    OPENSSL_cleanse(bytes->data(), bytes->size());
    return key;
}

// Example: a byte 0 of 0xFF becomes 0xF8; a byte 31 of 0x00 becomes 0x40, and one of 0xFF becomes
// 0x7F.
void clampX25519Scalar(Key32 &scalar)
{
    scalar[0] &= 0xF8;
    scalar[31] &= 0x7F;
    scalar[31] |= 0x40;
}

std::optional<Key32> x25519(const Key32 &scalar, const Key32 &point)
{
    EvpPkeyPtr priv = rawPrivateKey(EVP_PKEY_X25519, scalar);
    EvpPkeyPtr peer = rawPublicKey(EVP_PKEY_X25519, point);
    if (!priv || !peer)
        return std::nullopt;
    // The derive context holds our private key, and the peer's public key is attached as the other
    // side.
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, priv.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 0) != 1)
        return std::nullopt;
    Key32 out{};
    std::size_t length = out.size();
    // OpenSSL refuses an all-zero result (a small-order u).
    if (EVP_PKEY_derive(ctx.get(), out.data(), &length) != 1 || length != out.size())
        return std::nullopt;
    return out;
}

// With the base point as u, the shared result is the public key of the scalar.
std::optional<Key32> x25519PublicKey(const Key32 &scalar) { return x25519(scalar, kX25519BasePoint); }

// OpenSSL derives the public key from the seed here. It is read out once and cached, so
// publicKey() needs no further OpenSSL call.
std::optional<Ed25519SigningKey> Ed25519SigningKey::fromSeed(const Key32 &seed)
{
    EvpPkeyPtr key = rawPrivateKey(EVP_PKEY_ED25519, seed);
    if (!key)
        return std::nullopt;
    auto publicKey = rawPublicBytes(key.get());
    if (!publicKey)
        return std::nullopt;
    return Ed25519SigningKey(std::move(key), *publicKey);
}

Ed25519SigningKey::Ed25519SigningKey(const Ed25519SigningKey &other)
    : key_(shareKey(other.key_.get())), publicKey_(other.publicKey_)
{
}

// Reassigning key_ releases the old reference through the deleter; the self check makes
// self-assignment a no-op.
Ed25519SigningKey &Ed25519SigningKey::operator=(const Ed25519SigningKey &other)
{
    if (this != &other) {
        key_ = shareKey(other.key_.get());
        publicKey_ = other.publicKey_;
    }
    return *this;
}

// A moved-from key has a null key_ and gives std::nullopt. Ed25519 is signed in one shot: init
// gets a null digest, and the whole message goes to a single EVP_DigestSign call.
std::optional<Ed25519Signature> Ed25519SigningKey::sign(std::span<const std::uint8_t> message) const
{
    if (!key_)
        return std::nullopt;
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1)
        return std::nullopt;
    Ed25519Signature signature{};
    std::size_t length = signature.size();
    if (EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) != 1
        || length != signature.size())
        return std::nullopt;
    return signature;
}

std::optional<Ed25519VerifyKey> Ed25519VerifyKey::fromBytes(const Key32 &publicKey)
{
    EvpPkeyPtr key = rawPublicKey(EVP_PKEY_ED25519, publicKey);
    if (!key)
        return std::nullopt;
    return Ed25519VerifyKey(std::move(key));
}

Ed25519VerifyKey::Ed25519VerifyKey(const Ed25519VerifyKey &other) : key_(shareKey(other.key_.get())) {}

Ed25519VerifyKey &Ed25519VerifyKey::operator=(const Ed25519VerifyKey &other)
{
    if (this != &other)
        key_ = shareKey(other.key_.get());
    return *this;
}

// The length check rejects signatures that are not 64 bytes before any OpenSSL call. Only a return
// of 1 counts as valid, so both errors and mismatches give false.
bool Ed25519VerifyKey::verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature) const
{
    if (!key_ || signature.size() != 64)
        return false;
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

// These one-shot forms load a new key object on every call. For many signatures with one seed,
// keeping an Ed25519SigningKey avoids that.
std::optional<Key32> ed25519PublicKeyFromSeed(const Key32 &seed)
{
    auto key = Ed25519SigningKey::fromSeed(seed);
    if (!key)
        return std::nullopt;
    return key->publicKey();
}

std::optional<Ed25519Signature> ed25519Sign(const Key32 &seed, std::span<const std::uint8_t> message)
{
    auto key = Ed25519SigningKey::fromSeed(seed);
    if (!key)
        return std::nullopt;
    return key->sign(message);
}

// A public key that OpenSSL cannot load gives false, the same as a bad signature.
bool ed25519Verify(const Key32 &publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature)
{
    auto key = Ed25519VerifyKey::fromBytes(publicKey);
    return key && key->verify(message, signature);
}

std::optional<Bytes> aesCbcEncrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                   std::span<const std::uint8_t> plaintext)
{
    return aesCbc(true, key, iv, plaintext);
}

std::optional<Bytes> aesCbcDecrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                   std::span<const std::uint8_t> ciphertext)
{
    return aesCbc(false, key, iv, ciphertext);
}

}  // namespace zarvo
