/*
 * Rewrites conntrack's text output into the forms the tool prints, working line by line on words
 * cut at spaces. For a listing, stateLine() builds a line from two endpoint() results, each a host
 * and, where found, a port, looked up by key through value(). For a deletion, deletedCount() looks
 * for the closing line and reads the number in front of it. Lines that do not fit are skipped
 * without an error.
 */
#include "PfTool/StateListing.h"

#include "DaemonCore/ListingText.h"
#include "PfTool/Address.h"

#include <charconv>
#include <ranges>
#include <vector>

namespace mirelund::pftool {

namespace {

// Runs of spaces give empty pieces, which are dropped so that words can be counted by position.
// The views point into `line` and must not outlive its text.
std::vector<std::string_view> listingWords(std::string_view line) {
    std::vector<std::string_view> found;
    for (const auto piece : std::views::split(line, ' '))
        if (!piece.empty()) found.emplace_back(piece.begin(), piece.end());
    return found;
}

// The first value of `key=` on the line: the original direction comes before the reply.
std::optional<std::string_view> value(const std::vector<std::string_view>& words, std::string_view key) {
    for (const auto word : words)
        if (word.size() > key.size() && word.starts_with(key) && word[key.size()] == '=')
            return word.substr(key.size() + 1);
    return std::nullopt;
}

bool isNumber(std::string_view text) {
    unsigned value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && stop == text.data() + text.size();
}

std::optional<std::string> endpoint(const std::vector<std::string_view>& words, std::string_view hostKey,
                                    std::string_view portKey) {
    const auto host = value(words, hostKey);
    if (!host) return std::nullopt;
    const auto address = parseAddress(*host);
    if (!address) return std::nullopt;
    auto port = value(words, portKey);
    // ICMP entries carry "id" in place of ports, and both endpoints then show the same one.
    if (!port) port = value(words, "id");
    if (!port || !isNumber(*port)) return address->text;
    return address->family == Family::ipv4 ? address->text + ":" + std::string(*port)
                                           : address->text + "[" + std::string(*port) + "]";
}

// "tcp 6 431999 ESTABLISHED src=…": the words before the first key are the protocol's name and number, the
// time-out and, for TCP, the state.
std::optional<std::string> stateLine(std::string_view entry) {
    const auto parts = listingWords(entry);
    const auto source = endpoint(parts, "src", "sport");
    const auto destination = endpoint(parts, "dst", "dport");
    // Without two readable addresses there is no entry to show, which is how the tracker's closing
    // count is dropped.
    if (parts.size() < 3 || !source || !destination) return std::nullopt;
    std::string line = "all " + std::string(parts[0]) + " " + *source + " -> " + *destination;
    // The fourth word is a state only if it is no key: "tcp 6 431999 ESTABLISHED src=…" adds
    // ESTABLISHED, while in "udp 17 29 src=…" it is already the source and is left out.
    if (parts.size() > 3 && !parts[3].contains('=')) line += " " + std::string(parts[3]);
    return line;
}

} // namespace

std::string stateLines(std::string_view conntrackListing) {
    std::string listing;
    for (const auto entry : daemon::ListingText::lines(conntrackListing))
        if (const auto line = stateLine(entry)) listing += *line + "\n";
    return listing;
}

std::optional<std::size_t> deletedCount(std::string_view conntrackOutput) {
    constexpr std::string_view kClosing = " flow entries have been deleted.";
    for (const auto line : daemon::ListingText::lines(conntrackOutput)) {
        if (!line.ends_with(kClosing)) continue;
        const auto numbers = listingWords(line.substr(0, line.size() - kClosing.size()));
        // Guards back() below, which needs at least one word.
        if (numbers.empty()) continue;
        std::size_t count = 0;
        // The count is the last word before the closing text, whatever the program prints ahead of
        // it: "conntrack: 3 flow entries have been deleted." gives 3. If that word is not wholly a
        // number, the search goes on with the next line.
        const auto last = numbers.back();
        const auto [stop, error] = std::from_chars(last.data(), last.data() + last.size(), count);
        if (error == std::errc() && stop == last.data() + last.size()) return count;
    }
    return std::nullopt;
}

} // namespace mirelund::pftool
