#pragma once

// The `mirelund` command's arguments, read strictly: one action, the options it takes, each once where it can
// only be once, and nothing else. A mistake is a usage error that says what was wrong.

#include "Platform/Intents/IntentCall.h"

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace mirelund::command {

// Whole minutes a session may last: 1 minute to 24 hours.
inline constexpr long long kFewestMinutes = 1;
inline constexpr long long kMostMinutes = 1440;

// Run from a desktop action: Mirelund asks and answers on the desktop, as there is no terminal.
inline constexpr std::string_view kDesktopOption = "--desktop";

struct ShowHelp {
    bool operator==(const ShowHelp&) const = default;
};

struct UsageError {
    std::string sentence;

    bool operator==(const UsageError&) const = default;
};

using Parsed = std::variant<platform::IntentCall, ShowHelp>;

// `arguments` after the program's name.
[[nodiscard]] std::expected<Parsed, UsageError> parseCommandLine(std::span<const std::string> arguments);

[[nodiscard]] std::string_view usageText();
[[nodiscard]] std::string helpText();

} // namespace mirelund::command
