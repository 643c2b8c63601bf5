#include "DaemonCore/HostsDocument.h"

#include "MirelundCore/Uuid.h"

namespace mirelund::daemon::HostsDocument {
namespace {

constexpr std::string_view kWww = "www.";
constexpr std::string_view kComment = "# Managed by Mirelund. Edits inside this block are overwritten.";
constexpr std::string_view kAddresses[] = {"127.0.0.1", "::1"};

void appendLine(std::string& text, std::initializer_list<std::string_view> parts) {
    for (const auto part : parts) text += part;
    text += '\n';
}

[[nodiscard]] std::string renderBlock(std::span<const std::string> domains, const Uuid& sessionID) {
    std::string block;
    appendLine(block, {beginMarker, " ", sessionID.text()});
    appendLine(block, {kComment});
    for (const auto& name : names(domains)) {
        for (const auto address : kAddresses) appendLine(block, {address, "\t", name});
    }
    appendLine(block, {endMarker});
    return block;
}

// The bytes as the parts outside the marked regions and stray markers, with nothing appended yet.
Rewrite keptParts(std::string_view bytes) {
    // Stray markers go too: one left behind could close a new region around the user's lines in between.
    const auto removed = HostsRegions::regionsAndStrayMarkers(bytes);
    Rewrite rewrite{{}, {}, removed.holdsRegion};
    auto& kept = rewrite.kept;
    kept.reserve(removed.ranges.size() + 1);
    std::size_t from = 0;
    for (const auto& region : removed.ranges) {
        const auto lower = static_cast<std::size_t>(region.lowerBound);
        if (lower > from) kept.push_back(bytes.substr(from, lower - from));
        from = static_cast<std::size_t>(region.upperBound);
    }
    if (from < bytes.size()) kept.push_back(bytes.substr(from));
    return rewrite;
}

} // namespace

std::vector<std::string> names(std::span<const std::string> domains) {
    std::vector<std::string> result;
    result.reserve(domains.size() * 2);
    for (const auto& domain : domains) {
        result.push_back(domain);
        if (!domain.starts_with(kWww)) result.push_back(std::string(kWww) + domain);
    }
    return result;
}

std::vector<std::string_view> Rewrite::pieces() const {
    auto all = kept;
    if (!appended.empty()) all.push_back(appended);
    return all;
}

bool Rewrite::equals(std::string_view bytes) const {
    for (const auto part : kept) {
        if (!bytes.starts_with(part)) return false;
        bytes.remove_prefix(part.size());
    }
    return bytes == appended;
}

std::string Rewrite::text() const {
    std::size_t size = appended.size();
    for (const auto part : kept) size += part.size();
    std::string result;
    result.reserve(size);
    for (const auto part : kept) result += part;
    result += appended;
    return result;
}

bool containsManagedRegion(std::string_view bytes) { return HostsRegions::contains(bytes); }

Rewrite removal(std::string_view bytes) { return keptParts(bytes); }

std::string removingManagedRegion(std::string_view bytes) { return removal(bytes).text(); }

Rewrite application(std::span<const std::string> domains, const Uuid& sessionID, std::string_view bytes) {
    auto rewrite = keptParts(bytes);
    // An unended last line gets a line feed and nothing else, so that its bytes are as they were once the block
    // is taken out again; only a line that the feed would make read as one of our markers is ended by "\r\n",
    // keeping its own carriage return inside it.
    if (!rewrite.kept.empty() && !rewrite.kept.back().ends_with('\n')) {
        const auto last = rewrite.kept.back().substr(rewrite.kept.back().rfind('\n') + 1);
        const auto line = last.substr(0, last.size() - 1);
        const bool readsAsMarker = last.ends_with('\r') && !HostsRegions::regionsAndStrayMarkers(line).ranges.empty();
        rewrite.appended = readsAsMarker ? "\r\n" : "\n";
    }
    rewrite.appended += renderBlock(domains, sessionID);
    return rewrite;
}

std::string applying(std::span<const std::string> domains, const Uuid& sessionID, std::string_view bytes) {
    return application(domains, sessionID, bytes).text();
}

} // namespace mirelund::daemon::HostsDocument
