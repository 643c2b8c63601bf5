#pragma once

#include "Platform/Dependencies/DependencyValues.h"

#include <functional>
#include <string>
#include <string_view>

namespace mirelund::app {

// How a text a person reads is put into this system's words on its way out (to a notice, a page, the command
// line). The models and clients keep their sentences as written; the program puts its platform words in place
// before anything reads a client that sends texts out, since each is built once with what it found. Until then,
// and in tests and previews, texts go out as given.
struct WordingKey {
    using Value = std::function<std::string(std::string_view)>;
    static Value liveValue(const platform::DependencyValues&) { return {}; }
};
inline constexpr platform::Dependency<WordingKey> wording;

} // namespace mirelund::app
