#pragma once

// The first bytes a TCP flow sends, put in order from its segments by their sequence numbers, so that a name
// split over segments, sent again or sent out of order reads as the peer will read it. Only the first `reach`
// bytes of the stream are kept, and only bytes some segment carried: a segment far ahead costs nothing. A
// segment that disagrees with bytes already kept is refused, as the peer might take either copy.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace mirelund::platform {

class FirstDataAssembly {
public:
    // `firstSequence`: the sequence number of the flow's first byte of data (its SYN's plus one).
    FirstDataAssembly(std::uint32_t firstSequence, std::size_t reach) : first_(firstSequence), reach_(reach) {}

    // False, keeping nothing of it, when the segment's bytes differ from those kept where they overlap.
    [[nodiscard]] bool add(std::uint32_t sequence, std::span<const std::byte> payload);
    // The bytes from the flow's first on, up to the first gap.
    [[nodiscard]] std::span<const std::byte> inOrder() const;
    [[nodiscard]] bool empty() const { return pieces_.empty(); }

private:
    std::uint32_t first_;
    std::size_t reach_;
    // Runs of bytes by their offset in the stream, apart and not touching.
    std::map<std::size_t, std::vector<std::byte>> pieces_;
};

} // namespace mirelund::platform
