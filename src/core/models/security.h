#pragma once
// The records of the encrypted envelope: the device's key material, the signed data carrier and
// the envelope itself. All their keys are required texts.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

// The device's key material (Base64 texts of 32-byte keys).
struct CurveKeyModel {
    std::string privateKey;  // clamped X25519 private key, also the Ed25519 seed
    std::string wgPubKey;    // X25519 public key (the WireGuard public key)
    std::string edPubKey;    // Ed25519 verification key

    static std::optional<CurveKeyModel> fromJson(const nlohmann::ordered_json &j);
    static std::optional<CurveKeyModel> fromJsonText(std::string_view text);
    nlohmann::ordered_json toJson() const;
    std::string toJsonText() const;
    bool operator==(const CurveKeyModel &) const = default;
};

// A signed data carrier: "data" is Base64 of a JSON text, "dataHash" its SHA-256 hex of the
// Base64 text, "signature" the Base64 Ed25519 signature over the hash text.
struct SignedZarvoObject {
    std::string data;
    std::string dataHash;
    std::string signature;

    static std::optional<SignedZarvoObject> fromJson(const nlohmann::ordered_json &j);
    static std::optional<SignedZarvoObject> fromJsonText(std::string_view text);
    nlohmann::ordered_json toJson() const;
    std::string toJsonText() const;
    bool operator==(const SignedZarvoObject &) const = default;
};

// The envelope: the per-message password encrypted with the shared key, and the signed object's
// JSON text encrypted with that password (both Base64).
struct EncryptedObject {
    std::string password;
    std::string payload;

    static std::optional<EncryptedObject> fromJson(const nlohmann::ordered_json &j);
    static std::optional<EncryptedObject> fromJsonText(std::string_view text);
    nlohmann::ordered_json toJson() const;
    std::string toJsonText() const;
    bool operator==(const EncryptedObject &) const = default;
};

}  // namespace zarvo
