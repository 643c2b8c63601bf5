#pragma once

// What a person can say or run to start a block or ask the time left, as the application shows it: the two
// shortcut titles, the example phrases, and the phrases for the popover's tip and the settings' section. Fixed
// English with the product's name written in; a list's name goes in exactly as stored.

#include "AppFeature/Blocklists/Blocklist.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

namespace ShortcutActions {
inline constexpr std::string_view startSession = "Start a Session";
inline constexpr std::string_view timeLeft = "Get Time Left";
} // namespace ShortcutActions

namespace SiriPhrases {

inline constexpr std::string_view start = "Start a session in Mirelund";
inline constexpr std::string_view timeLeft = "How long is left in Mirelund";
inline constexpr std::string_view length = "Block for 30 minutes with Mirelund";
inline constexpr std::string_view shortcutsBundleID = "com.apple.shortcuts";

// "Block " + the list's name + " with Mirelund".
[[nodiscard]] std::string block(const Blocklist& list);
// `start` and the example list's phrase; nothing without a list that has a site or an app.
[[nodiscard]] std::optional<std::vector<std::string>> tip(std::span<const Blocklist> lists);
// `start`, the example list's phrase when there is one, `length`, `timeLeft`.
[[nodiscard]] std::vector<std::string> settings(std::span<const Blocklist> lists);
// What a person types for each phrase of `tip`, on this system: "mirelund start", and the example list's
// "mirelund start --list 'Deep work'" (quoted as a shell reads it back).
[[nodiscard]] std::optional<std::vector<std::string>> tipCommands(std::span<const Blocklist> lists);

} // namespace SiriPhrases

} // namespace mirelund::app
