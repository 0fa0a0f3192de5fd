// The signed carrier and the envelope at both ends: device -> backend -> device, and every way an
// envelope can be refused.
#include "core/crypto/envelope.h"
#include "core/crypto/keys.h"
#include "core/crypto/text_cipher.h"
#include "core/models/json_fields.h"
#include "core/text/encoding.h"
#include "core/text/hash.h"

#include <QtTest>

using namespace zarvo;
using Json = nlohmann::ordered_json;

// Registering EnvelopeError as a metatype lets tampering_data put the enum straight into a data
// column; SignatureCheck is not registered, so verification_data carries its expected values as
// int instead.
Q_DECLARE_METATYPE(EnvelopeError)

namespace {

// Builds a request with a nested object, a list, a 64-bit number and non-ASCII text, so that round
// trips show whether key order, UTF-8 and large integers survive sealing.
Json sampleRequest()
{
    Json map = Json::object();
    map["networkID"] = "net-1";
    map["device"] = {{"deviceID", "AbC123"}, {"name", "Grüße"}, {"isVPN", false}};
    map["groups"] = Json::array({"g1", "g2"});
    map["time"] = 1700000000000LL;
    return map;
}

// Decodes the Base64 text, XORs the lowest bit of one byte and re-encodes it. The index wraps
// modulo the decoded length, so index 40 on a 20-byte value hits byte 0. Text that does not
// decode, or decodes to nothing, comes back unchanged.
std::string flipByteOfBase64(const std::string &base64, std::size_t index)
{
    auto bytes = base64DecodeBytes(base64);
    if (!bytes || bytes->empty())
        return base64;
    (*bytes)[index % bytes->size()] ^= 0x01;
    return base64EncodeBytes(*bytes);
}

}  // namespace

// Checks envelopes in both directions with one device key set and one backend key set, both made
// once in initTestCase and shared by every test slot.
class EnvelopeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTripDeviceBackendDevice();
    void wireForm();
    void storedKeyMaterialForms();
    void signing();
    void verification_data();
    void verification();
    void tampering_data();
    void tampering();
    void signedObjectJsonText();
    void signedObjectReader_data();
    void signedObjectReader();
    void envelopeJsonReader();
    void onTheFlyRefusesBadSharedKey();
    void certificateFromCert();

private:
    // Seals a hand-made signed object as `sender` would, for the receiver of `sender`'s keys.
    EncryptedObject sealRaw(const std::string &signedJsonText, const EnvelopeKeys &sender) const;
    // Undoes both AES layers and parses the signed object without checking its signature. Any
    // failing step gives a default object, whose empty signature marks the failure.
    SignedZarvoObject openToSignedObject(const EncryptedObject &envelope, const EnvelopeKeys &keys) const;

    // The stored key sets as generated, in Base64. The tests read their private and public keys
    // directly to build wrong or half-built key material.
    CurveKeyModel deviceModel_;
    CurveKeyModel backendModel_;
    std::optional<BackendKeys> backend_;
    // Signs with the device key, verifies with the backend's public Ed25519 key and encrypts with
    // the shared key of the two X25519 pairs.
    std::optional<EnvelopeKeys> device_;             // device's view
    // Signs with the backend key and verifies against the device's public Ed25519 key. Its shared
    // key equals the device's, which is what lets each side open the other's envelopes.
    std::optional<EnvelopeKeys> backendForDevice_;   // backend's view of the device
};

