/*
 * Builds the example phrases and commands shown to the person from their own saved lists. The
 * first list that isn't empty serves as the example throughout; without one, the tips give
 * nothing, while the settings phrases just leave out the list phrase.
 */
#include "AppFeature/Intents/SiriPhrases.h"

#include <algorithm>

namespace mirelund::app::SiriPhrases {
namespace {

// The first saved list with a site or an app.
[[nodiscard]] const Blocklist* example(std::span<const Blocklist> lists) {
    // The result points into the caller's lists and is valid only as long as they are.
    const auto found = std::ranges::find_if(lists, [](const Blocklist& list) { return !list.isEmpty(); });
    return found == lists.end() ? nullptr : &*found;
}

// The name as a POSIX shell reads it back: bare when it is plain, else in single quotes.
[[nodiscard]] std::string shellWord(std::string_view name) {
    // An empty name must be quoted, or the shell would see no argument at all. Letters outside
    // ASCII also lead to quoting.
    const bool plain = !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
    if (plain) return std::string(name);
    std::string quoted = "'";
    // A single quote can't appear inside single quotes, so each one closes them, adds an escaped
    // quote and opens them again: It's becomes 'It'\''s'.
    for (const char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

std::optional<std::vector<std::string>> tipCommands(std::span<const Blocklist> lists) {
    const auto* list = example(lists);
    if (!list) return std::nullopt;
    return std::vector<std::string>{"mirelund start", "mirelund start --list " + shellWord(list->name)};
}

std::string block(const Blocklist& list) { return "Block " + list.name + " with Mirelund"; }

std::optional<std::vector<std::string>> tip(std::span<const Blocklist> lists) {
    const auto* list = example(lists);
    if (!list) return std::nullopt;
    return std::vector<std::string>{std::string(start), block(*list)};
}

std::vector<std::string> settings(std::span<const Blocklist> lists) {
    std::vector<std::string> phrases{std::string(start)};
    // Gives four phrases with an example list and three without.
    if (const auto* list = example(lists)) phrases.push_back(block(*list));
    phrases.emplace_back(length);
    phrases.emplace_back(timeLeft);
    return phrases;
}

} // namespace mirelund::app::SiriPhrases
