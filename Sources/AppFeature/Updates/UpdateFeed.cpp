/*
 * Decides which appcast address the updater reads and turns an item's version text into a number.
 * `choosing` lets an override through one test after another and falls back to the built-in feed
 * at the first that fails, so `url` has only to look at the kind. `reading` is just as strict: the
 * whole text has to be a number, or there is no entry.
 */
#include "AppFeature/Updates/UpdateFeed.h"

#include "Platform/Updates/UpdateBuildSettings.h"
#include "Platform/Updates/UrlComponents.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>

namespace mirelund::app {

namespace {

[[nodiscard]] std::string lowercased(std::string text) {
    // Taken as unsigned char, since `std::tolower` is undefined for negative values other than
    // EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

UpdateFeed UpdateFeed::choosing(const std::optional<std::string>& override) {
    if (!override) return ours();
    const auto parts = platform::UrlComponents::parse(*override);
    if (!parts || !parts->scheme) return ours();
    const auto scheme = lowercased(*parts->scheme);
    if (scheme != "http" && scheme != "https") return ours();
    if (parts->user || parts->password || !parts->host) return ours();
    std::string_view host = *parts->host;
    // "[::1]" becomes "::1". The length test keeps `front` and `back` off an empty host and stops
    // a lone bracket from counting as both ends.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (!hostsOnThisMac().contains(std::string(host))) return ours();
    return thisMac(*override);
}

std::string_view UpdateFeed::ourURL() { return platform::updates::kProductFeedURL; }

const std::set<std::string>& UpdateFeed::hostsOnThisMac() {
    static const std::set<std::string> hosts(std::begin(platform::kLoopbackHosts), std::end(platform::kLoopbackHosts));
    return hosts;
}

std::string UpdateFeed::url() const { return kind == Kind::thisMac ? address : std::string(ourURL()); }

std::optional<AppcastEntry> AppcastEntry::reading(std::string_view versionString, std::string displayVersionString,
                                                  bool isCritical) {
    auto digits = versionString;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // The equal sizes show that no plus was removed. For "+-5" they differ, so the minus stays and
    // fails the digit test.
    const bool negative = digits.starts_with('-') && digits.size() == versionString.size();
    if (negative) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Parsed with its sign, so that the most negative value still fits.
    const auto signedText = negative ? versionString : digits;
    std::int64_t build = 0;
    // `from_chars` takes a minus but no plus, which is why the plus was stripped. It reports
    // overflow as an error: -9223372036854775808 is read, 9223372036854775808 is refused.
    const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), build);
    if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return AppcastEntry{build, std::move(displayVersionString), isCritical};
}

} // namespace mirelund::app
