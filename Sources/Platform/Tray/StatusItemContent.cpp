/*
 * Brings a tray item's content within the limits its header sets and gives each status its bus
 * word. Texts are repaired and cut, while a bad icon name or pixmap is dropped whole, so the rest
 * of the content still gets through.
 */
#include "Platform/Tray/StatusItemContent.h"

#include "MirelundCore/Text/Unicode.h"

#include <algorithm>

namespace mirelund::platform {
namespace {

std::string boundedText(const std::string& text) {
    auto valid = decodeUtf8Lossy(text);
    if (valid.size() <= kStatusItemMaxText) return valid;
    // The text is longer than the limit here, so index `end` exists. With a three-byte character
    // at bytes 1023 to 1025, byte 1024 is a continuation byte, `end` falls to 1023 and the whole
    // character goes.
    std::size_t end = kStatusItemMaxText;
    // Back off continuation bytes, so the cut falls before a character rather than inside one.
    while (end > 0 && (static_cast<unsigned char>(valid[end]) & 0xC0) == 0x80) --end;
    valid.resize(end);
    return valid;
}

bool isIconName(const std::string& name) {
    return name.size() <= kStatusItemMaxIconName && std::ranges::all_of(name, [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_';
           });
}

bool isWellFormed(const IconPixmap& pixmap) {
    const auto within = [](int side) { return side >= 1 && side <= kStatusItemMaxPixmapSide; };
    // The sides are checked first, so the product is taken only of positive numbers and is at most
    // 4 × 256 × 256 = 262144.
    return within(pixmap.width) && within(pixmap.height) &&
           pixmap.argb.size() == 4 * static_cast<std::size_t>(pixmap.width) * static_cast<std::size_t>(pixmap.height);
}

} // namespace

StatusItemContent boundedContent(StatusItemContent content) {
    content.title = boundedText(content.title);
    content.toolTip = boundedText(content.toolTip);
    if (!isIconName(content.icon.name)) content.icon.name.clear();
    auto& pixmaps = content.icon.pixmaps;
    // Malformed pixmaps go before the count is cut, so they take none of the eight places.
    std::erase_if(pixmaps, [](const IconPixmap& pixmap) { return !isWellFormed(pixmap); });
    if (pixmaps.size() > kStatusItemMaxPixmaps) pixmaps.resize(kStatusItemMaxPixmaps);
    return content;
}

const char* statusWord(StatusItemStatus status) {
    switch (status) {
    case StatusItemStatus::passive: return "Passive";
    case StatusItemStatus::active: return "Active";
    case StatusItemStatus::needsAttention: return "NeedsAttention";
    }
    return "Active";
}

} // namespace mirelund::platform
