#pragma once

// The one reader of the system's marked block in the hosts file, shared by the daemon that writes the block
// and the application that checks for one, so that both agree byte for byte on what a block is. Every
// operation is a pure function of the file's raw bytes; nothing is decoded as text to find a block.
//
// The bytes are cut into lines at each LF; a CR directly before that LF belongs to the line ending, any other
// CR is an ordinary byte. A region runs from a begin line through the LF of the end line that closes it:
// - a begin line is `beginMarker` alone or followed by a space (and, from the daemon, a session identifier);
// - an end line is exactly `endMarker`;
// - a second begin line before an end line restarts the region there; an end line outside a region is
//   ignored; a region left open at the end of the file is no region.
// A marker line in no region counts for nothing here, but `strayMarkers` names it, so that a removal can take
// it out with the regions: left behind, two such lines could close around a user's lines into a new region.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::HostsRegions {

inline constexpr std::string_view beginMarker = "# BEGIN MIRELUND";
inline constexpr std::string_view endMarker = "# END MIRELUND";

// A half-open range of byte offsets into the file.
struct Range {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;

    bool operator==(const Range&) const = default;
};

// The regions in file order; they never overlap.
[[nodiscard]] std::vector<Range> ranges(std::string_view bytes);
// Every begin or end line outside all regions (a begin that a later begin restarted or that is never closed,
// an end with nothing open), each as its whole line with its line ending, in file order.
[[nodiscard]] std::vector<Range> strayMarkers(std::string_view bytes);
// All that a removal takes out, found in one pass: the regions and the stray marker lines together, in file order
// and never overlapping, and whether any of them is a region.
struct Removal {
    std::vector<Range> ranges;
    bool holdsRegion = false;
};
[[nodiscard]] Removal regionsAndStrayMarkers(std::string_view bytes);
// Whether the bytes hold at least one region.
[[nodiscard]] bool contains(std::string_view bytes);

// The answer of `contains` for bytes taken a piece at a time, so that a file can be checked as it is read
// rather than held whole. The pieces may be cut anywhere, even inside a line ending; between pieces only the
// first bytes of an unfinished line are kept, however long that line grows.
class RegionSearch {
public:
    // The next bytes, after those added before.
    void add(std::string_view piece);
    // Whether the bytes added so far hold a region, their last line ending where they end.
    [[nodiscard]] bool found() const;

private:
    void keepStart(std::string_view part);
    void takeLine(std::string_view content);

    std::string start_;   // of the unfinished line, as much as tells a marker line
    bool longer_ = false; // the unfinished line is longer than start_
    bool open_ = false;
    bool found_ = false;
};
// Whether a region holds a line that would block a name: after trimming spaces and tabs, a line that is
// neither empty nor a comment. Bytes that are not UTF-8 count as such a line. Lines outside regions never do.
[[nodiscard]] bool blocksSomething(std::string_view bytes);

} // namespace mirelund::HostsRegions
