/*
 * Turns the text of an update feed into offers and picks the one to install. parseAppcast looks up
 * the namespace prefix on the root once and hands it to itemOf, which builds an item or drops it.
 * bestAppcastItem filters such items and ranks them with compareVersions, which cuts both texts
 * into runs and stops at the first pair that compareRuns tells apart. No state is kept between
 * calls, and the items own their strings, so they outlive the parsed document.
 */
#include "Platform/Updates/Appcast.h"

#include <pugixml.hpp>

#include <cctype>
#include <charconv>

namespace mirelund::platform {

namespace {

[[nodiscard]] UpdateError unreadable() {
    return {UpdateError::Code::feedUnreadable, "The update feed could not be read. Try again later."};
}

// The prefix the document binds to our namespace, with its colon; nothing when it binds none.
[[nodiscard]] std::optional<std::string> ourPrefix(const pugi::xml_node& root) {
    for (const auto& attribute : root.attributes()) {
        const std::string_view name = attribute.name();
        // pugixml does not resolve namespaces, so element names are later matched as plain text
        // with this prefix in front: "xmlns:m" gives "m:". A default "xmlns" binding does not
        // count, and the first match wins.
        if (name.starts_with("xmlns:") && std::string_view(attribute.value()) == kAppcastNamespace)
            return std::string(name.substr(6)) + ":";
    }
    return std::nullopt;
}

[[nodiscard]] std::string trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return std::string(text);
}

[[nodiscard]] std::optional<AppcastItem> itemOf(const pugi::xml_node& node, const std::string& prefix) {
    const auto ours = [&](std::string_view name) { return prefix + std::string(name); };
    AppcastItem item;
    item.title = trimmed(node.child_value("title"));
    item.versionString = trimmed(node.child_value(ours("version").c_str()));
    item.displayVersionString = trimmed(node.child_value(ours("shortVersion").c_str()));
    if (item.displayVersionString.empty()) item.displayVersionString = item.versionString;
    // A channel element that is present but blank gives an empty name, not an absent one, so such
    // an item passes only where "" is among the allowed channels.
    if (const auto channel = node.child(ours("channel").c_str())) item.channel = trimmed(channel.child_value());
    item.isCritical = static_cast<bool>(node.child(ours("criticalUpdate").c_str()));
    const auto enclosure = node.child("enclosure");
    item.archiveURL = enclosure.attribute("url").value();
    item.signature = enclosure.attribute(ours("edSignature").c_str()).value();
    const std::string_view length = enclosure.attribute("length").value();
    // A length that is missing, not a number or too large for the field leaves archiveLength at 0,
    // and the item is still kept.
    std::from_chars(length.data(), length.data() + length.size(), item.archiveLength);
    if (item.versionString.empty() || item.archiveURL.empty() || item.signature.empty()) return std::nullopt;
    return item;
}

// 0 for a digit, 1 for a letter, 2 for anything else, which stands alone as a separator.
[[nodiscard]] int classOf(char c) {
    if (std::isdigit(static_cast<unsigned char>(c))) return 0;
    return std::isalpha(static_cast<unsigned char>(c)) ? 1 : 2;
}

// The next run of digits, of letters, or one other byte.
[[nodiscard]] std::string_view nextRun(std::string_view& text) {
    // The text must not be empty. At least one byte is taken, so a loop over runs ends: "2.beta10"
    // comes apart as "2", ".", "beta", "10".
    const auto kind = classOf(text.front());
    std::size_t length = 1;
    while (kind != 2 && length < text.size() && classOf(text[length]) == kind) ++length;
    const auto run = text.substr(0, length);
    text.remove_prefix(length);
    return run;
}

[[nodiscard]] int compareRuns(std::string_view left, std::string_view right) {
    const bool leftDigits = std::isdigit(static_cast<unsigned char>(left.front()));
    const bool rightDigits = std::isdigit(static_cast<unsigned char>(right.front()));
    if (leftDigits && rightDigits) {
        while (left.size() > 1 && left.front() == '0') left.remove_prefix(1);
        while (right.size() > 1 && right.front() == '0') right.remove_prefix(1);
        // Without leading zeros the longer number is the larger, so "10" beats "9" with no
        // conversion that could overflow. Equal lengths fall through to the byte comparison, which
        // then agrees with numeric order.
        if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;
    } else if (leftDigits != rightDigits) {
        // A number is a later release than a word in its place ("2.0" after "2.beta").
        return leftDigits ? 1 : -1;
    }
    const auto order = left.compare(right);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

} // namespace

std::expected<std::vector<AppcastItem>, UpdateError> parseAppcast(std::string_view xml) {
    pugi::xml_document document;
    // No entity expansion beyond XML's own, and no external documents: pugixml reads neither.
    if (!document.load_buffer(xml.data(), xml.size(), pugi::parse_default & ~pugi::parse_doctype))
        return std::unexpected(unreadable());
    const auto root = document.child("rss");
    const auto channel = root.child("channel");
    if (!channel) return std::unexpected(unreadable());
    std::vector<AppcastItem> items;
    const auto prefix = ourPrefix(root);
    // A feed that never binds the namespace is readable but offers nothing, so this is an empty
    // success, not an error.
    if (!prefix) return items;
    for (const auto& node : channel.children("item")) {
        if (auto item = itemOf(node, *prefix)) items.push_back(std::move(*item));
    }
    return items;
}

int compareVersions(std::string_view left, std::string_view right) {
    while (!left.empty() && !right.empty()) {
        if (const auto order = compareRuns(nextRun(left), nextRun(right))) return order;
    }
    if (left.empty() && right.empty()) return 0;
    // One text is a prefix of the other, run for run, and whatever is left over makes the longer
    // one later: "2.0.1" follows "2.0".
    return left.empty() ? -1 : 1;
}

std::optional<AppcastItem> bestAppcastItem(const std::vector<AppcastItem>& items, std::string_view currentVersion,
                                           const std::set<std::string>& allowedChannels,
                                           const std::optional<std::string>& skippedVersion) {
    const AppcastItem* best = nullptr;
    for (const auto& item : items) {
        if (item.channel && !allowedChannels.contains(*item.channel)) continue;
        if (skippedVersion && item.versionString == *skippedVersion) continue;
        if (compareVersions(item.versionString, currentVersion) <= 0) continue;
        // Only a strictly later version replaces the choice, so among equal versions the first in
        // the feed stays.
        if (!best || compareVersions(item.versionString, best->versionString) > 0) best = &item;
    }
    return best ? std::optional(*best) : std::nullopt;
}

} // namespace mirelund::platform
