// Fuzzes the envelope opener at both ends. The first input byte picks how deep the rest reaches:
//   0: the rest is the envelope's JSON text, as it arrives on the wire;
//   1: the rest is the decrypted payload text (wrapped in a valid envelope by the harness);
//   2: the rest is the "data" text of a correctly hashed and signed object (wrapped likewise);
//   3: the rest is split into the raw "password" and "payload" texts.
// Every path must end in a map or a clear failure, without crashes or leaks.
#include "core/crypto/envelope.h"
#include "core/crypto/keys.h"
#include "core/crypto/text_cipher.h"
#include "core/models/json_fields.h"
#include "core/text/hash.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace zarvo;

namespace {

struct Parties {
    EnvelopeKeys device;
    EnvelopeKeys backendForDevice;
};

Key32 fixedSecret(std::uint8_t fill)
{
    Key32 secret{};
    for (std::size_t i = 0; i < secret.size(); ++i)
        secret[i] = static_cast<std::uint8_t>(fill + i * 7);
    return secret;
}

const Parties &parties()
{
    static const Parties p = [] {
        auto device = curveKeysFromSecret(fixedSecret(1));
        auto backendModel = curveKeysFromSecret(fixedSecret(2));
        if (!device || !backendModel)
            std::abort();
        auto backend = BackendKeys::fromBase64(backendModel->privateKey, backendModel->privateKey);
        if (!backend)
            std::abort();
        auto deviceKeys = prepareDeviceKeys(*device, backend->publicKeys());
        auto backendKeys = backend->forDevice(device->wgPubKey, device->edPubKey);
        if (!deviceKeys || !backendKeys)
            std::abort();
        return Parties{*deviceKeys, *backendKeys};
    }();
    return p;
}

void check(const EnvelopeOpenResult &result)
{
    // Exactly one of map and error.
    if (result.ok() == result.error().has_value())
        std::abort();
    if (result.ok() && !result.map()->is_object())
        std::abort();
}

void openBothWays(const EncryptedObject &envelope)
{
    const Parties &p = parties();
    check(decryptEncryptedObjectToMap(envelope, p.device));
    check(decryptEncryptedObjectToMap(envelope, p.backendForDevice));
}

EncryptedObject wrap(const std::string &payloadPlain, const std::string &sharedKey)
{
    const std::string password = "FuzzPerMessagePassword0123456789";
    return EncryptedObject{aesEncryptText(password, sharedKey).value_or(""),
                           aesEncryptText(payloadPlain, password).value_or("")};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const Parties &p = parties();
    switch (data[0] % 4) {
    case 0: {
        if (auto json = jsonf::parse(rest)) {
            check(decryptEncryptedObjectToMap(*json, p.device));
            check(decryptEncryptedObjectToMap(*json, p.backendForDevice));
        }
        if (auto envelope = EncryptedObject::fromJsonText(rest))
            openBothWays(*envelope);
        break;
    }
    case 1:
        openBothWays(wrap(rest, p.device.sharedKey));
        break;
    case 2: {
        // Signed by each side for the other, so the opener gets as far as decoding "data".
        for (const EnvelopeKeys *sender : {&p.device, &p.backendForDevice}) {
            SignedZarvoObject object{rest, hashText(rest), signDataWithEd25519(hashText(rest), sender->signingKey)};
            const EnvelopeKeys &receiver = sender == &p.device ? p.backendForDevice : p.device;
            check(decryptEncryptedObjectToMap(wrap(object.toJsonText(), sender->sharedKey), receiver));
            (void)getZarvoCertificateFromCert(object);
        }
        break;
    }
    default: {
        const std::size_t cut = rest.find('\n');
        EncryptedObject envelope{rest.substr(0, cut), cut == std::string::npos ? std::string() : rest.substr(cut + 1)};
        openBothWays(envelope);
        (void)aesDecryptText(rest, p.device.sharedKey);
        break;
    }
    }
    return 0;
}
