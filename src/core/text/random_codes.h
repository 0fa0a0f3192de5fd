#pragma once
// Random codes drawn from OpenSSL's CSPRNG (RAND_bytes), uniform over the alphabet.
#include <cstddef>
#include <string>
#include <string_view>

namespace zarvo {

// The 62 letters and digits, upper case first.
inline constexpr std::string_view kLettersAndDigits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Letters, digits and the symbols of account passwords.
inline constexpr std::string_view kLettersDigitsAndSymbols =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#%^&*()_+{}|:<>?[]";
// Lower case first, as used by the secure random string.
inline constexpr std::string_view kLowerUpperAndDigits =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// `count` characters, each chosen uniformly (rejection sampling, no modulo bias) from `allowedChars`.
// `allowedChars` is a list of ASCII characters (a repeated character is simply more likely).
// Gives the empty text when `count` is 0, when `allowedChars` is empty or holds a non-ASCII byte,
// or when the random source fails.
std::string generateRandomCode(std::size_t count, std::string_view allowedChars = kLettersAndDigits);

// 32 characters over letters, digits and "!@#%^&*()_+{}|:<>?[]" (empty text if the random source fails).
std::string generateRandomCodeWithSymbols();

// 12 characters over letters and digits written as "xxxx-xxxx-xxxx" (empty text if the random source fails).
std::string generateSecureRandomString();

}  // namespace zarvo
