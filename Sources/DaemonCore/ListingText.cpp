/*
 * Cuts text into lines and trims them. The splitter scans for break sequences and yields views;
 * trimmedLines trims those views and copies what is left into strings of its own. The views borrow
 * the text, so it must outlive them.
 */
#include "DaemonCore/ListingText.h"

namespace mirelund::daemon::ListingText {

namespace {

// The length of the line break that starts `rest`, or 0. CR LF needs no case of its own: the empty line
// between the two is dropped.
std::size_t lineBreakLength(std::string_view rest) {
    // The view must not be empty; the loop in lines guarantees that by calling only while at is
    // below the size.
    const char first = rest.front();
    if (first == '\n' || first == '\r' || first == '\v' || first == '\f') return 1;
    if (rest.starts_with("\xC2\x85")) return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
    return 0;
}

} // namespace

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> found;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = lineBreakLength(text.substr(at));
        if (length == 0) {
            ++at;
            continue;
        }
        // In "a\r\nb" the CR pushes "a" and moves start to 2; the LF at 2 then finds at equal to
        // start and pushes nothing.
        if (at > start) found.push_back(text.substr(start, at - start));
        at += length;
        start = at;
    }
    // The last line may end without a break.
    if (start < text.size()) found.push_back(text.substr(start));
    return found;
}

std::vector<std::string> trimmedLines(std::string_view text) {
    std::vector<std::string> found;
    for (const auto line : lines(text))
        if (const auto trimmed = trimming(line, " \t"); !trimmed.empty()) found.emplace_back(trimmed);
    return found;
}

std::string_view trimming(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    // A character to keep exists here, so the second search cannot fail: "  ab " gives 3 - 2 + 1 =
    // 2 characters.
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

} // namespace mirelund::daemon::ListingText
