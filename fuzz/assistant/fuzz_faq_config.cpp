// The FAQ configuration reader on arbitrary bytes: it must either reject them or produce a
// configuration that writes and reads back to an equal one. The assistant's normalisation runs on
// the same bytes (invalid UTF-8 included): it must not fail, and its result is trimmed with no run
// of spaces.
#include "core/assistant/faq_config.h"
#include "core/assistant/nlu_utils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    if (const auto config = zarvo::FaqConversationsConfig::fromJsonText(bytes)) {
        const std::string written = config->toJsonText();
        const auto reread = zarvo::FaqConversationsConfig::fromJsonText(written);
        check(reread.has_value());
        check(*reread == *config);
        // The written form is a fixed point.
        check(reread->toJsonText() == written);
        // The JSON value reader agrees with the text reader.
        const auto fromValue = zarvo::FaqConversationsConfig::fromJson(config->toJson());
        check(fromValue.has_value() && *fromValue == *config);
    }

    const std::string normalized = zarvo::NLUUtils::normalize(bytes);
    check(normalized.empty() || (normalized.front() != ' ' && normalized.back() != ' '));
    check(normalized.find("  ") == std::string::npos);
    return 0;
}
