/*
 * Reads and writes the widget's own addresses, which come in two forms: one that opens the current
 * state and one that starts a block with a token and an armed press's identifier. read() takes the
 * address apart from the outside in, decodes the query and returns nothing at the first part that
 * does not fit. url() goes the other way and encodes the token so that read() gets the same bytes
 * back.
 */
#include "WidgetFeature/WidgetLink.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include <vector>

namespace mirelund::widget {

namespace {

constexpr std::string_view kScheme = "mirelund";

struct QueryItem {
    std::string name;
    std::optional<std::string> value;
};

[[nodiscard]] int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoded; a '%' not followed by two hex digits makes the whole address unreadable.
[[nodiscard]] std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

[[nodiscard]] std::optional<std::vector<QueryItem>> queryItems(std::string_view query) {
    std::vector<QueryItem> items;
    std::size_t begin = 0;
    // The bound is inclusive, so an empty query, or one ending in '&', still yields a last item
    // with an empty name.
    while (begin <= query.size()) {
        const auto end = std::min(query.find('&', begin), query.size());
        const auto part = query.substr(begin, end - begin);
        const auto equals = part.find('=');
        // Splitting comes before decoding, so an encoded separator stays part of its value:
        // "token=a%26b" gives the token "a&b". Only the first '=' divides a part.
        auto name = percentDecoded(part.substr(0, equals));
        if (!name) return std::nullopt;
        // An item without '=' keeps no value at all, while "token=" has an empty one.
        std::optional<std::string> value;
        if (equals != std::string_view::npos) {
            value = percentDecoded(part.substr(equals + 1));
            if (!value) return std::nullopt;
        }
        items.push_back({std::move(*name), std::move(value)});
        begin = end + 1;
    }
    return items;
}

[[nodiscard]] const QueryItem* firstNamed(const std::vector<QueryItem>& items, std::string_view name) {
    for (const auto& item : items) {
        if (item.name == name) return &item;
    }
    return nullptr;
}

// Only unreserved characters go through as they are.
[[nodiscard]] std::string percentEncoded(std::string_view text) {
    std::string encoded;
    for (const char c : text) {
        // The character functions need a non-negative value, and the hex form needs the plain
        // byte. Each byte is encoded by itself, so a space becomes %20 and a two-byte UTF-8 letter
        // becomes two groups.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') encoded += c;
        else encoded += fmt::format("%{:02X}", u);
    }
    return encoded;
}

} // namespace

std::optional<WidgetLink> WidgetLink::read(std::string_view address) {
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || address.substr(0, colon) != kScheme) return std::nullopt;
    auto rest = address.substr(colon + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    // The fragment goes first, so that a '?' inside it is not taken for the start of the query.
    if (const auto fragment = rest.find('#'); fragment != std::string_view::npos) rest = rest.substr(0, fragment);
    const auto question = rest.find('?');
    const auto beforeQuery = rest.substr(0, question);
    // The host ends at the first '/', and whatever path follows is ignored. User names, ports,
    // bracketed hosts and encoded hosts are refused by their characters in the next check.
    const auto host = beforeQuery.substr(0, beforeQuery.find('/'));
    if (host.empty() || host.find_first_of("@:[]%") != std::string_view::npos) return std::nullopt;
    if (host == "now") {
        // Even a bare '?' with nothing behind it makes this form unreadable.
        if (question != std::string_view::npos) return std::nullopt;
        return now();
    }
    if (host != "start" || question == std::string_view::npos) return std::nullopt;
    const auto items = queryItems(rest.substr(question + 1));
    if (!items) return std::nullopt;
    // If a name is repeated, its first item alone counts, even when that one has no value and a
    // later one does. Names other than these two are ignored.
    const auto* token = firstNamed(*items, "token");
    if (!token || !token->value || token->value->empty()) return std::nullopt;
    const auto* arm = firstNamed(*items, "arm");
    if (!arm || !arm->value) return std::nullopt;
    const auto armID = Uuid::parse(*arm->value);
    if (!armID) return std::nullopt;
    return start(*token->value, *armID);
}

std::optional<std::string> WidgetLink::url() const {
    if (std::holds_alternative<Now>(link)) return fmt::format("{}://now", kScheme);
    const auto& start = std::get<Start>(link);
    if (start.token.empty()) return std::nullopt;
    for (const char c : start.token) {
        // Control characters make the link unavailable. Without the cast, bytes of non-ASCII text
        // would be negative where char is signed, and would be refused too.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    }
    return fmt::format("{}://start?token={}&arm={}", kScheme, percentEncoded(start.token), start.armID.text());
}

} // namespace mirelund::widget
