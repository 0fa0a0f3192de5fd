/*
 * Adapts the shared envelope code to the backend's key roles. keysFor derives the envelope keys
 * from the backend's keys and the device's two public keys, and both openEnvelope and sealEnvelope
 * give up early when that yields nothing. openEnvelope maps the envelope library's errors onto
 * OpenError, while sealEnvelope signs, can corrupt the hash or signature for fault injection, then
 * encrypts with the shared key. parseHandshakeToken decodes and validates the handshake header.
 */
#include "wire.h"

#include "core/crypto/keys.h"
#include "core/text/encoding.h"
#include "core/text/hash.h"

namespace zarvo::devbackend {

namespace {

std::optional<EnvelopeKeys> keysFor(const BackendKeys &backend, const DeviceKeys &device) {
    return backend.forDevice(device.wgPubKey, device.edPubKey);
}

}  // namespace

Opened openEnvelope(const BackendKeys &backend, const DeviceKeys &device, const Json &envelope) {
    Opened result;
    const auto keys = keysFor(backend, device);
    if (!keys) {
        result.error = OpenError::Undecryptable;
        return result;
    }
    const auto opened = decryptEncryptedObjectToMap(envelope, *keys);
    if (const auto *map = opened.map()) {
        result.error = OpenError::None;
        result.data = *map;
        return result;
    }
    // With no map the result carries an error; if that error matches none of the cases,
    // result.error keeps its default Malformed.
    switch (*opened.error()) {
    case EnvelopeError::cannotBeOpened: result.error = OpenError::Undecryptable; break;
    case EnvelopeError::hashMismatch: result.error = OpenError::HashMismatch; break;
    case EnvelopeError::badSignature: result.error = OpenError::BadSignature; break;
    }
    return result;
}

std::optional<Json> sealEnvelope(const BackendKeys &backend, const DeviceKeys &device, const Json &data, SealFlaw flaw) {
    const auto keys = keysFor(backend, device);
    if (!keys) return std::nullopt;
    SignedZarvoObject signedObject = generateAndSignZarvoObject(data, keys->signingKey);
    if (flaw == SealFlaw::HashMismatch) {
        // A hash of other data, correctly signed: only the hash check can catch it.
        signedObject.dataHash = hashText(signedObject.data + " ");
        signedObject.signature = signDataWithEd25519(signedObject.dataHash, keys->signingKey);
    } else if (flaw == SealFlaw::BadSignature) {
        // The right hash signed with a key that is not the backend's.
        const auto stranger = generateUserCurveKeys();
        // Failure to make the stranger key is reported like any other sealing failure.
        if (!stranger) return std::nullopt;
        signedObject.signature = signDataWithEd25519(signedObject.dataHash, std::optional<CurveKeyModel>(*stranger));
    }
    const auto envelope = generateAESEncryptedOnTheFly(signedObject, keys->sharedKey);
    if (!envelope) return std::nullopt;
    return envelope->toJson();
}

Json signWithBackend(const CurveKeyModel &material, const Json &data) {
    return generateAndSignZarvoObject(data, std::optional<CurveKeyModel>(material)).toJson();
}

std::optional<HandshakeToken> parseHandshakeToken(const std::string &header) {
    // The length cap is checked before Base64 decoding.
    if (header.empty() || header.size() > 4096) return std::nullopt;
    const auto decoded = base64DecodeString(header);
    if (!decoded) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // "a|||b|||c|||d" splits into four parts; a trailing "|||" adds an empty last part, which the
    // emptiness check below rejects.
    for (;;) {
        const auto pos = decoded->find("|||", start);
        if (pos == std::string::npos) {
            parts.push_back(decoded->substr(start));
            break;
        }
        parts.push_back(decoded->substr(start, pos - start));
        start = pos + 3;
    }
    if (parts.size() != 4) return std::nullopt;
    for (const auto &part : parts)
        if (part.empty()) return std::nullopt;
    // Only the two key parts are checked for content; nonce and userID need only be non-empty.
    if (!isKey32(parts[2]) || !isKey32(parts[3])) return std::nullopt;
    return HandshakeToken{parts[0], parts[1], parts[2], parts[3]};
}

std::string hashText(const std::string &text) { return zarvo::hashText(text); }

bool isKey32(const std::string &text) {
    const auto bytes = base64DecodeBytes(text);
    return bytes && bytes->size() == 32;
}

}  // namespace zarvo::devbackend
