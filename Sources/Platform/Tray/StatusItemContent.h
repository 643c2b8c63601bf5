#pragma once

// What the menu-bar extra shows: its title, its tooltip, its icon and its status. The application sets all of
// it; the item sends the desktop only what changed.

#include <cstdint>
#include <string>
#include <vector>

namespace mirelund::platform {

// An icon as pixels: `width` × `height` pixels of 32-bit ARGB, each in network byte order (so `argb` holds
// 4 × width × height bytes, row by row).
struct IconPixmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;

    bool operator==(const IconPixmap&) const = default;
};

// A name the desktop looks up in the icon theme, and pixmaps for hosts that cannot find it, largest last or
// in any order; the host picks the size it needs.
struct StatusItemIcon {
    std::string name;
    std::vector<IconPixmap> pixmaps;

    bool operator==(const StatusItemIcon&) const = default;
};

enum class StatusItemStatus { passive, active, needsAttention };

struct StatusItemContent {
    std::string title;
    // The tooltip shows `title` as its heading and this below it; empty for the heading alone.
    std::string toolTip;
    StatusItemIcon icon;
    StatusItemStatus status = StatusItemStatus::active;

    bool operator==(const StatusItemContent&) const = default;
};

// Limits on what the item puts on the bus, so that no text or picture is absurd, and every text is valid UTF-8
// as the bus demands.
inline constexpr std::size_t kStatusItemMaxText = 1024;
inline constexpr std::size_t kStatusItemMaxIconName = 255;
inline constexpr int kStatusItemMaxPixmapSide = 256;
inline constexpr std::size_t kStatusItemMaxPixmaps = 8;

// `content` within those limits: texts cut to `kStatusItemMaxText` bytes on a character's edge, with each
// malformed sequence read as U+FFFD; an icon name that is too long or holds anything but letters, digits, '.',
// '-' and '_' left out; pixmaps beyond the first `kStatusItemMaxPixmaps`, or whose sides are not within 1 …
// `kStatusItemMaxPixmapSide`, or whose bytes do not match their size, left out.
[[nodiscard]] StatusItemContent boundedContent(StatusItemContent content);

// The words the bus uses for a status: "Passive", "Active", "NeedsAttention".
[[nodiscard]] const char* statusWord(StatusItemStatus status);

} // namespace mirelund::platform
