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

} // namespace

std::vector<Range> ranges(std::string_view bytes) {
    std::vector<Range> found;
    bool open = false;
    std::size_t start = 0;
    forEachLine(bytes, [&](const Line& line) {
        const auto text = content(bytes, line);
        if (isBeginLine(text)) {
            open = true;
            start = line.start;
        } else if (open && isEndLine(text)) {
            found.push_back({static_cast<std::int64_t>(start), static_cast<std::int64_t>(line.end)});
            open = false;
        }
    });
    return found;
}

std::vector<Range> strayMarkers(std::string_view bytes) {
    const auto regions = ranges(bytes);
    auto region = regions.begin();
    std::vector<Range> stray;
    forEachLine(bytes, [&](const Line& line) {
        const auto start = static_cast<std::int64_t>(line.start);
        while (region != regions.end() && region->upperBound <= start) ++region;
        if (region != regions.end() && region->lowerBound <= start) return;
        const auto text = content(bytes, line);
        if (isBeginLine(text) || isEndLine(text)) stray.push_back({start, static_cast<std::int64_t>(line.end)});
    });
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
