#pragma once
// The backend's side of the wire: opening and sealing envelopes with the device keys bound to a
// user, signing certificates, and reading the handshake token. The envelope itself is the
// shared implementation in core/crypto; this file only adapts it to the server's key roles.
#include "core/crypto/envelope.h"
#include "core/models/security.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zarvo::devbackend {

using Json = nlohmann::ordered_json;

struct DeviceKeys {
    std::string wgPubKey;  // the device's X25519 (WireGuard) public key, Base64
    std::string edPubKey;  // the device's Ed25519 verification key, Base64
};

enum class OpenError { None, Undecryptable, HashMismatch, BadSignature, Malformed };

struct Opened {
    OpenError error = OpenError::Malformed;
    Json data;  // the carried object when error is None
};

// Opens an envelope that a device sealed for the backend and verifies the device's signature.
Opened openEnvelope(const BackendKeys &backend, const DeviceKeys &device, const Json &envelope);

// Deliberate flaws used by fault injection.
enum class SealFlaw { None, HashMismatch, BadSignature };

// Seals an answer for a device: signed with the backend's Ed25519 key, encrypted with the
// shared key of the backend's X25519 key and the device's. Nullopt when that fails.
std::optional<Json> sealEnvelope(const BackendKeys &backend, const DeviceKeys &device, const Json &data,
                                 SealFlaw flaw = SealFlaw::None);

// A signed object ({"data", "dataHash", "signature"}) of data, signed with the backend key.
Json signWithBackend(const CurveKeyModel &material, const Json &data);

struct HandshakeToken {
    std::string nonce;
    std::string userID;
    std::string wgPubKey;
    std::string edPubKey;
};

// Base64 of nonce|||userID|||wgPubKey|||edPubKey: exactly four non-empty parts, the two keys
// being Base64 of 32 bytes. Nullopt for anything else.
std::optional<HandshakeToken> parseHandshakeToken(const std::string &header);

// SHA-256 of the UTF-8 text as lowercase hex (the join-code hash).
std::string hashText(const std::string &text);

// True when text is Base64 of exactly 32 bytes.
bool isKey32(const std::string &text);

}  // namespace zarvo::devbackend
