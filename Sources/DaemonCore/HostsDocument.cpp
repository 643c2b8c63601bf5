#include "DaemonCore/HostsDocument.h"

#include "MirelundCore/Uuid.h"

#include <algorithm>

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

// Appends the bytes without the marked regions and stray markers.
void appendKept(std::string& kept, std::string_view bytes) {
    // Stray markers go too: one left behind could close a new region around the user's lines in between.
    auto removed = HostsRegions::ranges(bytes);
    const auto stray = HostsRegions::strayMarkers(bytes);
    removed.insert(removed.end(), stray.begin(), stray.end());
    std::ranges::sort(removed, {}, &HostsRegions::Range::lowerBound);
    if (kept.capacity() < kept.size() + bytes.size()) kept.reserve(kept.size() + bytes.size());
    std::size_t from = 0;
    for (const auto& region : removed) {
        const auto lower = static_cast<std::size_t>(region.lowerBound);
        kept.append(bytes.substr(from, lower - from));
        from = static_cast<std::size_t>(region.upperBound);
    }
    kept.append(bytes.substr(from));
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

bool containsManagedRegion(std::string_view bytes) { return HostsRegions::contains(bytes); }

std::string removingManagedRegion(std::string_view bytes) {
    std::string kept;
    appendKept(kept, bytes);
    return kept;
}

std::string applying(std::span<const std::string> domains, const Uuid& sessionID, std::string_view bytes) {
    // Sized once for the whole text: a second growth would copy a file of megabytes again.
    const auto block = renderBlock(domains, sessionID);
    std::string result;
    result.reserve(bytes.size() + 1 + block.size());
    appendKept(result, bytes);
    if (!result.empty() && result.back() != '\n') result += '\n';
    result += block;
    return result;
}

} // namespace mirelund::daemon::HostsDocument
