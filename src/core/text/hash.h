#pragma once
// SHA-256 over bytes and the lowercase hexadecimal text hash.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zarvo {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of the bytes (OpenSSL EVP). OpenSSL's one-shot digest does not fail for SHA-256 on
// well-formed input; should it ever, the digest is all zero bytes and hashText gives the empty text.
Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// Lowercase hexadecimal of the bytes.
std::string toHexLower(std::span<const std::uint8_t> bytes);

// SHA-256 of the UTF-8 bytes of the text as 64 lowercase hexadecimal characters
// (the empty text when the digest could not be computed).
std::string hashText(std::string_view text);

}  // namespace zarvo
