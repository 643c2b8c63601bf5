#include "MirelundCore/HostsRegions.h"

#include "MirelundCore/Text/Unicode.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace mirelund::HostsRegions {
namespace {

// One line as offsets into the bytes: its content ends before the line ending, the line after it.
struct Line {
    std::size_t start = 0;
    std::size_t contentEnd = 0;
    std::size_t end = 0;
};

template <class Visit>
void forEachLine(std::string_view bytes, Visit visit) {
    std::size_t start = 0;
    while (start < bytes.size()) {
        const auto feed = bytes.find('\n', start);
        if (feed == std::string_view::npos) {
            visit(Line{start, bytes.size(), bytes.size()});
            return;
        }
        const auto contentEnd = feed > start && bytes[feed - 1] == '\r' ? feed - 1 : feed;
        visit(Line{start, contentEnd, feed + 1});
        start = feed + 1;
    }
}

std::string_view content(std::string_view bytes, const Line& line) {
    return bytes.substr(line.start, line.contentEnd - line.start);
}

bool isBeginLine(std::string_view content) {
    if (!content.starts_with(beginMarker)) return false;
    return content.size() == beginMarker.size() || content[beginMarker.size()] == ' ';
}

bool isEndLine(std::string_view content) { return content == endMarker; }

bool blocksAName(std::string_view content) {
    const auto text = trimmingWhitespace(decodeUtf8Lossy(content));
    return !text.empty() && !text.starts_with('#');
}

enum class Marker { begin, end };

struct MarkerLine {
    Line line;
    Marker kind;
};

// Both markers carry the name, which an ordinary hosts line almost never does, so searching for it finds
// every marker line in one quick sweep instead of cutting a file of hundreds of thousands of lines into lines.
constexpr std::string_view kMarkerName = "MIRELUND";
static_assert(beginMarker.find(kMarkerName) != std::string_view::npos);
static_assert(endMarker.find(kMarkerName) != std::string_view::npos);

// The begin and end lines in file order.
std::vector<MarkerLine> markerLines(std::string_view bytes) {
    std::vector<MarkerLine> found;
    for (auto at = bytes.find(kMarkerName); at != std::string_view::npos;) {
        const auto previousFeed = at == 0 ? std::string_view::npos : bytes.rfind('\n', at - 1);
        const auto start = previousFeed == std::string_view::npos ? 0 : previousFeed + 1;
        const auto feed = bytes.find('\n', at);
        Line line{start, bytes.size(), bytes.size()};
        if (feed != std::string_view::npos)
            line = {start, feed > start && bytes[feed - 1] == '\r' ? feed - 1 : feed, feed + 1};
        const auto text = content(bytes, line);
        if (isBeginLine(text)) found.push_back({line, Marker::begin});
        else if (isEndLine(text)) found.push_back({line, Marker::end});
        if (line.end >= bytes.size()) break;
        at = bytes.find(kMarkerName, line.end);
    }
    return found;
}

Range rangeOf(const Line& line) { return {static_cast<std::int64_t>(line.start), static_cast<std::int64_t>(line.end)}; }

// The regions (a begin line with the first end line after it, a later begin reopening) and the marker lines
// left outside them, from one pass over the markers.
struct Pairing {
    std::vector<Range> regions;
    std::vector<Range> stray;
};

Pairing pairMarkers(std::string_view bytes) {
    Pairing pairing;
    const auto markers = markerLines(bytes);
    const MarkerLine* open = nullptr;
    for (const auto& marker : markers) {
        if (marker.kind == Marker::begin) {
            if (open) pairing.stray.push_back(rangeOf(open->line));
            open = &marker;
        } else if (open) {
            pairing.regions.push_back({rangeOf(open->line).lowerBound, rangeOf(marker.line).upperBound});
            open = nullptr;
        } else {
            pairing.stray.push_back(rangeOf(marker.line));
        }
    }
    if (open) pairing.stray.push_back(rangeOf(open->line));
    return pairing;
}

} // namespace

std::vector<Range> ranges(std::string_view bytes) { return pairMarkers(bytes).regions; }

std::vector<Range> strayMarkers(std::string_view bytes) { return pairMarkers(bytes).stray; }

Removal regionsAndStrayMarkers(std::string_view bytes) {
    auto pairing = pairMarkers(bytes);
    Removal removal{std::move(pairing.regions), false};
    removal.holdsRegion = !removal.ranges.empty();
    removal.ranges.insert(removal.ranges.end(), pairing.stray.begin(), pairing.stray.end());
    std::ranges::sort(removal.ranges, {}, &Range::lowerBound);
    return removal;
}

bool contains(std::string_view bytes) {
    RegionSearch search;
    search.add(bytes);
    return search.found();
}

namespace {

// Enough of a line to tell a marker line: a longer line cannot be an end line, and whether it is a begin line
// shows in its first bytes.
constexpr std::size_t kLineStartKept = 32;
static_assert(kLineStartKept > beginMarker.size() && kLineStartKept > endMarker.size());

} // namespace

void RegionSearch::add(std::string_view piece) {
    const auto firstFeed = piece.find('\n');
    if (firstFeed == std::string_view::npos) {
        keepStart(piece);
        return;
    }
    // The line the last piece left unfinished ends here; its line ending may have been cut after the CR.
    keepStart(piece.substr(0, firstFeed));
    const std::string_view started = start_;
    takeLine(!longer_ && started.ends_with('\r') ? started.substr(0, started.size() - 1) : started);
    start_.clear();
    longer_ = false;
    piece.remove_prefix(firstFeed + 1);
    const auto lastFeed = piece.rfind('\n');
    if (lastFeed != std::string_view::npos) {
        const auto lines = piece.substr(0, lastFeed + 1);
        for (const auto& marker : markerLines(lines)) takeLine(content(lines, marker.line));
        piece.remove_prefix(lastFeed + 1);
    }
    keepStart(piece);
}

bool RegionSearch::found() const { return found_ || (open_ && !longer_ && isEndLine(start_)); }

void RegionSearch::keepStart(std::string_view part) {
    const auto room = kLineStartKept - start_.size();
    start_ += part.substr(0, room);
    longer_ = longer_ || part.size() > room;
}

void RegionSearch::takeLine(std::string_view text) {
    if (isBeginLine(text)) open_ = true;
    else if (isEndLine(text) && open_) {
        found_ = true;
        open_ = false;
    }
}

bool blocksSomething(std::string_view bytes) {
    for (const auto& region : ranges(bytes)) {
        const auto regionBytes = bytes.substr(static_cast<std::size_t>(region.lowerBound),
                                              static_cast<std::size_t>(region.upperBound - region.lowerBound));
        bool blocks = false;
        forEachLine(regionBytes, [&](const Line& line) { blocks = blocks || blocksAName(content(regionBytes, line)); });
        if (blocks) return true;
    }
    return false;
}

} // namespace mirelund::HostsRegions
