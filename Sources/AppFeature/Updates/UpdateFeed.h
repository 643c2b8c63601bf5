#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace mirelund::app {

// Which appcast the updater reads: the product's own, or a test feed on this machine that a developer names in
// the preference "MirelundFeedURL". Compares by value.
struct UpdateFeed {
    enum class Kind { thisMac, ours };

    Kind kind = Kind::ours;
    // Of `thisMac`: the address exactly as the preference holds it.
    std::string address;

    [[nodiscard]] static UpdateFeed thisMac(std::string address) { return {Kind::thisMac, std::move(address)}; }
    [[nodiscard]] static UpdateFeed ours() { return {}; }

    // `thisMac` only for an http or https address (scheme in any case) with no user name or password, even
    // empty ones, whose host is exactly one of `hostsOnThisMac()` once a bracketed IPv6 literal loses its
    // brackets; `ours` for anything else, an absent or unparsable text included. Never fails.
    [[nodiscard]] static UpdateFeed choosing(const std::optional<std::string>& override);

    static constexpr std::string_view overrideKey = "MirelundFeedURL";
    // The product's appcast, an https address fixed when the application is built.
    [[nodiscard]] static std::string_view ourURL();
    [[nodiscard]] static const std::set<std::string>& hostsOnThisMac();

    // The address the updater asks: the test feed's text unchanged, or `ourURL()`.
    [[nodiscard]] std::string url() const;

    bool operator==(const UpdateFeed&) const = default;
};

// One offered update as the application reads it from the appcast. Compares by value, all fields.
struct AppcastEntry {
    // The item's machine-readable version, a whole decimal number in the feed.
    std::int64_t build = 0;
    // The version shown to people, as the feed gives it.
    std::string version;
    bool isSecurityUpdate = false;

    // The entry of an item, or nothing when its version text is not a whole decimal number that fits 64 bits
    // (an optional sign, then ASCII digits only).
    [[nodiscard]] static std::optional<AppcastEntry> reading(std::string_view versionString,
                                                             std::string displayVersionString, bool isCritical);

    bool operator==(const AppcastEntry&) const = default;
};

} // namespace mirelund::app