// Runs once before every slot, so any failure here leaves the std::optional members empty and
// stops the later slots from dereferencing them.
void EnvelopeTest::initTestCase()
{
    auto device = generateUserCurveKeys();
    auto backend = generateUserCurveKeys();
    QVERIFY(device && backend);
    deviceModel_ = *device;
    backendModel_ = *backend;
    // The same stored bytes are passed for both arguments because one 32-byte private key serves
    // as both the X25519 scalar and the Ed25519 seed, as generatedKeysAreClamped checks.
    backend_ = BackendKeys::fromBase64(backendModel_.privateKey, backendModel_.privateKey);
    QVERIFY(backend_.has_value());
    QCOMPARE(QString::fromStdString(backend_->publicKeys().x25519PublicKey), QString::fromStdString(backendModel_.wgPubKey));
    QCOMPARE(QString::fromStdString(backend_->publicKeys().ed25519PublicKey), QString::fromStdString(backendModel_.edPubKey));
    // The device derives its side from its own key model plus the backend's published public keys.
    // The backend derives the mirror image from the device's two public keys.
    device_ = prepareDeviceKeys(deviceModel_, backend_->publicKeys());
    backendForDevice_ = backend_->forDevice(deviceModel_.wgPubKey, deviceModel_.edPubKey);
    QVERIFY(device_ && backendForDevice_);
    // The shared key is a 32-character text, which makes it a valid AES-256 password for the text
    // cipher.
    QCOMPARE(int(device_->sharedKey.size()), 32);
    // Both sides must reach the same shared key, and it must match the standalone derivation;
    // otherwise no envelope could be opened on the far side.
    QCOMPARE(QString::fromStdString(device_->sharedKey), QString::fromStdString(backendForDevice_->sharedKey));
    QCOMPARE(QString::fromStdString(device_->sharedKey),
             QString::fromStdString(getSharedKeyFromCurve(deviceModel_.privateKey, backendModel_.wgPubKey).value_or("")));
}

// The fixed password has 32 characters, so the inner layer is AES-256. A failed encryption becomes
// an empty field, which the receiver then refuses to open.
EncryptedObject EnvelopeTest::sealRaw(const std::string &signedJsonText, const EnvelopeKeys &sender) const
{
    const std::string password = "PerMessagePassword0123456789abcd";
    // The per-message password is sealed under the shared key, and the payload is sealed under
    // that password, in the same two layers that the real builder produces.
    return EncryptedObject{aesEncryptText(password, sender.sharedKey).value_or(""),
                           aesEncryptText(signedJsonText, password).value_or("")};
}

SignedZarvoObject EnvelopeTest::openToSignedObject(const EncryptedObject &envelope, const EnvelopeKeys &keys) const
{
    // Each step runs only if the one before it succeeded; a missing password or plain text carries
    // std::nullopt down to the final value_or.
    auto password = aesDecryptText(envelope.password, keys.sharedKey);
    auto plain = password ? aesDecryptText(envelope.payload, *password) : std::nullopt;
    auto object = plain ? SignedZarvoObject::fromJsonText(*plain) : std::nullopt;
    return object.value_or(SignedZarvoObject{});
}

// Covers a full exchange: the device seals a request, the backend opens it, and the backend's
// answer, which embeds the request, goes back and is opened by the device.
void EnvelopeTest::roundTripDeviceBackendDevice()
{
    const Json request = sampleRequest();
    // Uses the device's prepared keys: the request is signed with the device key and sealed under
    // the shared key.
    auto sealed = encryptMapUsingTheServerKeyObject(request, *device_);
    QVERIFY(sealed.has_value());

    auto atBackend = decryptEncryptedObjectToMap(*sealed, *backendForDevice_);
    QVERIFY(atBackend.ok());
    // Comparing dumps of ordered JSON checks key order as well as values.
    QCOMPARE(atBackend.map()->dump(), request.dump());  // same keys in the same order

    Json answer = {{"status", "success"}, {"echo", *atBackend.map()}};
    // The backend seals its answer with its own signing key, so only a receiver that verifies
    // against the backend's public key accepts it.
    auto reply = createEncryptedObjectFromMap(answer, *backendForDevice_);
    QVERIFY(reply.has_value());
    // Passes the JSON form of the envelope, which exercises the overload that first reads the
    // password and payload fields from a JSON value.
    auto atDevice = decryptEncryptedObjectToMap(reply->toJson(), *device_);
    QVERIFY(atDevice.ok());
    QCOMPARE(atDevice.map()->dump(), answer.dump());

    // The backend cannot read its own answer back as if it came from the device (wrong verifier).
    QCOMPARE(decryptEncryptedObjectToMap(*reply, *backendForDevice_).error(), std::optional(EnvelopeError::badSignature));

    // Every envelope uses a fresh per-message password.
    auto again = encryptMapUsingTheServerKeyObject(request, *device_);
    QVERIFY(again.has_value());
    // Both fields differ only because the per-message password is random; the request and the keys
    // are the same as for the first envelope.
    QVERIFY(again->password != sealed->password);
    QVERIFY(again->payload != sealed->payload);
}

