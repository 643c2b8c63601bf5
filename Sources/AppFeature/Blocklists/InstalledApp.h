#pragma once

// What the application knows of an installed app. On Linux an app is a desktop entry: `url` is the entry's
// file, `signingID` its desktop-entry ID, and a `developer` signature carries the publisher tag that stands
// for a team identifier (the same tag the filter computes for a running process, so a rule picked here
// matches it).

#include <filesystem>
#include <string>
#include <variant>

namespace mirelund::app {

struct InstalledApp {
    // Who signed the app.
    struct Developer {
        std::string teamID;
        bool operator==(const Developer&) const = default;
    };
    // Signed without a team: the system's own code.
    struct Apple {
        bool operator==(const Apple&) const = default;
    };
    // No usable signature.
    struct Unsigned {
        bool operator==(const Unsigned&) const = default;
    };
    using Signature = std::variant<Developer, Apple, Unsigned>;

    std::filesystem::path url;
    std::string name;
    std::string signingID;
    Signature signature;

    bool operator==(const InstalledApp&) const = default;
};

} // namespace mirelund::app
