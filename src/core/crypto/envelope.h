#pragma once
// The signed carrier and the encrypted envelope, for both ends of the wire.
//
// A device and the backend each hold an EnvelopeKeys for their conversation: their own Ed25519 signing
// key, the other side's Ed25519 verification key and the 32-character shared key (X25519 of their own
// private key and the other side's public key, which gives the same key on both sides). Sealing and
// opening are the same functions at both ends.
#include "core/crypto/primitives.h"
#include "core/models/certificate.h"
#include "core/models/security.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zarvo {

// Everything one side needs to seal for and open from the other side, prepared once.
struct EnvelopeKeys {
    Ed25519SigningKey signingKey;     // our own
    Ed25519VerifyKey peerVerifyKey;   // the other side's
    std::string sharedKey;            // 32 characters, the same on both sides
};

// The backend's public keys as a device holds them (deployment settings, Base64 of 32 bytes each).
struct BackendPublicKeys {
    std::string x25519PublicKey;
    std::string ed25519PublicKey;
};

// Device side: our key material and the backend's public keys. std::nullopt when any key is malformed.
std::optional<EnvelopeKeys> prepareDeviceKeys(const CurveKeyModel &device, const BackendPublicKeys &backend);

// Backend side: the backend's own private keys, prepared once; keys for one device derived from them.
class BackendKeys {
public:
    // x25519PrivateKey: Base64 of the 32-byte X25519 secret; ed25519Seed: Base64 of the 32-byte
    // Ed25519 seed (the "privateKey" of generateUserCurveKeys() serves as both).
    static std::optional<BackendKeys> fromBase64(std::string_view x25519PrivateKey, std::string_view ed25519Seed);
    // Keys for talking to the device with these public keys ("wgPubKey" and "edPubKey" of its key material).
    std::optional<EnvelopeKeys> forDevice(std::string_view deviceWgPubKey, std::string_view deviceEdPubKey) const;
    // Our public keys as the device's settings hold them.
    BackendPublicKeys publicKeys() const { return publicKeys_; }
    ~BackendKeys();
    BackendKeys(const BackendKeys &) = default;
    BackendKeys &operator=(const BackendKeys &) = default;

private:
    BackendKeys(const Key32 &x25519Private, Ed25519SigningKey signingKey, BackendPublicKeys publicKeys)
        : x25519Private_(x25519Private), signingKey_(std::move(signingKey)), publicKeys_(std::move(publicKeys)) {}
    Key32 x25519Private_;
    Ed25519SigningKey signingKey_;
    BackendPublicKeys publicKeys_;
};

// Signing. "data" = Base64 of the map's compact JSON text, "dataHash" = hashText("data"),
// "signature" = Base64 Ed25519 signature over the UTF-8 bytes of "dataHash".
SignedZarvoObject generateAndSignZarvoObject(const nlohmann::ordered_json &map, const Ed25519SigningKey &key);
// With stored key material; without usable key material the signature is the empty text.
SignedZarvoObject generateAndSignZarvoObject(const nlohmann::ordered_json &map, const std::optional<CurveKeyModel> &keys);
// Base64 Ed25519 signature over the UTF-8 bytes of text; the empty text when signing fails.
std::string signDataWithEd25519(std::string_view text, const Ed25519SigningKey &key);
std::string signDataWithEd25519(std::string_view text, const std::optional<CurveKeyModel> &keys);

enum class SignatureCheck {
    valid,
    hashMismatch,  // hashText("data") differs from "dataHash"
    badSignature,  // the signature is malformed (not Base64 of 64 bytes) or does not verify
};
SignatureCheck verifySignedZarvoObject(const SignedZarvoObject &object, const Ed25519VerifyKey &key);
// With the verification key as Base64; a malformed key counts as a bad signature.
SignatureCheck verifySignedZarvoObject(const SignedZarvoObject &object, std::string_view verificationKeyBase64);

