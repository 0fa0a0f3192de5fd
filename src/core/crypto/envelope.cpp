/*
 * Builds and opens the signed, doubly encrypted envelopes exchanged between a device and the
 * backend. Sealing signs Base64 of the map's JSON through its hash, writes the signed object as
 * JSON, and encrypts it under a fresh password that is itself encrypted with the shared key.
 * Opening walks the same path backwards: password, payload, signed object, hash and signature
 * check, then Base64 and JSON decoding. Base64 key texts become EnvelopeKeys either per call on a
 * device (prepareDeviceKeys) or from keys prepared once on the backend (BackendKeys::forDevice).
 * Raw secret bytes are cleansed after use.
 */
#include "core/crypto/envelope.h"

#include "core/crypto/text_cipher.h"
#include "core/models/json_fields.h"
#include "core/text/encoding.h"
#include "core/text/hash.h"
#include "core/text/random_codes.h"

#include <openssl/crypto.h>

#include <array>

namespace zarvo {

using Json = nlohmann::ordered_json;

namespace {

// Gives std::nullopt when key32FromBase64 rejects the text. The decoded seed is cleared once the
// key is built.
std::optional<Ed25519SigningKey> signingKeyFromBase64(std::string_view seedBase64)
{
    auto seed = key32FromBase64(seedBase64);
    if (!seed)
        return std::nullopt;
    auto key = Ed25519SigningKey::fromSeed(*seed);
    OPENSSL_cleanse(seed->data(), seed->size());
    return key;
}

std::optional<Ed25519VerifyKey> verifyKeyFromBase64(std::string_view publicBase64)
{
    auto bytes = key32FromBase64(publicBase64);
    if (!bytes)
        return std::nullopt;
    return Ed25519VerifyKey::fromBytes(*bytes);
}

EnvelopeOpenResult failure(EnvelopeError error) { return EnvelopeOpenResult{error}; }

}  // namespace

// The device's single privateKey text serves as the Ed25519 seed and, through
// getSharedKeyFromCurve, as the X25519 private key. All three keys must be usable or nothing is
// returned.
std::optional<EnvelopeKeys> prepareDeviceKeys(const CurveKeyModel &device, const BackendPublicKeys &backend)
{
    auto signingKey = signingKeyFromBase64(device.privateKey);
    auto verifyKey = verifyKeyFromBase64(backend.ed25519PublicKey);
    auto sharedKey = getSharedKeyFromCurve(device.privateKey, backend.x25519PublicKey);
    if (!signingKey || !verifyKey || !sharedKey)
        return std::nullopt;
    return EnvelopeKeys{std::move(*signingKey), std::move(*verifyKey), std::move(*sharedKey)};
}

std::optional<BackendKeys> BackendKeys::fromBase64(std::string_view x25519PrivateKey, std::string_view ed25519Seed)
{
    auto x25519Private = key32FromBase64(x25519PrivateKey);
    auto signingKey = signingKeyFromBase64(ed25519Seed);
    if (!x25519Private || !signingKey)
        return std::nullopt;
    // The public keys are derived only after both private inputs decode, so one malformed text
    // rejects the whole set.
    auto x25519Public = x25519PublicKey(*x25519Private);
    if (!x25519Public)
        return std::nullopt;
    BackendPublicKeys publicKeys{base64EncodeBytes(*x25519Public), base64EncodeBytes(signingKey->publicKey())};
    BackendKeys keys(*x25519Private, std::move(*signingKey), std::move(publicKeys));
    // The local copy is cleansed after the constructor copied it into x25519Private_, which the
    // destructor clears in turn.
    OPENSSL_cleanse(x25519Private->data(), x25519Private->size());
    return keys;
}

// Copies made by the defaulted copy operations each clear their own x25519Private_.
BackendKeys::~BackendKeys() { OPENSSL_cleanse(x25519Private_.data(), x25519Private_.size()); }

std::optional<EnvelopeKeys> BackendKeys::forDevice(std::string_view deviceWgPubKey, std::string_view deviceEdPubKey) const
{
    auto devicePublic = key32FromBase64(deviceWgPubKey);
    auto verifyKey = verifyKeyFromBase64(deviceEdPubKey);
    if (!devicePublic || !verifyKey)
        return std::nullopt;
    // X25519 of the backend's private key and the device's public key equals the device's result
    // from its private key and the backend's public key, so both sides derive the same sharedKey.
    auto secret = x25519(x25519Private_, *devicePublic);
    if (!secret)
        return std::nullopt;
    // signingKey_ is copied into the result, so the EnvelopeKeys stays usable on its own. The raw
    // secret is cleansed once the shared key is derived.
    EnvelopeKeys keys{signingKey_, std::move(*verifyKey), sharedKeyFromSecret(*secret)};
    OPENSSL_cleanse(secret->data(), secret->size());
    return keys;
}

// A failed signing yields the empty text, which verifySignedZarvoObject rejects as badSignature.
std::string signDataWithEd25519(std::string_view text, const Ed25519SigningKey &key)
{
    auto signature = key.sign(asBytes(text));
    return signature ? base64EncodeBytes(*signature) : std::string();
}

std::string signDataWithEd25519(std::string_view text, const std::optional<CurveKeyModel> &keys)
{
    if (!keys)
        return {};
    auto key = signingKeyFromBase64(keys->privateKey);
    return key ? signDataWithEd25519(text, *key) : std::string();
}

namespace {

template <typename Signer>
SignedZarvoObject signMap(const Json &map, const Signer &sign)
{
    SignedZarvoObject object;
    // The signature covers dataHash, not data. A verifier must therefore also check that
    // hashText(data) equals dataHash.
    object.data = base64EncodeString(jsonf::dump(map));
    object.dataHash = hashText(object.data);
    object.signature = sign(object.dataHash);
    return object;
}

}  // namespace

SignedZarvoObject generateAndSignZarvoObject(const Json &map, const Ed25519SigningKey &key)
{
    return signMap(map, [&](std::string_view hash) { return signDataWithEd25519(hash, key); });
}

SignedZarvoObject generateAndSignZarvoObject(const Json &map, const std::optional<CurveKeyModel> &keys)
{
    // The seed is decoded once, before signing, rather than inside the signer.
    std::optional<Ed25519SigningKey> key;
    if (keys)
        key = signingKeyFromBase64(keys->privateKey);
    return signMap(map, [&](std::string_view hash) { return key ? signDataWithEd25519(hash, *key) : std::string(); });
}

SignatureCheck verifySignedZarvoObject(const SignedZarvoObject &object, const Ed25519VerifyKey &key)
{
    // The hash is checked first, so tampered data reports hashMismatch even when the signature is
    // also wrong.
    if (hashText(object.data) != object.dataHash)
        return SignatureCheck::hashMismatch;
    auto signature = base64DecodeBytes(object.signature);
    // An Ed25519 signature is 64 bytes, so any other length is rejected before verify is called.
    if (!signature || signature->size() != 64 || !key.verify(asBytes(object.dataHash), *signature))
        return SignatureCheck::badSignature;
    return SignatureCheck::valid;
}

SignatureCheck verifySignedZarvoObject(const SignedZarvoObject &object, std::string_view verificationKeyBase64)
{
    // Checking the hash before decoding the key keeps the other overload's order: a mismatched
    // hash wins over a malformed key.
    if (hashText(object.data) != object.dataHash)
        return SignatureCheck::hashMismatch;
    auto key = verifyKeyFromBase64(verificationKeyBase64);
    if (!key)
        return SignatureCheck::badSignature;
    return verifySignedZarvoObject(object, *key);
}

namespace {

// Characters that a JSON writer copies as they are and that Base64 and hexadecimal texts consist of.
constexpr std::array<bool, 256> makePlainTable()
{
    std::array<bool, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c)
        table[c] = true;
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] = true;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = true;
    // A quote, backslash, space or control character stays false, so such a text would need
    // escaping.
    table['+'] = table['/'] = table['='] = true;
    return table;
}

