#include "MirelundCore/HostsRegions.h"

#include "MirelundCore/Text/Unicode.h"

#include <cstddef>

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

bool isEndLine(std::string_view content) {
    return content == endMarker;
}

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

Range rangeOf(const Line& line) {
    return {static_cast<std::int64_t>(line.start), static_cast<std::int64_t>(line.end)};
}

} // namespace

std::vector<Range> ranges(std::string_view bytes) {
    std::vector<Range> found;
    const auto markers = markerLines(bytes);
    const MarkerLine* open = nullptr;
    for (const auto& marker : markers) {
        if (marker.kind == Marker::begin) {
            open = &marker;
        } else if (open) {
            found.push_back({rangeOf(open->line).lowerBound, rangeOf(marker.line).upperBound});
            open = nullptr;
        }
    }
    return found;
}

std::vector<Range> strayMarkers(std::string_view bytes) {
    std::vector<Range> stray;
    const auto markers = markerLines(bytes);
    const MarkerLine* open = nullptr;
    for (const auto& marker : markers) {
        if (marker.kind == Marker::begin) {
            if (open) stray.push_back(rangeOf(open->line));
            open = &marker;
        } else if (open) {
            open = nullptr;
        } else {
            stray.push_back(rangeOf(marker.line));
        }
    }
    if (open) stray.push_back(rangeOf(open->line));
    return stray;
}

bool contains(std::string_view bytes) {
    return !ranges(bytes).empty();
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
