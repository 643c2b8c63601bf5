/*
 * Keeps received stretches of the stream as separate pieces keyed by offset, and joins them as add
 * fills the gaps between them. inOrder then needs to look only at the first piece.
 */
#include "Platform/NetFilter/FirstDataAssembly.h"

#include <algorithm>
#include <iterator>

namespace mirelund::platform {

bool FirstDataAssembly::add(std::uint32_t sequence, std::span<const std::byte> payload) {
    // Sequence numbers wrap: the offset is the signed distance from the first byte.
    const auto distance = static_cast<std::int32_t>(sequence - first_);
    // Bytes before the stream's start are cut off: with first_ 1000, 8 bytes at 995 lose 5 and the
    // other 3 land at offset 0.
    if (distance < 0) payload = payload.subspan(std::min<std::size_t>(payload.size(), -std::int64_t{distance}));
    const std::size_t offset = distance < 0 ? 0 : static_cast<std::size_t>(distance);
    if (offset >= reach_ || payload.empty()) return true;
    payload = payload.first(std::min(payload.size(), reach_ - offset));

    // The pieces it overlaps or touches merge with it into one.
    auto from = pieces_.upper_bound(offset);
    // Pieces lie apart, so only the one just before can reach back to this offset.
    if (from != pieces_.begin() && std::prev(from)->first + std::prev(from)->second.size() >= offset) --from;
    auto to = from;
    std::size_t start = offset;
    std::size_t end = offset + payload.size();
    for (; to != pieces_.end() && to->first <= offset + payload.size(); ++to) {
        start = std::min(start, to->first);
        end = std::max(end, to->first + to->second.size());
    }
    // Every piece in the range touches or overlaps the payload, so no hole remains.
    std::vector<std::byte> merged(end - start);
    std::ranges::copy(payload, merged.begin() + static_cast<long>(offset - start));
    for (auto piece = from; piece != to; ++piece) {
        const auto& [at, bytes] = *piece;
        const auto overlapFrom = std::max(at, offset);
        const auto overlapTo = std::min(at + bytes.size(), offset + payload.size());
        if (overlapFrom < overlapTo &&
            !std::ranges::equal(std::span(bytes).subspan(overlapFrom - at, overlapTo - overlapFrom),
                                payload.subspan(overlapFrom - offset, overlapTo - overlapFrom)))
            return false;
        std::ranges::copy(bytes, merged.begin() + static_cast<long>(at - start));
    }
    // Reached only once all overlaps agree, so a refusal leaves pieces_ unchanged.
    pieces_.erase(from, to);
    pieces_.emplace(start, std::move(merged));
    return true;
}

std::span<const std::byte> FirstDataAssembly::inOrder() const {
    // Without a piece at offset 0 nothing is readable yet. The returned view lasts only until an
    // add replaces that piece.
    if (pieces_.empty() || pieces_.begin()->first != 0) return {};
    return pieces_.begin()->second;
}

} // namespace mirelund::platform