// Pins the byte layout that the other side must parse: field order, password alphabet and length,
// the payload structure and the signed text.
void EnvelopeTest::wireForm()
{
    const Json request = sampleRequest();
    auto sealed = createEncryptedObjectFromMap(request, *device_);
    QVERIFY(sealed.has_value());
    // The 13-character prefix shows that "password" is the first key of the serialised envelope
    // and that its value is a string.
    QCOMPARE(QString::fromStdString(jsonf::dump(sealed->toJson())).left(13), QStringLiteral("{\"password\":\""));

    // "password": a 32-character letters-and-digits code under the shared key.
    auto password = aesDecryptText(sealed->password, device_->sharedKey);
    QVERIFY(password.has_value());
    // Only letters and digits, and exactly 32 of them, so the password is itself a valid AES-256
    // text key.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{32}$")).match(QString::fromStdString(*password)).hasMatch());

    // "payload": the signed object's JSON text under that password, keys in the order data, dataHash, signature.
    auto plain = aesDecryptText(sealed->payload, *password);
    QVERIFY(plain.has_value());
    // The payload decrypts to JSON text, which is parsed as an ordered object so that the first
    // key can be checked.
    auto json = jsonf::parse(*plain);
    QVERIFY(json && json->is_object() && json->size() == 3);
    // Together with the size check, this shows that data comes first among the three keys.
    QCOMPARE(QString::fromStdString(json->begin().key()), QStringLiteral("data"));
    auto object = SignedZarvoObject::fromJson(*json);
    QVERIFY(object.has_value());
    // data is the Base64 of the compact JSON dump of the request, not of the parsed object.
    QCOMPARE(QString::fromStdString(object->data), QString::fromStdString(base64EncodeString(jsonf::dump(request))));
    // dataHash is computed over the Base64 text in data, not over the raw JSON.
    QCOMPARE(QString::fromStdString(object->dataHash), QString::fromStdString(hashText(object->data)));
    auto signature = base64DecodeBytes(object->signature);
    // A raw Ed25519 signature is always 64 bytes.
    QVERIFY(signature && signature->size() == 64);
    auto deviceEd = key32FromBase64(deviceModel_.edPubKey);
    QVERIFY(deviceEd.has_value());
    // The signature covers the bytes of the dataHash text, so a receiver can check it without
    // decoding data.
    QVERIFY(ed25519Verify(*deviceEd, asBytes(object->dataHash), *signature));
}

// Covers the overloads that take a stored key model plus the backend settings and derive the
// envelope keys on each call, rather than taking prepared EnvelopeKeys.
void EnvelopeTest::storedKeyMaterialForms()
{
    const Json request = sampleRequest();
    const BackendPublicKeys settings = backend_->publicKeys();
    // Derives the device's keys from the model and settings on the fly; the result must open at
    // the backend just like one sealed with prepared keys.
    auto sealed = createEncryptedObjectFromMap(request, std::optional(deviceModel_), settings);
    QVERIFY(sealed.has_value());
    QVERIFY(decryptEncryptedObjectToMap(*sealed, *backendForDevice_).ok());

    auto reply = createEncryptedObjectFromMap(request, *backendForDevice_);
    QVERIFY(reply.has_value());
    auto opened = decryptEncryptedObjectToMap(*reply, std::optional(deviceModel_), settings);
    QVERIFY(opened.ok());

    // Without key material nothing is built or opened.
    QVERIFY(!encryptMapUsingTheServerKeyObject(request, std::nullopt, settings).has_value());
    // Opening with no key model fails as cannotBeOpened rather than as a signature error.
    QCOMPARE(decryptEncryptedObjectToMap(*reply, std::nullopt, settings).error(),
             std::optional(EnvelopeError::cannotBeOpened));
    // Malformed key material or settings neither.
    CurveKeyModel broken = deviceModel_;
    // A private key that is not Base64 fails when the keys are derived, so no envelope is produced
    // at all.
    broken.privateKey = "not base64";
    QVERIFY(!createEncryptedObjectFromMap(request, std::optional(broken), settings).has_value());
    BackendPublicKeys badSettings = settings;
    // A backend verification key that is not 32 bytes makes key preparation fail, even though the
    // device key is good.
    badSettings.ed25519PublicKey = "short";
    QVERIFY(!createEncryptedObjectFromMap(request, std::optional(deviceModel_), badSettings).has_value());
    // A first argument that is not a valid key refuses the whole BackendKeys, even when the second
    // argument is good.
    QVERIFY(!BackendKeys::fromBase64("bad", backendModel_.privateKey).has_value());
    // forDevice needs both device public keys to be well-formed; one bad key refuses the pair.
    QVERIFY(!backend_->forDevice(deviceModel_.wgPubKey, "bad").has_value());
}