// Why an envelope could not be opened.
enum class EnvelopeError {
    cannotBeOpened,  // no keys, not an envelope, a cipher failure, or no signed object / map inside
    hashMismatch,    // the signed object's hash does not match its data: dropped
    badSignature,    // the signature does not verify with the other side's key: an error of the call
};
// "cannot be opened", "hash mismatch", "bad signature".
std::string_view envelopeErrorText(EnvelopeError error);

// The result of opening an envelope: the carried JSON object, or the failure.
struct EnvelopeOpenResult {
    std::variant<nlohmann::ordered_json, EnvelopeError> value;

    bool ok() const { return std::holds_alternative<nlohmann::ordered_json>(value); }
    const nlohmann::ordered_json *map() const { return std::get_if<nlohmann::ordered_json>(&value); }
    std::optional<EnvelopeError> error() const
    {
        if (auto e = std::get_if<EnvelopeError>(&value))
            return *e;
        return std::nullopt;
    }
};

// The compact JSON text of a signed object ({"data","dataHash","signature"}), the same text as
// SignedZarvoObject::toJsonText(); Base64 and hexadecimal texts are written directly.
std::string signedZarvoObjectJsonText(const SignedZarvoObject &object);

// Reads a signed object from JSON text, with the same result as SignedZarvoObject::fromJsonText():
// the compact form written above is read directly, anything else by the general JSON reader.
std::optional<SignedZarvoObject> signedZarvoObjectFromJsonText(std::string_view text);

// Encrypts a signed object under a fresh 32-character password (letters and digits): "payload" is
// the object's JSON text encrypted with that password, "password" the password encrypted with the
// shared key. std::nullopt when the random source or either encryption fails.
std::optional<EncryptedObject> generateAESEncryptedOnTheFly(const SignedZarvoObject &signedObject,
                                                            std::string_view sharedKey);
// Signs the map with our key and encrypts it as above.
std::optional<EncryptedObject> generateAESEncryptedFromMapOnTheFly(const nlohmann::ordered_json &map,
                                                                   const EnvelopeKeys &keys);

// Builds the envelope of a map (the request body of every backend call, or the backend's answer).
std::optional<EncryptedObject> createEncryptedObjectFromMap(const nlohmann::ordered_json &map, const EnvelopeKeys &keys);
// Device side with stored key material: without key material, or with malformed keys, std::nullopt.
std::optional<EncryptedObject> createEncryptedObjectFromMap(const nlohmann::ordered_json &map,
                                                            const std::optional<CurveKeyModel> &keys,
                                                            const BackendPublicKeys &backend);
// Forwarders of createEncryptedObjectFromMap, the name every caller uses.
std::optional<EncryptedObject> encryptMapUsingTheServerKeyObject(const nlohmann::ordered_json &map,
                                                                 const EnvelopeKeys &keys);
std::optional<EncryptedObject> encryptMapUsingTheServerKeyObject(const nlohmann::ordered_json &map,
                                                                 const std::optional<CurveKeyModel> &keys,
                                                                 const BackendPublicKeys &backend);

// Opens an envelope: decrypts "password" with the shared key and "payload" with that password, reads
// the signed object, verifies it with the other side's key, and decodes "data" (Base64, UTF-8, a JSON
// object).
EnvelopeOpenResult decryptEncryptedObjectToMap(const EncryptedObject &envelope, const EnvelopeKeys &keys);
// The same from the envelope's JSON (a value that is not an envelope cannot be opened).
EnvelopeOpenResult decryptEncryptedObjectToMap(const nlohmann::ordered_json &envelope, const EnvelopeKeys &keys);
// Device side with stored key material: without key material, or with malformed keys, cannot be opened.
EnvelopeOpenResult decryptEncryptedObjectToMap(const EncryptedObject &envelope, const std::optional<CurveKeyModel> &keys,
                                               const BackendPublicKeys &backend);

// The certificate carried in a signed object's "data" (Base64 of its JSON); std::nullopt when "data"
// does not hold one. The signature is not checked here.
std::optional<ZarvoCertificate> getZarvoCertificateFromCert(const SignedZarvoObject &signedObject);

}  // namespace zarvo
