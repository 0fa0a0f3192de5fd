/*
 * Provides a strict UTF-8 validator, a Base58 encoder built on big-number arithmetic, and a Base64
 * encoder and decoder. base64DecodeString runs the decoded bytes through the UTF-8 check, so it
 * only returns well-formed text. The decoder's lookup table is built at compile time from the same
 * alphabet the encoder uses.
 */
#include "core/text/encoding.h"

#include <array>
#include <cstring>

namespace zarvo {

namespace {

constexpr std::string_view kBase58Alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeBase64Reverse()
{
    // Every entry starts as -1, so any character outside the alphabet, '=' included, looks up as a
    // negative value the decoder can test for.
    std::array<std::int8_t, 256> table{};
    for (auto &entry : table)
        entry = -1;
    for (std::size_t i = 0; i < kBase64Alphabet.size(); ++i)
        table[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr std::array<std::int8_t, 256> kBase64Reverse = makeBase64Reverse();

}  // namespace

bool isValidUtf8(std::span<const std::uint8_t> bytes)
{
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        while (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            // Every byte of a multi-byte sequence has its top bit set, so masking all eight top
            // bits at once finds a non-ASCII byte anywhere in the word; on a hit the byte-by-byte
            // path below takes over.
            if ((word & 0x8080808080808080ULL) != 0)
                break;
            i += 8;
        }
        if (i == n)
            break;
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint8_t low = 0x80;  // allowed range of the second byte
        std::uint8_t high = 0xBF;
        // C0 and C1 could only start overlong two-byte forms, and F5 to FF lie above U+10FFFF.
        // These, and stray continuation bytes 80 to BF, all fall through to the refusal below.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;  // overlong
            else if (lead == 0xED)
                high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;  // overlong
            else if (lead == 0xF4)
                high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        if (n - i < length)
            return false;
        // Only the second byte's range depends on the lead byte; for example, ED A0 80 would
        // encode a surrogate and is refused because A0 is above 9F.
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

std::string base58EncodeBytes(std::span<const std::uint8_t> bytes)
{
    // Leading zero bytes add nothing to the number, so they are counted up front and written as
    // the zero digit; the input {0, 1} gives "1" followed by the digit for 1.
    std::size_t zeros = 0;
    while (zeros < bytes.size() && bytes[zeros] == 0)
        ++zeros;

    // Digits in base 58, least significant first. log(256)/log(58) < 1.37.
    std::vector<std::uint8_t> digits;
    digits.reserve((bytes.size() - zeros) * 137 / 100 + 1);
    for (std::size_t i = zeros; i < bytes.size(); ++i) {
        unsigned carry = bytes[i];
        // Each byte is folded in by multiplying the number so far by 256 and adding the byte. Each
        // digit keeps the low base-58 remainder and passes the rest upward as carry. For the
        // single byte 255, the digits become 23 and then 4.
        for (auto &digit : digits) {
            carry += static_cast<unsigned>(digit) << 8;
            digit = static_cast<std::uint8_t>(carry % 58);
            carry /= 58;
        }
        while (carry > 0) {
            digits.push_back(static_cast<std::uint8_t>(carry % 58));
            carry /= 58;
        }
    }

    std::string out;
    out.reserve(zeros + digits.size());
    out.append(zeros, kBase58Alphabet[0]);
    for (auto it = digits.rbegin(); it != digits.rend(); ++it)
        out.push_back(kBase58Alphabet[*it]);
    return out;
}

std::string base58EncodeString(std::string_view text) { return base58EncodeBytes(asBytes(text)); }

std::string base64EncodeBytes(std::span<const std::uint8_t> bytes)
{
    // The output is sized for whole four-character groups and pre-filled with '=', so the tail
    // overwrites only the characters it has data for. One leftover byte leaves "==" and two leave
    // "="; for example, the byte 0x4D gives indices 19 and 16, so "TQ==".
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    char *o = out.data();
    const std::uint8_t *in = bytes.data();
    const std::size_t whole = bytes.size() / 3 * 3;
    for (std::size_t i = 0; i < whole; i += 3, o += 4) {
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        o[0] = kBase64Alphabet[(v >> 18) & 63];
        o[1] = kBase64Alphabet[(v >> 12) & 63];
        o[2] = kBase64Alphabet[(v >> 6) & 63];
        o[3] = kBase64Alphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - whole;
    if (rest > 0) {
        std::uint32_t v = std::uint32_t(in[whole]) << 16;
        if (rest == 2)
            v |= std::uint32_t(in[whole + 1]) << 8;
        o[0] = kBase64Alphabet[(v >> 18) & 63];
        o[1] = kBase64Alphabet[(v >> 12) & 63];
        if (rest == 2)
            o[2] = kBase64Alphabet[(v >> 6) & 63];
    }
    return out;
}

std::string base64EncodeString(std::string_view text) { return base64EncodeBytes(asBytes(text)); }

std::optional<Bytes> base64DecodeBytes(std::string_view base64)
{
    if (base64.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    // A size that is a non-zero multiple of four means at least four characters, so looking two
    // back from the end stays inside the text.
    if (!base64.empty() && base64.back() == '=') {
        padding = 1;
        if (base64[base64.size() - 2] == '=')
            padding = 2;
    }
    Bytes out(base64.size() / 4 * 3 - padding);
    std::uint8_t *o = out.data();
    const auto *in = reinterpret_cast<const unsigned char *>(base64.data());
    const std::size_t wholeGroups = padding > 0 ? base64.size() / 4 - 1 : base64.size() / 4;
    for (std::size_t g = 0; g < wholeGroups; ++g, in += 4, o += 3) {
        const int a = kBase64Reverse[in[0]], b = kBase64Reverse[in[1]], c = kBase64Reverse[in[2]],
                  d = kBase64Reverse[in[3]];
        // Negative entries have their sign bit set, so OR-ing the four values is negative when any
        // character is outside the alphabet.
        if ((a | b | c | d) < 0)
            return std::nullopt;  // outside the alphabet, including "=" before the end
        const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6)
            | std::uint32_t(d);
        o[0] = static_cast<std::uint8_t>(v >> 16);
        o[1] = static_cast<std::uint8_t>(v >> 8);
        o[2] = static_cast<std::uint8_t>(v);
    }
    if (padding > 0) {
        // The last group: "xx==" or "xxx=".
        const int a = kBase64Reverse[in[0]], b = kBase64Reverse[in[1]];
        const int c = padding == 1 ? kBase64Reverse[in[2]] : 0;
        if ((a | b | c) < 0)
            return std::nullopt;
        const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6);
        o[0] = static_cast<std::uint8_t>(v >> 16);
        if (padding == 1)
            o[1] = static_cast<std::uint8_t>(v >> 8);
    }
    return out;
}

std::optional<std::string> base64DecodeString(std::string_view base64)
{
    auto bytes = base64DecodeBytes(base64);
    if (!bytes || !isValidUtf8(*bytes))
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace zarvo
