#pragma once

// What is new in each release that brought something worth a page of the tour, and which pages a user who last
// saw `seen` is due under the running version.

#include <span>
#include <string>
#include <vector>

namespace mirelund::app::WhatsNew {

enum class Feature { openAtLogin, apps, window, widget };

struct Release {
    std::string version;
    std::vector<Feature> features;
    bool operator==(const Release&) const = default;
};

struct Announcement {
    Feature feature = Feature::openAtLogin;
    // The version of the release that brought it, as the table writes it.
    std::string version;
    bool operator==(const Announcement&) const = default;
};

// The built-in table.
[[nodiscard]] std::span<const Release> releases();

// The features of every release above `seen` and up to `current`, newest release first, at most three; none
// when either version does not parse. A release whose version does not parse is skipped.
[[nodiscard]] std::vector<Announcement> pick(std::span<const Release> releases, std::string_view seen,
                                             std::string_view current);

} // namespace mirelund::app::WhatsNew
