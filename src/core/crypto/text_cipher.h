#pragma once
// The text cipher of the envelope and of the profile file: AES-CBC/PKCS#7 keyed by a password text.
#include "core/crypto/primitives.h"

#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

// Encrypts the UTF-8 bytes of plainText. Key: the UTF-8 bytes of the whole password (16, 24 or 32
// bytes; every password of this system is 32 ASCII characters, giving AES-256). IV: the UTF-8 bytes
// of the password's first 16 characters. Returns the Base64 of the cipher bytes, or std::nullopt
// for any failure (for example a password of 10 characters).
std::optional<std::string> aesEncryptText(std::string_view plainText, std::string_view password);

// Decrypts Base64 cipher text with the first 32 characters of the password as the key and the first
// 16 as the IV; the plain bytes must be UTF-8. Any failure (bad key length, bad Base64, bad padding,
// plain bytes that are not UTF-8) gives std::nullopt.
std::optional<std::string> aesDecryptText(std::string_view cipherBase64, std::string_view password);

// The 32-character shared key made from an X25519 shared secret: Base64 of the secret, Base58 of
// that text's bytes, padded on the right with "0" to 32 characters and cut to the first 32.
std::string sharedKeyFromSecret(const Key32 &sharedSecret);

// X25519 of our private key and the peer's public key (both Base64 of 32 bytes), turned into the
// 32-character shared key above. The same key comes out on both sides. Malformed keys or a
// small-order public key give std::nullopt.
std::optional<std::string> getSharedKeyFromCurve(std::string_view privateKeyBase64,
                                                 std::string_view peerPublicKeyBase64);

}  // namespace zarvo