// Signing from the stored model and signing with the prepared Ed25519 key must give identical
// objects.
void EnvelopeTest::signing()
{
    const Json map = sampleRequest();
    const SignedZarvoObject withKeys = generateAndSignZarvoObject(map, std::optional(deviceModel_));
    const SignedZarvoObject prepared = generateAndSignZarvoObject(map, device_->signingKey);
    // Ed25519 is deterministic: both forms give the same object.
    QCOMPARE(withKeys, prepared);
    // The signature is the Ed25519 signature of the dataHash text, signed with the model's key.
    QCOMPARE(QString::fromStdString(withKeys.signature),
             QString::fromStdString(signDataWithEd25519(withKeys.dataHash, std::optional(deviceModel_))));
    QCOMPARE(verifySignedZarvoObject(withKeys, deviceModel_.edPubKey), SignatureCheck::valid);

    // Without key material the signature is the empty text; the rest is filled in.
    const SignedZarvoObject unsigned_ = generateAndSignZarvoObject(map, std::nullopt);
    // A missing key still yields an object; only the signature stays empty, which every verifier
    // then refuses.
    QCOMPARE(QString::fromStdString(unsigned_.signature), QString());
    QCOMPARE(unsigned_.data, withKeys.data);
    QCOMPARE(unsigned_.dataHash, withKeys.dataHash);
    // The same holds for the low-level signer: no key gives the empty text, whatever the input.
    QCOMPARE(QString::fromStdString(signDataWithEd25519("x", std::nullopt)), QString());
}

// Each change code selects one branch of the switch in verification. Code 0 leaves the object as
// signed.
void EnvelopeTest::verification_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("expected");
    QTest::newRow("untouched") << 0 << int(SignatureCheck::valid);
    QTest::newRow("data changed") << 1 << int(SignatureCheck::hashMismatch);
    QTest::newRow("hash changed") << 2 << int(SignatureCheck::hashMismatch);
    QTest::newRow("signature empty") << 3 << int(SignatureCheck::badSignature);
    QTest::newRow("signature not base64") << 4 << int(SignatureCheck::badSignature);
    QTest::newRow("signature of 63 bytes") << 5 << int(SignatureCheck::badSignature);
    QTest::newRow("signature byte flipped") << 6 << int(SignatureCheck::badSignature);
    QTest::newRow("verification key malformed") << 7 << int(SignatureCheck::badSignature);
    QTest::newRow("other verification key") << 8 << int(SignatureCheck::badSignature);
}

