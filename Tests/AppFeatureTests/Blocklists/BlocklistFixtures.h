/*
 * Builds lists, domains and app rules from plain arguments, so that equal calls give equal values
 * and a test can rebuild what it expects. Numbering starts at 0, so with the same suffix a longer
 * run begins with the whole of a shorter one.
 */
#pragma once

#include "AppFeature/Blocklists/Blocklist.h"

#include <string>
#include <vector>

namespace mirelund::app::testing {

// A list with a fixed identifier ending in `tag`, so tests can tell lists apart and predict derived faces.
inline Blocklist makeList(std::string name, std::vector<std::string> domains, std::vector<AppRule> apps = {},
                          unsigned char tag = 1) {
    Uuid id;
    // Two lists made with the same tag share an identifier, and the default is 1, so a test that
    // holds several has to pass different tags.
    id.bytes[15] = tag;
    return Blocklist{id,           std::move(name), std::move(domains), std::move(apps),
                     std::nullopt, std::nullopt,    std::nullopt};
}

inline std::vector<std::string> numberedDomains(std::size_t count, std::string_view suffix = ".example.com") {
    std::vector<std::string> domains;
    for (std::size_t index = 0; index < count; ++index)
        domains.push_back("site" + std::to_string(index) + std::string(suffix));
    return domains;
}

inline std::vector<AppRule> numberedApps(std::size_t count, std::string_view team = "A1B2C3D4E5") {
    std::vector<AppRule> apps;
    for (std::size_t index = 0; index < count; ++index)
        apps.push_back({"com.vendor.app" + std::to_string(index), std::string(team), "App " + std::to_string(index)});
    return apps;
}

} // namespace mirelund::app::testing