constexpr std::array<bool, 256> kPlainJsonChar = makePlainTable();

bool isPlainJsonText(std::string_view text)
{
    bool plain = true;
    // An empty text counts as plain.
    for (char c : text)
        plain &= kPlainJsonChar[static_cast<unsigned char>(c)];
    return plain;
}

}  // namespace

std::string signedZarvoObjectJsonText(const SignedZarvoObject &object)
{
    // Any field that needs escaping goes to the general writer. Otherwise the text is built
    // directly: data "abc", dataHash "12" and signature "" give
    // {"data":"abc","dataHash":"12","signature":""}.
    if (!isPlainJsonText(object.data) || !isPlainJsonText(object.dataHash) || !isPlainJsonText(object.signature))
        return object.toJsonText();
    constexpr std::string_view kData = "{\"data\":\"";
    constexpr std::string_view kHash = "\",\"dataHash\":\"";
    constexpr std::string_view kSignature = "\",\"signature\":\"";
    constexpr std::string_view kEnd = "\"}";
    std::string out;
    out.reserve(kData.size() + object.data.size() + kHash.size() + object.dataHash.size() + kSignature.size()
                + object.signature.size() + kEnd.size());
    out.append(kData).append(object.data).append(kHash).append(object.dataHash);
    out.append(kSignature).append(object.signature).append(kEnd);
    return out;
}

