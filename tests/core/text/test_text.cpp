// Text encoders, the text hash and the random-code generators.
#include "core/text/encoding.h"
#include "core/text/hash.h"
#include "core/text/random_codes.h"

#include <QtTest>

#include <string>

using namespace zarvo;

namespace {

// Both helpers copy by explicit length, so rows that contain zero bytes, such as the one-zero-byte
// Base58 case, keep their full content across the std::string boundary.
QByteArray qbytes(const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); }
std::string stdString(const QByteArray &b) { return std::string(b.constData(), std::size_t(b.size())); }

}  // namespace

// The slots are declared here and defined below. Each *_data slot supplies the rows for its
// partner slot.
class TextTest : public QObject {
    Q_OBJECT

private slots:
    void base58_data();
    void base58();
    void base64RoundTrip_data();
    void base64RoundTrip();
    void base64Rejects_data();
    void base64Rejects();
    void base64DecodeStringNeedsUtf8();
    void hash_data();
    void hash();
    void randomCode_data();
    void randomCode();
    void randomCodeRefusesUnusableAlphabets_data();
    void randomCodeRefusesUnusableAlphabets();
    void randomCodeWithSymbols();
    void secureRandomString();
};

void TextTest::base58_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QByteArray() << "";
    // Each leading zero byte encodes as one "1" ahead of the encoded value. For example,
    // 0000287fb4cd yields "11" followed by "233QC4".
    QTest::newRow("one zero byte") << QByteArray(1, '\0') << "1";
    QTest::newRow("three zero bytes") << QByteArray(3, '\0') << "111";
    QTest::newRow("leading zeros then value") << QByteArray::fromHex("0000287fb4cd") << "11233QC4";
    // In the 58-symbol alphabet "1" stands for 0, "2" for 1 and "z" for 57. So 57 encodes as "z",
    // and 58 = 1·58 + 0 encodes as "21".
    QTest::newRow("single byte 57") << QByteArray::fromHex("39") << "z";
    QTest::newRow("single byte 58") << QByteArray::fromHex("3a") << "21";
    QTest::newRow("abc") << QByteArray("abc") << "ZiCa";
    QTest::newRow("Hello World!") << QByteArray("Hello World!") << "2NEpo7TZRRrLZSi2U";
    QTest::newRow("utf-8 text") << QByteArray("\xc3\xa9") << "Ftc";
    QTest::newRow("store key literal") << QByteArray("userCurveKeys") << "AnQ4jsEVq8yCB1SPBp";
}

void TextTest::base58()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    // The string and byte entry points must produce identical output for the same input.
    QCOMPARE(QString::fromStdString(base58EncodeString(stdString(input))), expected);
    QCOMPARE(QString::fromStdString(base58EncodeBytes(asBytes(stdString(input)))), expected);
}

void TextTest::base64RoundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("empty") << QByteArray() << "";
    // One leftover byte is padded with "==" and two leftover bytes with "="; three bytes need no
    // padding.
    QTest::newRow("f") << QByteArray("f") << "Zg==";
    QTest::newRow("fo") << QByteArray("fo") << "Zm8=";
    QTest::newRow("foo") << QByteArray("foo") << "Zm9v";
    QTest::newRow("foob") << QByteArray("foob") << "Zm9vYg==";
    QTest::newRow("fooba") << QByteArray("fooba") << "Zm9vYmE=";
    QTest::newRow("foobar") << QByteArray("foobar") << "Zm9vYmFy";
    QTest::newRow("utf-8") << QByteArray("Gr\xc3\xbc\xc3\x9f" "e") << "R3LDvMOfZQ==";
    // fb ef ff splits into the 6-bit values 62, 62, 63, 63. These must map to "+" and "/" in the
    // standard alphabet, not the URL-safe one.
    QTest::newRow("plus and slash") << QByteArray::fromHex("fbefff") << "++//";
}

void TextTest::base64RoundTrip()
{
    QFETCH(QByteArray, plain);
    QFETCH(QString, encoded);
    const std::string text = stdString(plain);
    QCOMPARE(QString::fromStdString(base64EncodeString(text)), encoded);
    auto bytes = base64DecodeBytes(encoded.toStdString());
    QVERIFY(bytes.has_value());
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes->data()), qsizetype(bytes->size())), plain);
    // String decoding is checked only when the plain text is valid UTF-8. Every row in this table
    // is, so both decoders are exercised each time.
    if (isValidUtf8(asBytes(text))) {
        auto decoded = base64DecodeString(encoded.toStdString());
        QVERIFY(decoded.has_value());
        QCOMPARE(qbytes(*decoded), plain);
    }
}

void TextTest::base64Rejects_data()
{
    QTest::addColumn<QString>("input");
    // The decoder is strict. The length must be a multiple of 4, padding may appear only at the
    // end with at most two "=", and whitespace or URL-safe symbols are refused.
    QTest::newRow("length not a multiple of 4") << "Zg=";
    QTest::newRow("missing padding") << "Zm8";
    QTest::newRow("three padding characters") << "Z===";
    QTest::newRow("padding in the middle") << "Zg==Zg==";
    QTest::newRow("padding then data") << "Z=9v";
    QTest::newRow("character outside the alphabet") << "Zm9v!A==";
    QTest::newRow("url-safe alphabet") << "-_8=";
    QTest::newRow("whitespace") << "Zm9v Zm9v";
    QTest::newRow("trailing newline") << "Zm9vYmFy\n   ";
    QTest::newRow("only padding") << "====";
    QTest::newRow("plain words") << "not base64 at all";
}

