/*
 * Turns site domains into everyday names and into the example line of a list. `examples` asks
 * `name` for each domain in turn, and `name` consults one table that is built on first use and
 * only read afterwards. The names are views of string literals, so they stay valid after the call
 * that returned them.
 */
#include "AppFeature/FirstBlock/SiteNames.h"

#include <algorithm>
#include <unordered_map>

namespace mirelund::app::SiteNames {

namespace {

struct Site {
    std::string_view name;
    std::vector<std::string_view> domains;
};

// Each domain is one of the built-in lists', and carries one site only.
const std::unordered_map<std::string_view, std::string_view>& byDomain() {
    // Built once, on the first lookup; the language makes that initialization thread-safe.
    static const auto table = [] {
        const std::vector<Site> sites{
            {"Reddit", {"reddit.com", "old.reddit.com", "new.reddit.com", "redd.it"}},
            {"X", {"x.com", "twitter.com", "mobile.twitter.com"}},
            {"Instagram", {"instagram.com"}},
            {"Facebook", {"facebook.com", "m.facebook.com"}},
            {"TikTok", {"tiktok.com"}},
            {"LinkedIn", {"linkedin.com"}},
            {"Hacker News", {"news.ycombinator.com"}},
            {"The Verge", {"theverge.com"}},
            {"BBC", {"bbc.com", "bbc.co.uk"}},
            {"The New York Times", {"nytimes.com"}},
            {"YouTube", {"youtube.com", "m.youtube.com", "youtu.be"}},
            {"Netflix", {"netflix.com"}},
            {"Twitch", {"twitch.tv"}},
            {"Amazon", {"amazon.com", "amazon.co.uk", "amazon.de"}},
            {"eBay", {"ebay.com"}},
            {"Temu", {"temu.com"}},
            {"Etsy", {"etsy.com"}},
            {"Steam", {"steampowered.com", "store.steampowered.com"}},
            {"Roblox", {"roblox.com"}},
            {"Chess.com", {"chess.com"}},
            {"ESPN", {"espn.com"}},
            {"NBA", {"nba.com"}},
            {"Formula 1", {"formula1.com"}},
        };
        std::unordered_map<std::string_view, std::string_view> map;
        // Flips the rows from site-to-domains into domain-to-site. `emplace` keeps an existing
        // entry, so a domain listed twice would stay with its earlier site.
        for (const auto& site : sites)
            for (const auto domain : site.domains) map.emplace(domain, site.name);
        return map;
    }();
    return table;
}

} // namespace

std::optional<std::string_view> name(std::string_view domain) {
    std::string key(domain);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string_view bare = key;
    if (bare.starts_with("www.")) bare.remove_prefix(4);
    const auto found = byDomain().find(bare);
    if (found == byDomain().end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> examples(const std::vector<std::string>& domains) {
    constexpr std::size_t kShown = 3;
    std::vector<std::string_view> taken;
    bool more = false;
    for (const auto& domain : domains) {
        const auto found = name(domain);
        if (!found) {
            // A nameless domain can't be shown but still counts as more: "reddit.com" with one
            // unknown domain gives "Reddit…".
            more = true;
            continue;
        }
        // Tested before the limit, so another domain of a site already shown adds no ellipsis,
        // even when three names are taken.
        if (std::find(taken.begin(), taken.end(), *found) != taken.end()) continue;
        if (taken.size() == kShown) more = true;
        else taken.push_back(*found);
    }
    if (taken.empty()) return std::nullopt;
    std::string line;
    for (const auto shown : taken) line += (line.empty() ? "" : ", ") + std::string(shown);
    return more ? line + "\u2026" : line;
}

} // namespace mirelund::app::SiteNames
