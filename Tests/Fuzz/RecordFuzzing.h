#pragma once

// What every decoder of the JSON codec promises for any bytes at all: it returns, with no sanitizer finding and
// within the fuzzer's time-out, and a record it accepts is written and read back unchanged. A broken promise
// aborts, so that the fuzzer keeps the input.

#include "MirelundCore/Coding/Json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace mirelund::fuzz {

[[nodiscard]] inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Whatever the codec parses, it writes as text that it parses again.
inline void checkJsonText(std::string_view text) {
    const auto json = parseJsonText(text);
    if (json && !parseJsonText(writeJsonText(*json))) std::abort();
}

template <class T>
void checkRecord(std::string_view text) {
    const auto decoded = decodeJsonText<T>(text);
    if (!decoded) return;
    const auto again = decodeJsonText<T>(encodeJsonText(*decoded));
    if (!again || !(*again == *decoded)) std::abort();
}

} // namespace mirelund::fuzz