std::optional<SignedZarvoObject> signedZarvoObjectFromJsonText(std::string_view text)
{
    // The compact form: three plain texts, which hold no quote or backslash, in the writer's order.
    SignedZarvoObject object;
    std::string_view rest = text;
    // take checks the prefix, copies the plain text up to the next quote into field, and consumes
    // that quote, so the next prefix starts at the comma.
    auto take = [&rest](std::string_view prefix, std::string &field) {
        if (rest.substr(0, prefix.size()) != prefix)
            return false;
        rest.remove_prefix(prefix.size());
        const std::size_t end = rest.find('"');
        // A missing closing quote, or a non-plain character such as a backslash before it, stops
        // the fast path.
        if (end == std::string_view::npos || !isPlainJsonText(rest.substr(0, end)))
            return false;
        field.assign(rest.substr(0, end));
        rest.remove_prefix(end + 1);
        return true;
    };
    // The fields must come in this order, with no whitespace and nothing after the brace. A text
    // such as {"data": "abc",...} fails here and is read by fromJsonText instead.
    if (take("{\"data\":\"", object.data) && take(",\"dataHash\":\"", object.dataHash)
        && take(",\"signature\":\"", object.signature) && rest == "}")
        return object;
    return SignedZarvoObject::fromJsonText(text);
}

std::string_view envelopeErrorText(EnvelopeError error)
{
    switch (error) {
    case EnvelopeError::cannotBeOpened: return "cannot be opened";
    case EnvelopeError::hashMismatch: return "hash mismatch";
    case EnvelopeError::badSignature: return "bad signature";
    }
    return "cannot be opened";
}

std::optional<EncryptedObject> generateAESEncryptedOnTheFly(const SignedZarvoObject &signedObject,
                                                            std::string_view sharedKey)
{
    // A password of any length other than 32 is treated as a failure of the random source.
    std::string password = generateRandomCode(32, kLettersAndDigits);
    if (password.size() != 32)
        return std::nullopt;
    auto payload = aesEncryptText(signedZarvoObjectJsonText(signedObject), password);
    auto encryptedPassword = aesEncryptText(password, sharedKey);
    // The password is cleansed before the results are checked, so it is cleared on the failure
    // paths too.
    OPENSSL_cleanse(password.data(), password.size());
    if (!payload || !encryptedPassword)
        return std::nullopt;
    return EncryptedObject{std::move(*encryptedPassword), std::move(*payload)};
}

std::optional<EncryptedObject> generateAESEncryptedFromMapOnTheFly(const Json &map, const EnvelopeKeys &keys)
{
    return generateAESEncryptedOnTheFly(generateAndSignZarvoObject(map, keys.signingKey), keys.sharedKey);
}

std::optional<EncryptedObject> createEncryptedObjectFromMap(const Json &map, const EnvelopeKeys &keys)
{
    return generateAESEncryptedFromMapOnTheFly(map, keys);
}