// Starts every row from a freshly signed, valid object, applies one change and checks which
// verdict the verifier gives.
void EnvelopeTest::verification()
{
    QFETCH(int, change);
    QFETCH(int, expected);
    SignedZarvoObject object = generateAndSignZarvoObject(sampleRequest(), device_->signingKey);
    std::string key = deviceModel_.edPubKey;
    // Changing data or dataHash breaks the hash check first and is reported as hashMismatch; every
    // other change leaves the hash intact and fails at the signature.
    switch (change) {
    case 1: object.data = base64EncodeString("{\"other\":1}"); break;
    // Swaps the first hex character between 'a' and 'b', so it always changes whatever the
    // character was.
    case 2: object.dataHash[0] = object.dataHash[0] == 'a' ? 'b' : 'a'; break;
    case 3: object.signature.clear(); break;
    case 4: object.signature = "***"; break;
    // Well-formed Base64, but it decodes to 63 bytes, one short of an Ed25519 signature.
    case 5: object.signature = base64EncodeBytes(std::vector<std::uint8_t>(63, 1)); break;
    // Flips one bit in byte 5 of the 64-byte signature.
    case 6: object.signature = flipByteOfBase64(object.signature, 5); break;
    // Decodes to fewer than 32 bytes, so no verification key can be formed from it.
    case 7: key = "AAAA"; break;
    // A well-formed key, but not the signer's.
    case 8: key = backendModel_.edPubKey; break;
    default: break;
    }
    QCOMPARE(int(verifySignedZarvoObject(object, key)), expected);
}

// Builds every tampering row once for each direction, so the backend and the device must refuse
// the same damage with the same error.
void EnvelopeTest::tampering_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("backendOpens");  // else the device opens an answer of the backend
    QTest::addColumn<EnvelopeError>("expected");
    for (bool backendOpens : {true, false}) {
        const QString side = backendOpens ? QStringLiteral("backend opens: ") : QStringLiteral("device opens: ");
        // Captures side and backendOpens by reference, so each row takes the direction of the
        // current loop pass.
        auto row = [&](const char *kind, EnvelopeError error) {
            QTest::newRow(qPrintable(side + QLatin1String(kind))) << QString::fromLatin1(kind) << backendOpens << error;
        };
        row("payload byte flipped", EnvelopeError::cannotBeOpened);
        row("password byte flipped", EnvelopeError::cannotBeOpened);
        row("payload not base64", EnvelopeError::cannotBeOpened);
        row("password not base64", EnvelopeError::cannotBeOpened);
        // Only the password is replaced, with the password of a second envelope from the same
        // sender, so this payload is decrypted with the wrong per-message password.
        row("payload and password of another envelope mixed", EnvelopeError::cannotBeOpened);
        row("swapped signature", EnvelopeError::badSignature);
        row("empty signature", EnvelopeError::badSignature);
        // Replaces data after signing, so the stored hash no longer fits the data even though the
        // signature over that hash is still valid.
        row("hash mismatch", EnvelopeError::hashMismatch);
        // A missing field is a reading failure, not a signature failure, so it is reported as
        // cannotBeOpened.
        row("json without signature", EnvelopeError::cannotBeOpened);
        row("payload not json", EnvelopeError::cannotBeOpened);
        row("data not a json object", EnvelopeError::cannotBeOpened);
        // Encrypted correctly but signed by a key the receiver does not check against, so only the
        // signature step can catch it.
        row("signed by a stranger over the right channel", EnvelopeError::badSignature);
        // Properly signed but encrypted under a shared key the receiver does not hold, so it fails
        // at decryption.
        row("sealed for another party", EnvelopeError::cannotBeOpened);
    }
}

