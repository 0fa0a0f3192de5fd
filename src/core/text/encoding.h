#pragma once
// Base58 and Base64 text encoders and a strict UTF-8 check.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

using Bytes = std::vector<std::uint8_t>;

// View of a text's bytes (the UTF-8 bytes of a std::string).
inline std::span<const std::uint8_t> asBytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::span<const std::uint8_t> bytes);

// Base58 with the alphabet "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz": the bytes read
// as one big-endian number, most significant digit first; every leading zero byte adds a leading "1".
// No bytes give the empty text.
std::string base58EncodeBytes(std::span<const std::uint8_t> bytes);
// Base58 of the UTF-8 bytes of the text.
std::string base58EncodeString(std::string_view text);

// Standard Base64 (alphabet A-Z a-z 0-9 + /) with "=" padding.
std::string base64EncodeBytes(std::span<const std::uint8_t> bytes);
// Base64 of the UTF-8 bytes of the text.
std::string base64EncodeString(std::string_view text);

// Decodes standard padded Base64. Anything else (wrong length, a character outside the alphabet,
// misplaced "=", whitespace) gives std::nullopt. The empty text decodes to no bytes.
std::optional<Bytes> base64DecodeBytes(std::string_view base64);
// Decodes standard padded Base64 and reads the bytes as UTF-8; bytes that are not UTF-8 give std::nullopt.
std::optional<std::string> base64DecodeString(std::string_view base64);

}  // namespace zarvo
