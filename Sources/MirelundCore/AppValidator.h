#pragma once

#include "MirelundCore/AppRule.h"
#include "MirelundCore/DaemonError.h"

#include <array>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

namespace mirelund {

// Which lists of app rules the system accepts. Failures are `invalidApp` or `tooManyApps`; the first failing
// rule in list order decides.
namespace AppValidator {
inline constexpr std::size_t maxApps = 64;
inline constexpr std::size_t maxBundleIDLength = 255;
inline constexpr std::size_t maxNameLength = 64;
inline constexpr std::size_t teamIDLength = 10;
// The built-in system apps a rule may name without a team identifier (exact, case-sensitive).
inline constexpr std::array<std::string_view, 7> appleApps = {
    "com.apple.mail",     "com.apple.Music",  "com.apple.news",    "com.apple.TV",
    "com.apple.podcasts", "com.apple.stocks", "com.apple.weather",
};

// The rules with repeats dropped, once every rule has a well-formed bundle identifier, team and name.
[[nodiscard]] std::expected<std::vector<AppRule>, DaemonError> validateShape(std::span<const AppRule> rules);
// The shape checks, then the count, then that no rule names one of the system's own programs and that only
// the built-in system apps go without a team identifier.
[[nodiscard]] std::expected<std::vector<AppRule>, DaemonError> validate(std::span<const AppRule> rules);
// Whether the identifier names one of the system's own programs, in any letter case.
[[nodiscard]] bool isOwn(std::string_view bundleID);
} // namespace AppValidator

} // namespace mirelund