// Seals a good envelope in the row's direction, damages it as the row says, and checks that the
// receiver refuses it with the expected error and no map.
void EnvelopeTest::tampering()
{
    QFETCH(QString, kind);
    QFETCH(bool, backendOpens);
    QFETCH(EnvelopeError, expected);

    // When the device opens, the roles swap: the backend's keys seal and the device's keys open.
    const EnvelopeKeys &sender = backendOpens ? *device_ : *backendForDevice_;
    const EnvelopeKeys &receiver = backendOpens ? *backendForDevice_ : *device_;
    const Json map = sampleRequest();
    auto sealedOpt = createEncryptedObjectFromMap(map, sender);
    QVERIFY(sealedOpt.has_value());
    EncryptedObject envelope = *sealedOpt;
    // The sender holds the same shared key as the receiver, so it can decrypt its own envelope to
    // get the signed object that the rows below alter.
    const SignedZarvoObject good = openToSignedObject(envelope, sender);
    // An empty signature here would mean the envelope could not be opened at all, which would make
    // the rows below meaningless.
    QVERIFY(!good.signature.empty());

    // A key pair that is neither side's.
    auto strangerModel = generateUserCurveKeys();
    QVERIFY(strangerModel.has_value());
    // Reuses the stranger's stored private key as an Ed25519 seed, just as the real key models do.
    auto strangerSigner = Ed25519SigningKey::fromSeed(*key32FromBase64(strangerModel->privateKey));
    QVERIFY(strangerSigner.has_value());

    if (kind == "payload byte flipped") {
        // Flips one bit of ciphertext byte 40, which wraps modulo the length if the payload is
        // shorter.
        envelope.payload = flipByteOfBase64(envelope.payload, 40);
    } else if (kind == "password byte flipped") {
        envelope.password = flipByteOfBase64(envelope.password, 3);
    } else if (kind == "payload not base64") {
        envelope.payload = "payload?!";
    } else if (kind == "password not base64") {
        envelope.password = "not base64 at all";
    } else if (kind == "payload and password of another envelope mixed") {
        auto other = createEncryptedObjectFromMap(map, sender);
        QVERIFY(other.has_value());
        envelope.password = other->password;
    } else if (kind == "swapped signature") {
        SignedZarvoObject swapped = good;
        // Takes a valid signature made by the right key, but over a different object, so it does
        // not match this dataHash.
        swapped.signature = generateAndSignZarvoObject(Json{{"other", true}}, sender.signingKey).signature;
        envelope = sealRaw(swapped.toJsonText(), sender);
    } else if (kind == "empty signature") {
        SignedZarvoObject unsigned_ = good;
        unsigned_.signature.clear();
        envelope = sealRaw(unsigned_.toJsonText(), sender);
    } else if (kind == "hash mismatch") {
        SignedZarvoObject mismatch = good;
        // Only data changes; dataHash and signature stay those of the original request.
        mismatch.data = base64EncodeString("{\"injected\":true}");
        envelope = sealRaw(mismatch.toJsonText(), sender);
    } else if (kind == "json without signature") {
        // Serialised with only data and dataHash, then sealed in proper envelope layers.
        envelope = sealRaw(Json{{"data", good.data}, {"dataHash", good.dataHash}}.dump(), sender);
    } else if (kind == "payload not json") {
        envelope = sealRaw("this is not json", sender);
    } else if (kind == "data not a json object") {
        // Correctly hashed and signed, but the carried value is a list.
        SignedZarvoObject list;
        // The list is hashed and signed correctly, so it gets through both checks and is refused
        // only because an object is required.
        list.data = base64EncodeString("[1,2,3]");
        list.dataHash = hashText(list.data);
        // Signs with the sender's real key, so the signature is valid for this hash.
        list.signature = signDataWithEd25519(list.dataHash, sender.signingKey);
        envelope = sealRaw(list.toJsonText(), sender);
    } else if (kind == "signed by a stranger over the right channel") {
        // Encrypted with the right shared key (for the backend: its real X25519 key) but signed with
        // a key other than the one the receiver checks against.
        EnvelopeKeys impostor{*strangerSigner, sender.peerVerifyKey, sender.sharedKey};
        // Keeps the sender's verify key and shared key but signs with the stranger's key; the
        // fields are in the order signing key, peer verify key, shared key.
        auto forged = createEncryptedObjectFromMap(map, impostor);
        QVERIFY(forged.has_value());
        envelope = *forged;
    } else if (kind == "sealed for another party") {
        // Sealed by the right signer but with the shared key of another X25519 key pair.
        auto otherShared = getSharedKeyFromCurve(strangerModel->privateKey, backendModel_.wgPubKey);
        QVERIFY(otherShared.has_value());
        // The right signer with a shared key derived from the stranger's X25519 key and the
        // backend's public key, which differs from the one the receiver holds.
        EnvelopeKeys misdirected{sender.signingKey, sender.peerVerifyKey, *otherShared};
        auto sealed = createEncryptedObjectFromMap(map, misdirected);
        QVERIFY(sealed.has_value());
        envelope = *sealed;
    } else {
        // Keeps each row name in tampering_data matching a branch here; a name without a branch
        // fails the row.
        QFAIL("unknown row");
    }

    // The same receiver keys are used for every row, so the expected error depends only on the
    // kind of damage.
    const EnvelopeOpenResult result = decryptEncryptedObjectToMap(envelope, receiver);
    QVERIFY(!result.ok());
    // A refused envelope must carry no map at all, not an empty one.
    QCOMPARE(result.map(), nullptr);
    QCOMPARE(result.error(), std::optional(expected));
}