// Keys are derived from the stored Base64 texts on every call, whereas the EnvelopeKeys overload
// reuses keys prepared earlier.
std::optional<EncryptedObject> createEncryptedObjectFromMap(const Json &map, const std::optional<CurveKeyModel> &keys,
                                                            const BackendPublicKeys &backend)
{
    if (!keys)
        return std::nullopt;
    auto prepared = prepareDeviceKeys(*keys, backend);
    if (!prepared)
        return std::nullopt;
    return createEncryptedObjectFromMap(map, *prepared);
}

std::optional<EncryptedObject> encryptMapUsingTheServerKeyObject(const Json &map, const EnvelopeKeys &keys)
{
    return createEncryptedObjectFromMap(map, keys);
}

std::optional<EncryptedObject> encryptMapUsingTheServerKeyObject(const Json &map,
                                                                 const std::optional<CurveKeyModel> &keys,
                                                                 const BackendPublicKeys &backend)
{
    return createEncryptedObjectFromMap(map, keys, backend);
}

EnvelopeOpenResult decryptEncryptedObjectToMap(const EncryptedObject &envelope, const EnvelopeKeys &keys)
{
    // Every cipher or parse failure before verification collapses to cannotBeOpened.
    auto password = aesDecryptText(envelope.password, keys.sharedKey);
    if (!password)
        return failure(EnvelopeError::cannotBeOpened);
    auto plain = aesDecryptText(envelope.payload, *password);
    // The password is cleansed right after its only use, before the payload result is checked.
    OPENSSL_cleanse(password->data(), password->size());
    if (!plain)
        return failure(EnvelopeError::cannotBeOpened);
    auto signedObject = signedZarvoObjectFromJsonText(*plain);
    if (!signedObject)
        return failure(EnvelopeError::cannotBeOpened);

    // data is decoded only after verification, so a map that fails either check is never returned.
    switch (verifySignedZarvoObject(*signedObject, keys.peerVerifyKey)) {
    case SignatureCheck::valid: break;
    case SignatureCheck::hashMismatch: return failure(EnvelopeError::hashMismatch);
    case SignatureCheck::badSignature: return failure(EnvelopeError::badSignature);
    }

    auto dataText = base64DecodeString(signedObject->data);
    if (!dataText)
        return failure(EnvelopeError::cannotBeOpened);
    auto map = jsonf::parse(*dataText);
    // A valid JSON value that is not an object, such as an array or a number, counts as
    // cannotBeOpened.
    if (!map || !map->is_object())
        return failure(EnvelopeError::cannotBeOpened);
    return EnvelopeOpenResult{std::move(*map)};
}

EnvelopeOpenResult decryptEncryptedObjectToMap(const Json &envelope, const EnvelopeKeys &keys)
{
    // A JSON value that EncryptedObject::fromJson does not accept fails without any decryption.
    auto object = EncryptedObject::fromJson(envelope);
    if (!object)
        return failure(EnvelopeError::cannotBeOpened);
    return decryptEncryptedObjectToMap(*object, keys);
}

EnvelopeOpenResult decryptEncryptedObjectToMap(const EncryptedObject &envelope, const std::optional<CurveKeyModel> &keys,
                                               const BackendPublicKeys &backend)
{
    if (!keys)
        return failure(EnvelopeError::cannotBeOpened);
    auto prepared = prepareDeviceKeys(*keys, backend);
    if (!prepared)
        return failure(EnvelopeError::cannotBeOpened);
    return decryptEncryptedObjectToMap(envelope, *prepared);
}

std::optional<ZarvoCertificate> getZarvoCertificateFromCert(const SignedZarvoObject &signedObject)
{
    // A Base64 or JSON failure gives std::nullopt before ZarvoCertificate::fromJson is reached.
    auto text = base64DecodeString(signedObject.data);
    if (!text)
        return std::nullopt;
    auto json = jsonf::parse(*text);
    if (!json)
        return std::nullopt;
    return ZarvoCertificate::fromJson(*json);
}

}  // namespace zarvo
