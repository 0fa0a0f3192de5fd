#include "core/text/random_codes.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <limits>

namespace zarvo {

std::string generateRandomCode(std::size_t count, std::string_view allowedChars)
{
    if (count == 0 || allowedChars.empty() || allowedChars.size() > std::numeric_limits<std::uint32_t>::max())
        return {};
    for (char c : allowedChars)
        if (static_cast<unsigned char>(c) >= 0x80)
            return {};

    const auto alphabetSize = static_cast<std::uint32_t>(allowedChars.size());
    // Draws of 32 bits; values at or above `limit` are rejected so that every character has
    // exactly limit / alphabetSize draws mapping to it.
    constexpr std::uint64_t kRange = std::uint64_t{1} << 32;
    const std::uint64_t limit = kRange - kRange % alphabetSize;

    std::string out;
    out.reserve(count);
    std::array<std::uint32_t, 64> pool{};
    std::size_t poolPos = pool.size();
    while (out.size() < count) {
        if (poolPos == pool.size()) {
            if (RAND_bytes(reinterpret_cast<unsigned char *>(pool.data()), static_cast<int>(sizeof(pool))) != 1)
                return {};
            poolPos = 0;
        }
        const std::uint32_t draw = pool[poolPos++];
        if (draw >= limit)
            continue;
        out.push_back(allowedChars[draw % alphabetSize]);
    }
    // Leave no unused random values in memory.
    OPENSSL_cleanse(pool.data(), sizeof(pool));
    return out;
}

std::string generateRandomCodeWithSymbols() { return generateRandomCode(32, kLettersDigitsAndSymbols); }

std::string generateSecureRandomString()
{
    const std::string code = generateRandomCode(12, kLowerUpperAndDigits);
    if (code.size() != 12)
        return {};
    return code.substr(0, 4) + "-" + code.substr(4, 4) + "-" + code.substr(8, 4);
}

}  // namespace zarvo