// The dedicated writer must produce exactly the text of toJsonText, and that text must read back
// to an equal object.
void EnvelopeTest::signedObjectJsonText()
{
    const SignedZarvoObject usual = generateAndSignZarvoObject(sampleRequest(), device_->signingKey);
    // The fields hold a quote, a backslash, a newline, non-ASCII text and a control character, all
    // of which must be escaped in JSON and restored on reading.
    const SignedZarvoObject odd{"quote \" and \\ and\nnewline", "Grüße", "\x01"};
    // All three fields are empty, which covers the object produced when no key is given.
    const SignedZarvoObject empty{};
    for (const SignedZarvoObject &object : {usual, odd, empty}) {
        const std::string text = signedZarvoObjectJsonText(object);
        QCOMPARE(QString::fromStdString(text), QString::fromStdString(object.toJsonText()));
        QCOMPARE(SignedZarvoObject::fromJsonText(text), std::optional(object));
    }
}

void EnvelopeTest::signedObjectReader_data()
{
    // Whatever the text, the reader agrees with the general record reader.
    QTest::addColumn<QString>("text");
    QTest::newRow("compact") << R"({"data":"e30=","dataHash":"ab12","signature":"c2ln"})";
    QTest::newRow("empty texts") << R"({"data":"","dataHash":"","signature":""})";
    QTest::newRow("with spaces") << R"({ "data": "e30=", "dataHash": "ab12", "signature": "c2ln" })";
    QTest::newRow("other key order") << R"({"signature":"c2ln","data":"e30=","dataHash":"ab12"})";
    QTest::newRow("extra key") << R"({"data":"e30=","dataHash":"ab12","signature":"c2ln","x":1})";
    QTest::newRow("escaped text") << R"({"data":"e3\u0030=","dataHash":"a\"b","signature":"c2ln"})";
    // Rows like this one test agreement with the general reader, whichever value it keeps for a
    // repeated key.
    QTest::newRow("duplicate key after") << R"({"data":"e30=","dataHash":"ab12","signature":"c2ln","data":"eA=="})";
    QTest::newRow("no signature") << R"({"data":"e30=","dataHash":"ab12"})";
    // Rows from here on are expected to fail in both readers; agreement then means both return
    // std::nullopt.
    QTest::newRow("signature not text") << R"({"data":"e30=","dataHash":"ab12","signature":7})";
    QTest::newRow("trailing garbage") << R"({"data":"e30=","dataHash":"ab12","signature":"c2ln"}x)";
    QTest::newRow("unterminated") << R"({"data":"e30=","dataHash":"ab12","signature":"c2ln)";
    QTest::newRow("not json") << "data=e30";
}

// Compares the two optional results directly, so the readers must agree on success and failure as
// well as on the field values.
void EnvelopeTest::signedObjectReader()
{
    QFETCH(QString, text);
    const std::string t = text.toStdString();
    QCOMPARE(signedZarvoObjectFromJsonText(t), SignedZarvoObject::fromJsonText(t));
}

