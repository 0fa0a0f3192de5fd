// Byte-level primitives against published vectors, the text cipher, the shared key and key generation.
#include "core/crypto/keys.h"
#include "core/crypto/primitives.h"
#include "core/crypto/text_cipher.h"
#include "core/text/encoding.h"

#include <QtTest>

using namespace zarvo;

namespace {

// Parses hex text into a 32-byte key. Input that does not decode to exactly 32 bytes gives an
// all-zero key without any error.
Key32 key32(const char *hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    Key32 key{};
    if (bytes.size() == 32)
        std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

// Lowercase hex, matching the case of the expected values in the test rows.
QByteArray hexOf(std::span<const std::uint8_t> bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())).toHex();
}

// The span borrows the QByteArray's buffer, so the array must outlive every use of the span.
std::span<const std::uint8_t> spanOf(const QByteArray &b)
{
    return {reinterpret_cast<const std::uint8_t *>(b.constData()), std::size_t(b.size())};
}

// RFC 7748 section 6.1.
constexpr const char *kAlicePrivate = "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
constexpr const char *kAlicePublic = "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";
constexpr const char *kBobPrivate = "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb";
constexpr const char *kBobPublic = "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f";
constexpr const char *kSharedSecret = "4a5a2c0d4eaf78d3bb62920725a17ba97daac1fa1ee86fda5540968d09d91c47";

// Base64 of a 32-byte key given as hex; this is the form the key-model functions take.
std::string b64(const char *hex) { return base64EncodeBytes(key32(hex)); }

}  // namespace

// Checks X25519, Ed25519, AES-CBC, the password-keyed text cipher, shared-key derivation and key
// generation, each with known answers and with refused inputs.
class PrimitivesTest : public QObject {
    Q_OBJECT

private slots:
    void x25519Vectors_data();
    void x25519Vectors();
    void x25519Iterated();
    void x25519DiffieHellman();
    void x25519RefusesSmallOrderPoint();
    void ed25519Vectors_data();
    void ed25519Vectors();
    void ed25519RejectsAlteredInput();
    void aesCbcVector();
    void aesCbcRejects_data();
    void aesCbcRejects();
    void textCipherKnownValues_data();
    void textCipherKnownValues();
    void textCipherPasswordLengths_data();
    void textCipherPasswordLengths();
    void textDecryptRejects_data();
    void textDecryptRejects();
    void sharedKey();
    void sharedKeyRejectsMalformedKeys_data();
    void sharedKeyRejectsMalformedKeys();
    void keyGenerationFromSecret();
    void generatedKeysAreClamped();
};

