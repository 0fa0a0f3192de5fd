#include "core/text/random_codes.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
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

    const std::size_t alphabetSize = allowedChars.size();
    std::string out;
    out.reserve(count);
    if (alphabetSize <= 256) {
        // One random byte per draw; bytes at or above `limit` are rejected so that every character
        // has exactly limit / alphabetSize byte values mapping to it.
        const unsigned limit = 256 - 256 % alphabetSize;
        std::array<unsigned char, 128> pool{};
        while (out.size() < count) {
            // Enough bytes for the rest in the usual case (rejection rate below one half).
            const std::size_t want = std::min(pool.size(), (count - out.size()) * 2 + 8);
            if (RAND_bytes(pool.data(), static_cast<int>(want)) != 1)
                return {};
            for (std::size_t i = 0; i < want && out.size() < count; ++i)
                if (pool[i] < limit)
                    out.push_back(allowedChars[pool[i] % alphabetSize]);
        }
        OPENSSL_cleanse(pool.data(), pool.size());
        return out;
    }
    // Larger alphabets: 32-bit draws, rejected above the largest multiple of the alphabet size.
    constexpr std::uint64_t kRange = std::uint64_t{1} << 32;
    const std::uint64_t limit = kRange - kRange % alphabetSize;
    std::array<std::uint32_t, 64> pool{};
    while (out.size() < count) {
        if (RAND_bytes(reinterpret_cast<unsigned char *>(pool.data()), static_cast<int>(sizeof(pool))) != 1)
            return {};
        for (std::size_t i = 0; i < pool.size() && out.size() < count; ++i)
            if (pool[i] < limit)
                out.push_back(allowedChars[pool[i] % alphabetSize]);
    }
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