// Feeds the JSON-taking opener values that are not envelopes; each must be refused as
// cannotBeOpened rather than raise an error.
void EnvelopeTest::envelopeJsonReader()
{
    auto sealed = createEncryptedObjectFromMap(sampleRequest(), *device_);
    QVERIFY(sealed.has_value());
    // A real envelope passed as JSON must open, which shows that the refusals below come from the
    // shape of the value alone.
    QVERIFY(decryptEncryptedObjectToMap(sealed->toJson(), *backendForDevice_).ok());
    // Null, a string, an array, an object with no payload, and an object with a non-string
    // password.
    const Json notEnvelopes[] = {Json(nullptr), Json("text"), Json::array(), Json{{"password", sealed->password}},
                                 Json{{"password", 1}, {"payload", sealed->payload}}};
    for (const Json &value : notEnvelopes)
        QCOMPARE(decryptEncryptedObjectToMap(value, *backendForDevice_).error(), std::optional(EnvelopeError::cannotBeOpened));
    QCOMPARE(QString::fromLatin1(envelopeErrorText(EnvelopeError::cannotBeOpened).data()), QStringLiteral("cannot be opened"));
    QCOMPARE(std::string(envelopeErrorText(EnvelopeError::hashMismatch)), std::string("hash mismatch"));
    QCOMPARE(std::string(envelopeErrorText(EnvelopeError::badSignature)), std::string("bad signature"));
}

// generateAESEncryptedOnTheFly seals an already signed object with a password that it generates
// itself. The shared key must be a valid AES text password, or nothing is sealed.
void EnvelopeTest::onTheFlyRefusesBadSharedKey()
{
    const SignedZarvoObject object = generateAndSignZarvoObject(sampleRequest(), device_->signingKey);
    // Ten characters is not a valid AES key length, so the outer layer cannot be built.
    QVERIFY(!generateAESEncryptedOnTheFly(object, "0123456789").has_value());  // 10 characters
    QVERIFY(!generateAESEncryptedOnTheFly(object, "").has_value());
    auto sealed = generateAESEncryptedOnTheFly(object, device_->sharedKey);
    QVERIFY(sealed.has_value());
    // The backend's shared key opens what was sealed with the device's, and the object comes back
    // unchanged.
    QCOMPARE(openToSignedObject(*sealed, *backendForDevice_), object);
}

// Decodes the certificate carried in a signed object's data into a typed record, and refuses data
// that is not Base64, not JSON, or missing required fields.
void EnvelopeTest::certificateFromCert()
{
    // notBeforeAt is a number while expireAt is a numeric string; the decoded expireAt keeps it as
    // text.
    const Json cert = {{"certificateID", "cert_abcd-efgh-ijkl"}, {"deviceID", "dev-9"}, {"networkID", "net-1"},
                       {"ownerID", "owner-1"}, {"role", "Admin"}, {"notBeforeAt", 1700000000000LL},
                       {"expireAt", "1800000000000"}, {"groupIDs", {{"g1", true}}}, {"numberOfDevices", 3},
                       {"friendlyName", "Lab"}, {"devicesInUse", 1}};
    // Signed with the backend key, though getZarvoCertificateFromCert takes no verification key,
    // so this test checks decoding only.
    const SignedZarvoObject signedCert = generateAndSignZarvoObject(cert, backendForDevice_->signingKey);
    auto decoded = getZarvoCertificateFromCert(signedCert);
    QVERIFY(decoded.has_value());
    QCOMPARE(QString::fromStdString(decoded->certificateID), QStringLiteral("cert_abcd-efgh-ijkl"));
    QCOMPARE(QString::fromStdString(decoded->deviceID.value_or("")), QStringLiteral("dev-9"));
    // The text "Admin" must map to the admin role.
    QCOMPARE(decoded->role, ZarvoNetworksRole::admin);
    QCOMPARE(QString::fromStdString(decoded->expireAt), QStringLiteral("1800000000000"));

    SignedZarvoObject broken = signedCert;
    // Not Base64, so decoding fails before any JSON is read.
    broken.data = "%%%";
    QVERIFY(!getZarvoCertificateFromCert(broken).has_value());
    // Valid Base64 and valid JSON, but without the other required fields.
    broken.data = base64EncodeString("{\"certificateID\":\"c\"}");  // required fields missing
    QVERIFY(!getZarvoCertificateFromCert(broken).has_value());
    broken.data = base64EncodeString("not json");
    QVERIFY(!getZarvoCertificateFromCert(broken).has_value());
}

// No application object is created, because none of the tests needs an event loop.
QTEST_APPLESS_MAIN(EnvelopeTest)
#include "test_envelope.moc"