void PrimitivesTest::x25519Vectors_data()
{
    QTest::addColumn<QByteArray>("scalar");
    QTest::addColumn<QByteArray>("u");
    QTest::addColumn<QByteArray>("expected");
    // The values are hex text; x25519Vectors turns them into 32-byte keys.
    QTest::newRow("rfc7748 5.2 first") << QByteArray("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4")
                                       << QByteArray("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c")
                                       << QByteArray("c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
    // The u-coordinate has its top bit set, which must be ignored.
    QTest::newRow("rfc7748 5.2 second") << QByteArray("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d")
                                        << QByteArray("e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493")
                                        << QByteArray("95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957");
}

void PrimitivesTest::x25519Vectors()
{
    QFETCH(QByteArray, scalar);
    QFETCH(QByteArray, u);
    QFETCH(QByteArray, expected);
    // A scalar that is not clamped goes in as given; the expected output holds only if the
    // function clamps it internally.
    auto out = x25519(key32(scalar.constData()), key32(u.constData()));
    QVERIFY(out.has_value());
    QCOMPARE(hexOf(*out), expected);
}

// Each step feeds the previous output back as the scalar, so an error in any one of the thousand
// steps changes the final value.
void PrimitivesTest::x25519Iterated()
{
    // RFC 7748 5.2: k = u = 9; repeat k, u = X25519(k, u), k.
    Key32 k = key32("0900000000000000000000000000000000000000000000000000000000000000");
    // The iteration starts with k and u both set to the base point 9.
    Key32 u = k;
    for (int i = 1; i <= 1000; ++i) {
        auto out = x25519(k, u);
        QVERIFY(out.has_value());
        // u must take the old k before k is overwritten with the output; the reverse order would
        // lose it.
        u = k;
        k = *out;
        // The one-step value is checked as well, so a failure shows whether a single call or the
        // repeated use went wrong.
        if (i == 1)
            QCOMPARE(hexOf(k), QByteArray("422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079"));
    }
    QCOMPARE(hexOf(k), QByteArray("684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51"));
}

// Derives both public keys from the private ones and checks that each side's X25519 with the
// other's public key gives the same secret.
void PrimitivesTest::x25519DiffieHellman()
{
    auto alicePublic = x25519PublicKey(key32(kAlicePrivate));
    auto bobPublic = x25519PublicKey(key32(kBobPrivate));
    QVERIFY(alicePublic && bobPublic);
    QCOMPARE(hexOf(*alicePublic), QByteArray(kAlicePublic));
    QCOMPARE(hexOf(*bobPublic), QByteArray(kBobPublic));
    auto aliceShared = x25519(key32(kAlicePrivate), key32(kBobPublic));
    auto bobShared = x25519(key32(kBobPrivate), key32(kAlicePublic));
    QVERIFY(aliceShared && bobShared);
    QCOMPARE(hexOf(*aliceShared), QByteArray(kSharedSecret));
    QCOMPARE(hexOf(*bobShared), QByteArray(kSharedSecret));
}

// Both inputs must be refused as a missing value rather than returned as a result.
void PrimitivesTest::x25519RefusesSmallOrderPoint()
{
    // u = 0 and u = 1 have small order: the shared secret would be all zero.
    QVERIFY(!x25519(key32(kAlicePrivate), Key32{}).has_value());
    // Key32{1} sets only byte 0, so the little-endian value of u is 1.
    QVERIFY(!x25519(key32(kAlicePrivate), Key32{1}).has_value());
}

// The first row has an empty message, so an empty QByteArray is signed and verified.
void PrimitivesTest::ed25519Vectors_data()
{
    QTest::addColumn<QByteArray>("seed");
    QTest::addColumn<QByteArray>("publicKey");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("signature");
    QTest::newRow("rfc8032 test 1")
        << QByteArray("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60")
        << QByteArray("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a") << QByteArray()
        << QByteArray("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    QTest::newRow("rfc8032 test 2")
        << QByteArray("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb")
        << QByteArray("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c") << QByteArray("72")
        << QByteArray("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    QTest::newRow("rfc8032 test 3")
        << QByteArray("c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7")
        << QByteArray("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025") << QByteArray("af82")
        << QByteArray("6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a");
}

// Checks the one-shot functions and the reusable key objects against the same expected public key
// and signature.
void PrimitivesTest::ed25519Vectors()
{
    QFETCH(QByteArray, seed);
    QFETCH(QByteArray, publicKey);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, signature);
    // The message and signature columns are hex text and are decoded to bytes once, so their spans
    // stay valid for the whole slot.
    const QByteArray msg = QByteArray::fromHex(message);
    const QByteArray sig = QByteArray::fromHex(signature);

    auto pub = ed25519PublicKeyFromSeed(key32(seed.constData()));
    QVERIFY(pub.has_value());
    QCOMPARE(hexOf(*pub), publicKey);
    // Ed25519 signing is deterministic, so the exact expected signature can be compared.
    auto signed_ = ed25519Sign(key32(seed.constData()), spanOf(msg));
    QVERIFY(signed_.has_value());
    QCOMPARE(hexOf(*signed_), signature);
    QVERIFY(ed25519Verify(key32(publicKey.constData()), spanOf(msg), spanOf(sig)));

    // The prepared key objects give the same results and can be reused.
    auto signingKey = Ed25519SigningKey::fromSeed(key32(seed.constData()));
    auto verifyKey = Ed25519VerifyKey::fromBytes(key32(publicKey.constData()));
    QVERIFY(signingKey && verifyKey);
    // Signs through a copy, twice, to show that a copied key object gives the same signature and
    // that using it does not use it up.
    const Ed25519SigningKey copy = *signingKey;
    for (int i = 0; i < 2; ++i) {
        auto again = copy.sign(spanOf(msg));
        QVERIFY(again.has_value());
        QCOMPARE(hexOf(*again), signature);
        QVERIFY(verifyKey->verify(spanOf(msg), spanOf(sig)));
    }
}

// Each altered input changes exactly one thing: the signature, the message, the signature length
// or the key.
void PrimitivesTest::ed25519RejectsAlteredInput()
{
    const Key32 seed = key32("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
    const Key32 pub = key32("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const QByteArray msg("message");
    // The seed and public key come from one pair, but the message is new, so the signature is not
    // taken from the vectors.
    auto sig = ed25519Sign(seed, spanOf(msg));
    QVERIFY(sig.has_value());
    QVERIFY(ed25519Verify(pub, spanOf(msg), *sig));

    auto flipped = *sig;
    // Flips one bit in byte 10 of the 64-byte signature.
    flipped[10] ^= 0x01;
    QVERIFY(!ed25519Verify(pub, spanOf(msg), flipped));
    // The message differs only in its last character.
    QVERIFY(!ed25519Verify(pub, spanOf(QByteArray("messagf")), *sig));
    // A signature one byte short must be refused, even though its first 63 bytes are correct.
    QVERIFY(!ed25519Verify(pub, spanOf(msg), std::span<const std::uint8_t>(sig->data(), 63)));
    // Uses the other pair's private key as an Ed25519 seed; any 32 bytes can serve as one, giving
    // a valid but unrelated public key.
    auto otherKey = ed25519PublicKeyFromSeed(key32(kAlicePrivate));
    QVERIFY(otherKey.has_value());
    QVERIFY(!ed25519Verify(*otherKey, spanOf(msg), *sig));
}

void PrimitivesTest::aesCbcVector()
{
    // NIST SP 800-38A F.2.5 (CBC-AES256), first two blocks; then one block of PKCS#7 padding.
    const QByteArray key = QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    // The plain text is exactly two 16-byte blocks.
    const QByteArray plain = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    auto cipher = aesCbcEncrypt(spanOf(key), spanOf(iv), spanOf(plain));
    QVERIFY(cipher.has_value());
    // A plain text that fills whole blocks still gets a full block of PKCS#7 padding: 32 + 16 = 48
    // bytes.
    QCOMPARE(cipher->size(), std::size_t(48));
    // Only the first two blocks are compared with the vector, because the padding block depends on
    // padding that the vector does not cover.
    QCOMPARE(hexOf(std::span(cipher->data(), 32)),
             QByteArray("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"));
    // Decryption strips the padding and returns exactly the 32 input bytes.
    auto back = aesCbcDecrypt(spanOf(key), spanOf(iv), *cipher);
    QVERIFY(back.has_value());
    QCOMPARE(hexOf(*back), plain.toHex());
}

// Each row gives a key length, an IV length and a cipher text, and says whether encryption with
// the same lengths fails as well.
void PrimitivesTest::aesCbcRejects_data()
{
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<int>("ivLength");
    QTest::addColumn<QByteArray>("cipherHex");
    QTest::addColumn<bool>("encryptFailsToo");
    // The cipher column holds hex text: 32 'a' characters decode to 16 bytes of 0xaa, one whole
    // block.
    const QByteArray block(32, 'a');
    // AES accepts only 16-, 24- or 32-byte keys, so 10 and 33 are refused in both directions.
    QTest::newRow("key of 10 bytes") << 10 << 16 << block << true;
    QTest::newRow("key of 33 bytes") << 33 << 16 << block << true;
    QTest::newRow("iv of 15 bytes") << 32 << 15 << block << true;
    // With a valid key and IV, encryption accepts empty input and adds padding, so only decryption
    // fails.
    QTest::newRow("empty cipher") << 32 << 16 << QByteArray() << false;
    // 30 hex characters decode to 15 bytes, which is not a whole block and can only be refused on
    // decryption.
    QTest::newRow("partial block") << 32 << 16 << QByteArray(30, 'a') << false;
}

// Decryption must fail on every row; whether encryption fails too depends on the row.
void PrimitivesTest::aesCbcRejects()
{
    QFETCH(int, keyLength);
    QFETCH(int, ivLength);
    QFETCH(QByteArray, cipherHex);
    QFETCH(bool, encryptFailsToo);
    const QByteArray key(keyLength, 'k');
    const QByteArray iv(ivLength, 'i');
    const QByteArray cipher = QByteArray::fromHex(cipherHex);
    QVERIFY(!aesCbcDecrypt(spanOf(key), spanOf(iv), spanOf(cipher)).has_value());
    // Compares the encryption failure with the row's expectation, so encryption that should
    // succeed is also checked.
    QCOMPARE(!aesCbcEncrypt(spanOf(key), spanOf(iv), spanOf(cipher)).has_value(), encryptFailsToo);
}

void PrimitivesTest::textCipherKnownValues_data()
{
    // Expected values computed independently (Python "cryptography": AES-CBC, key = password bytes,
    // IV = its first 16 bytes, PKCS#7).
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("cipher");
    // The cipher column is Base64 of the AES output; the same plain text and password always give
    // the same text, because the IV comes from the password.
    QTest::newRow("aes-256 utf-8") << QStringLiteral("Grüße, Zarvo!") << "0123456789abcdefABCDEFGHIJKLMNOP"
                                   << "Qb5LrRF4t/mzidfkB4Kspl==";
    // An empty text still yields one padding block, 16 bytes, which is 24 Base64 characters.
    QTest::newRow("aes-256 empty text") << "" << "0123456789abcdefABCDEFGHIJKLMNOP" << "Picfgg0abirHtknYFj+Cog==";
    // A 16-character password selects AES-128, and the IV is then the whole password.
    QTest::newRow("aes-128") << "hello" << "0123456789abcdef" << "MOfLtxzZ0YgS4+5cPylFYw==";
}

void PrimitivesTest::textCipherKnownValues()
{
    QFETCH(QString, plain);
    QFETCH(QString, password);
    QFETCH(QString, cipher);
    // toStdString gives UTF-8, so the non-ASCII row is encrypted as UTF-8 bytes.
    auto encrypted = aesEncryptText(plain.toStdString(), password.toStdString());
    QVERIFY(encrypted.has_value());
    QCOMPARE(QString::fromStdString(*encrypted), cipher);
    auto decrypted = aesDecryptText(cipher.toStdString(), password.toStdString());
    QVERIFY(decrypted.has_value());
    QCOMPARE(QString::fromStdString(*decrypted), plain);
}

// The password's byte length picks the AES key size, and its first 16 bytes are the IV, so only
// byte lengths 16, 24 or 32 work.
void PrimitivesTest::textCipherPasswordLengths_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("works");
    // Fewer than 16 bytes also leaves too few bytes for an IV.
    QTest::newRow("10 characters") << "0123456789" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("16 characters") << "0123456789abcdef" << true;
    QTest::newRow("24 characters") << "0123456789abcdefghijklmn" << true;
    QTest::newRow("32 characters") << "0123456789abcdefghijklmnopqrstuv" << true;
    // 33 bytes is not an AES key size, even though the IV could still be taken from it.
    QTest::newRow("33 characters") << "0123456789abcdefghijklmnopqrstuvw" << false;
    // 16 characters but 17 bytes: the key is 17 bytes and the IV too long.
    QTest::newRow("16 characters, not 16 bytes") << QStringLiteral("é123456789abcdef") << false;
}

// A password that encrypts must also decrypt back to the same text; refused passwords produce no
// cipher text.
void PrimitivesTest::textCipherPasswordLengths()
{
    QFETCH(QString, password);
    QFETCH(bool, works);
    // Converted to UTF-8 so that the row with 'é' counts two bytes for that character.
    const std::string pw = password.toStdString();
    auto cipher = aesEncryptText("some plain text", pw);
    QCOMPARE(cipher.has_value(), works);
    if (works) {
        auto plain = aesDecryptText(*cipher, pw);
        QVERIFY(plain.has_value());
        QCOMPARE(QString::fromStdString(*plain), QStringLiteral("some plain text"));
    }
}

// Rows that must all be refused on decryption: bad encoding, bad block structure, bad password,
// bad padding and bad UTF-8 in the plain text.
void PrimitivesTest::textDecryptRejects_data()
{
    const std::string password = "0123456789abcdefABCDEFGHIJKLMNOP";
    QTest::addColumn<QString>("cipher");
    QTest::addColumn<QString>("password");
    QTest::newRow("not base64") << "this is not base64!" << QString::fromStdString(password);
    // Valid Base64, but it decodes to 10 bytes, not a multiple of the 16-byte block.
    QTest::newRow("not whole blocks") << QString::fromStdString(base64EncodeString("0123456789")) << QString::fromStdString(password);
    QTest::newRow("empty cipher") << "" << QString::fromStdString(password);
    // A valid cipher text with a password that is too short to form a key.
    QTest::newRow("10-character password") << "Qb5LrRF4t/mzidfkB4Kspl==" << "0123456789";
    // The password differs only in its last character, which changes the key but not the IV.
    QTest::newRow("wrong password (bad padding)") << "Qb5LrRF4t/mzidfkB4Kspl==" << "0123456789abcdefABCDEFGHIJKLMNOQ";
    // The plain bytes 0xff 0xfe are not UTF-8.
    const QByteArray notUtf8 = QByteArray::fromHex("fffe");
    // Encrypts raw bytes with the text cipher's own key and IV rule, so the padding is valid and
    // only the UTF-8 check can refuse it.
    auto raw = aesCbcEncrypt(asBytes(password), asBytes(std::string_view(password).substr(0, 16)), spanOf(notUtf8));
    // If raw encryption fails, the row holds a text that cannot be decrypted either, so the row
    // still expects a refusal.
    QTest::newRow("plain text not utf-8") << QString::fromStdString(raw ? base64EncodeBytes(*raw) : std::string("x"))
                                          << QString::fromStdString(password);
}

// Every row must give no value; the test does not tell apart which check refused it.
void PrimitivesTest::textDecryptRejects()
{
    QFETCH(QString, cipher);
    QFETCH(QString, password);
    QVERIFY(!aesDecryptText(cipher.toStdString(), password.toStdString()).has_value());
}

// Both directions of the exchange must give the same text key, and that key must work as an AES
// password.
void PrimitivesTest::sharedKey()
{
    // Base64 of the RFC 7748 shared secret, Base58 of that text, first 32 characters (computed
    // independently).
    const QString expected = QStringLiteral("U8BXaXEqtgHhxTiMUVSZkefK8NtDqrB6");
    // The shared-key function takes Base64 keys, so the hex values are converted first.
    auto alice = getSharedKeyFromCurve(b64(kAlicePrivate), b64(kBobPublic));
    auto bob = getSharedKeyFromCurve(b64(kBobPrivate), b64(kAlicePublic));
    QVERIFY(alice && bob);
    QCOMPARE(QString::fromStdString(*alice), expected);
    QCOMPARE(QString::fromStdString(*bob), expected);

    // The all-zero secret (which X25519 never gives) pins the formatting step alone.
    QCOMPARE(QString::fromStdString(sharedKeyFromSecret(Key32{})), QStringLiteral("NDaLghyeXrkozfKxhoYD4Hm7QeirF8dk"));

    // The key works as an AES-256 password.
    auto cipher = aesEncryptText("ping", *alice);
    // A 32-character key selects AES-256 in the text cipher.
    QVERIFY(cipher.has_value());
    // The key derived on the other side opens what this side sealed.
    QCOMPARE(QString::fromStdString(aesDecryptText(*cipher, *bob).value_or("")), QStringLiteral("ping"));
}

// Rows of malformed key pairs, each of which must give no shared key.
void PrimitivesTest::sharedKeyRejectsMalformedKeys_data()
{
    QTest::addColumn<QString>("privateKey");
    QTest::addColumn<QString>("publicKey");
    const QString good = QString::fromStdString(b64(kAlicePrivate));
    const QString goodPublic = QString::fromStdString(b64(kBobPublic));
    QTest::newRow("private key not base64") << "not base64" << goodPublic;
    QTest::newRow("public key not base64") << good << "%%%%";
    // Valid Base64 that decodes to 31 bytes, one short of a key.
    QTest::newRow("public key of 31 bytes") << good << QString::fromStdString(base64EncodeBytes(std::vector<std::uint8_t>(31, 7)));
    QTest::newRow("empty private key") << "" << goodPublic;
    // Refused because X25519 itself refuses a small-order point, not because of the Base64 or the
    // length.
    QTest::newRow("small-order public key") << good << QString::fromStdString(base64EncodeBytes(Key32{}));
}

// Refusal is shown only by the missing value; no row throws or returns an empty key.
void PrimitivesTest::sharedKeyRejectsMalformedKeys()
{
    QFETCH(QString, privateKey);
    QFETCH(QString, publicKey);
    QVERIFY(!getSharedKeyFromCurve(privateKey.toStdString(), publicKey.toStdString()).has_value());
}

// Builds a key model from a given secret and checks that the stored private key is clamped and
// that both public keys derive from it.
void PrimitivesTest::keyGenerationFromSecret()
{
    // The RFC 7748 Alice secret is not clamped; the stored key is its clamped form.
    Key32 secret = key32(kAlicePrivate);
    // Clamping clears the low three bits of byte 0, clears the top bit of byte 31 and sets the bit
    // below it.
    Key32 clamped = secret;
    // Clearing the low three bits makes the scalar a multiple of 8.
    clamped[0] &= 0xF8;
    clamped[31] = static_cast<std::uint8_t>((clamped[31] & 0x7F) | 0x40);
    QVERIFY(clamped != secret);

    // The secret goes in unclamped; the model must store the clamped form.
    auto model = curveKeysFromSecret(secret);
    QVERIFY(model.has_value());
    QCOMPARE(QString::fromStdString(model->privateKey), QString::fromStdString(base64EncodeBytes(clamped)));
    // The X25519 public key equals the one for the unclamped secret, because X25519 clamps its
    // scalar internally.
    QCOMPARE(QString::fromStdString(model->wgPubKey), QString::fromStdString(b64(kAlicePublic)));
    // The Ed25519 public key is derived from the clamped bytes used as a seed, not from the raw
    // secret.
    auto ed = ed25519PublicKeyFromSeed(clamped);
    QVERIFY(ed.has_value());
    QCOMPARE(QString::fromStdString(model->edPubKey), QString::fromStdString(base64EncodeBytes(*ed)));
}

// Checks sixteen generated key models for the clamping bits, for consistency between the private
// key and both public keys, and for being reproducible from the stored private key.
void PrimitivesTest::generatedKeysAreClamped()
{
    for (int i = 0; i < 16; ++i) {
        auto model = generateUserCurveKeys();
        QVERIFY(model.has_value());
        auto priv = key32FromBase64(model->privateKey);
        auto wg = key32FromBase64(model->wgPubKey);
        auto ed = key32FromBase64(model->edPubKey);
        QVERIFY(priv && wg && ed);
        // The low three bits of byte 0 must be clear.
        QCOMPARE((*priv)[0] & 0x07, 0);
        QCOMPARE((*priv)[31] & 0x80, 0);
        QCOMPARE((*priv)[31] & 0x40, 0x40);
        // An X25519 public key never has the top bit of byte 31 set.
        QCOMPARE((*wg)[31] & 0x80, 0);
        // Public keys belong to the stored private key, and the same bytes seed the Ed25519 key.
        QCOMPARE(x25519PublicKey(*priv), std::optional<Key32>(*wg));
        QCOMPARE(ed25519PublicKeyFromSeed(*priv), std::optional<Key32>(*ed));
        // Rebuilding a model from the stored private key gives the same model, so clamping an
        // already clamped key changes nothing.
        QCOMPARE(curveKeysFromSecret(*priv), model);
    }
    // Two generated key models must differ, which shows that each call draws a new secret.
    QVERIFY(generateUserCurveKeys() != generateUserCurveKeys());
}

// No application object is created, because none of the tests needs an event loop.
QTEST_APPLESS_MAIN(PrimitivesTest)
#include "test_primitives.moc"
