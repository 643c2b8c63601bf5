#pragma once

// The application's two shortcuts, offered without any setting up: starting a session and asking the time
// left, each with its phrases, short title and image. On this system they are the desktop entry's actions,
// named by each shortcut's first phrase and running the `mirelund` command; the other phrases are what the
// command's help and the Siri tip show in words.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

struct AppShortcut {
    // One piece of a phrase: fixed text, or a place for the application's name or a parameter.
    struct Piece {
        enum class Kind { text, applicationName, list, duration };
        Kind kind = Kind::text;
        std::string_view text;

        bool operator==(const Piece&) const = default;
    };
    using Phrase = std::vector<Piece>;
    enum class Intent { startSession, timeLeft };

    Intent intent = Intent::startSession;
    std::vector<Phrase> phrases;
    std::string_view shortTitle;
    std::string_view systemImage;
    // The desktop action that stands for it, and the command's words it runs.
    std::string_view actionID;
    std::string_view commandAction;

    // The phrase with the application's name put in; a parameter is shown as its place ("[list]").
    [[nodiscard]] static std::string spoken(const Phrase& phrase, std::string_view applicationName);
};

struct MirelundShortcuts {
    [[nodiscard]] static std::span<const AppShortcut> appShortcuts();
    // The desktop actions carry no parameters, so there are no values to learn again after a list edit.
    static void updateAppShortcutParameters() {}
};

} // namespace mirelund::app