void TextTest::base64Rejects()
{
    QFETCH(QString, input);
    QVERIFY(!base64DecodeBytes(input.toStdString()).has_value());
    // Whatever the byte decoder refuses, the string decoder must refuse too.
    QVERIFY(!base64DecodeString(input.toStdString()).has_value());
}

void TextTest::base64DecodeStringNeedsUtf8()
{
    // 0xFF is valid Base64 content but not UTF-8; lone continuation bytes and surrogates neither.
    for (const char *hex : {"ff", "80", "eda080", "c0af", "f4908080"}) {
        const auto raw = QByteArray::fromHex(hex);
        // The payload is produced by the encoder itself, so the Base64 is well-formed. That leaves
        // the UTF-8 check as the only reason the string decode can fail.
        const std::string encoded = base64EncodeString(stdString(raw));
        QVERIFY2(base64DecodeBytes(encoded).has_value(), hex);
        QVERIFY2(!base64DecodeString(encoded).has_value(), hex);
    }
}

void TextTest::hash_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");
    // The expected values are lowercase hex SHA-256 digests. The third input is 56 bytes long, so
    // once padding and the length field are added it fills two 64-byte blocks.
    QTest::newRow("empty") << QByteArray() << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    QTest::newRow("abc") << QByteArray("abc") << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    QTest::newRow("two blocks")
        << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
        << "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
}

void TextTest::hash()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    const std::string text = stdString(input);
    QCOMPARE(QString::fromStdString(hashText(text)), expected);
    // hashText must equal the lowercase hex form of sha256 over the same bytes.
    QCOMPARE(QString::fromStdString(toHexLower(sha256(asBytes(text)))), expected);
}

void TextTest::randomCode_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("alphabet");
    QTest::newRow("default 32") << 32 << QString::fromLatin1(kLettersAndDigits.data(), qsizetype(kLettersAndDigits.size()));
    QTest::newRow("long account code") << 48 << QString::fromLatin1(kLettersAndDigits.data(), qsizetype(kLettersAndDigits.size()));
    QTest::newRow("digits") << 200 << "0123456789";
    QTest::newRow("one character") << 7 << "x";
    QTest::newRow("one random value") << 1 << "ab";
    // The 300-symbol alphabet repeats the digits, which checks that alphabets longer than 256
    // symbols still yield only allowed characters.
    QTest::newRow("alphabet longer than 256") << 40 << QString("0123456789").repeated(30);
}

void TextTest::randomCode()
{
    QFETCH(int, count);
    QFETCH(QString, alphabet);
    const std::string allowed = alphabet.toStdString();
    // When the row's alphabet equals kLettersAndDigits, the default overload is called, so the
    // one-argument form is covered too.
    const std::string code = allowed == kLettersAndDigits ? generateRandomCode(std::size_t(count))
                                                          : generateRandomCode(std::size_t(count), allowed);
    QCOMPARE(int(code.size()), count);
    for (char c : code)
        QVERIFY2(allowed.find(c) != std::string::npos, code.c_str());
    // Single-symbol and short-code rows are skipped because repeats are expected there. Thirty-two
    // digits alone already give 10^32 possible codes.
    if (count >= 32 && allowed.size() >= 10) {
        // Two codes this long coincide with negligible probability unless the source is not random.
        QVERIFY(code != generateRandomCode(std::size_t(count), allowed));
    }
}

void TextTest::randomCodeRefusesUnusableAlphabets_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("alphabet");
    // A zero count, an empty alphabet, or an alphabet with a non-ASCII byte must each return an
    // empty string.
    QTest::newRow("zero count") << 0 << QByteArray("abc");
    QTest::newRow("empty alphabet") << 10 << QByteArray();
    QTest::newRow("non-ascii alphabet") << 10 << QByteArray("ab\xc3\xa9");
}

void TextTest::randomCodeRefusesUnusableAlphabets()
{
    QFETCH(int, count);
    QFETCH(QByteArray, alphabet);
    QCOMPARE(QString::fromStdString(generateRandomCode(std::size_t(count), stdString(alphabet))), QString());
}

void TextTest::randomCodeWithSymbols()
{
    const std::string code = generateRandomCodeWithSymbols();
    // The default length is 32, and every character must come from kLettersDigitsAndSymbols.
    QCOMPARE(int(code.size()), 32);
    for (char c : code)
        QVERIFY(kLettersDigitsAndSymbols.find(c) != std::string_view::npos);
}

void TextTest::secureRandomString()
{
    const std::string code = generateSecureRandomString();
    // The expected format is three groups of four letters or digits joined by hyphens, 14
    // characters in all.
    const QRegularExpression format(QStringLiteral("^[A-Za-z0-9]{4}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4}$"));
    QVERIFY2(format.match(QString::fromStdString(code)).hasMatch(), code.c_str());
    // Two consecutive calls are expected to differ.
    QVERIFY(code != generateSecureRandomString());
}

QTEST_APPLESS_MAIN(TextTest)
#include "test_text.moc"
