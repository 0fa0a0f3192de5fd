/*
 * Computes SHA-256 through OpenSSL's one-shot EVP_Digest and renders digests as lowercase hex, two
 * characters per byte.
 */
#include "core/text/hash.h"

#include "core/text/encoding.h"

#include <openssl/evp.h>

namespace zarvo {

namespace {

bool computeSha256(std::span<const std::uint8_t> bytes, Sha256Digest &digest)
{
    unsigned int length = 0;
    // EVP_Digest reports success with 1; the length check also makes sure the whole fixed-size
    // digest was written.
    return EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) == 1
        && length == digest.size();
}

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> bytes)
{
    Sha256Digest digest{};
    // On failure sha256 returns an all-zero digest, while hashText below returns the empty text
    // instead.
    if (!computeSha256(bytes, digest))
        digest.fill(0);
    return digest;
}

std::string toHexLower(std::span<const std::uint8_t> bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

std::string hashText(std::string_view text)
{
    Sha256Digest digest{};
    if (!computeSha256(asBytes(text), digest))
        return {};
    return toHexLower(digest);
}

}  // namespace zarvo
