/*
 * Encrypts and decrypts text with AES-CBC. The password's UTF-8 bytes serve as the key and its
 * first 16 characters as the IV, and cipher bytes travel as Base64. An X25519 shared secret is
 * also turned into a 32-character text that can serve as such a password.
 */
#include "core/crypto/text_cipher.h"

#include "core/text/encoding.h"

#include <openssl/crypto.h>

namespace zarvo {

namespace {

// The bytes of the first `count` characters (code points) of a UTF-8 text; the whole text when it
// is shorter.
std::string_view firstCharacters(std::string_view text, std::size_t count)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Continuation bytes (10xxxxxx) are skipped, so count counts characters. For "hé!" with
        // count 2, the '!' at byte 3 is the third start, and the result is the 3 bytes of "hé".
        if ((byte & 0xC0) != 0x80) {  // a character starts here
            if (characters == count)
                return text.substr(0, i);
            ++characters;
        }
    }
    return text;
}

}  // namespace

std::optional<std::string> aesEncryptText(std::string_view plainText, std::string_view password)
{
    // The IV is 16 bytes only when each of the password's first 16 characters is one byte. The key
    // is the whole password, so its UTF-8 length must be 16, 24 or 32.
    auto cipher = aesCbcEncrypt(asBytes(password), asBytes(firstCharacters(password, 16)), asBytes(plainText));
    if (!cipher)
        return std::nullopt;
    return base64EncodeBytes(*cipher);
}

std::optional<std::string> aesDecryptText(std::string_view cipherBase64, std::string_view password)
{
    auto cipher = base64DecodeBytes(cipherBase64);
    if (!cipher)
        return std::nullopt;
    // Here the key is cut to the first 32 characters, so only those characters of a longer
    // password are used.
    auto plain = aesCbcDecrypt(asBytes(firstCharacters(password, 32)), asBytes(firstCharacters(password, 16)), *cipher);
    if (!plain)
        return std::nullopt;
    std::optional<std::string> text;
    // Plain bytes that are not UTF-8 give std::nullopt; the buffer is wiped in either case.
    if (isValidUtf8(*plain))
        text.emplace(plain->begin(), plain->end());
    OPENSSL_cleanse(plain->data(), plain->size());
    return text;
}

std::string sharedKeyFromSecret(const Key32 &sharedSecret)
{
    const std::string base64 = base64EncodeBytes(sharedSecret);
    std::string key = base58EncodeString(base64);
    // The 44-character Base64 text of 32 bytes is Base58-encoded, then cut to its first 32
    // characters; padding with '0' applies only to a shorter result.
    if (key.size() < 32)
        key.append(32 - key.size(), '0');
    key.resize(32);
    return key;
}

std::optional<std::string> getSharedKeyFromCurve(std::string_view privateKeyBase64,
                                                 std::string_view peerPublicKeyBase64)
{
    auto privateKey = key32FromBase64(privateKeyBase64);
    auto peerKey = key32FromBase64(peerPublicKeyBase64);
    if (!privateKey || !peerKey)
        return std::nullopt;
    auto secret = x25519(*privateKey, *peerKey);
    OPENSSL_cleanse(privateKey->data(), privateKey->size());
    if (!secret)
        return std::nullopt;
    std::string key = sharedKeyFromSecret(*secret);
    OPENSSL_cleanse(secret->data(), secret->size());
    return key;
}

}  // namespace zarvo
