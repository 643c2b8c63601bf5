/*
 * Collects a named icon's square PNG renderings from a theme's hicolor folder as ARGB pixels. The
 * folder names give the candidate sizes, which are sorted and then decoded one by one until the
 * item's limit is reached.
 */
#include "Platform/Tray/ThemePixmaps.h"

#include <png.h>

#include <algorithm>
#include <optional>
#include <regex>

namespace mirelund::platform {
namespace {

std::optional<IconPixmap> decode(const std::filesystem::path& file, int side) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, file.c_str()) == 0) return std::nullopt;
    // Only the header has been read so far, so a picture of the wrong size is turned away before
    // its pixels get a buffer. Leaving early means the image must be freed here.
    if (image.width != static_cast<png_uint_32>(side) || image.height != static_cast<png_uint_32>(side)) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Alpha first, then red, green and blue, one byte each: the bus's ARGB in network byte order.
    image.format = PNG_FORMAT_ARGB;
    // The buffer size follows from the format set above: a side of 22 needs 22 × 22 × 4 = 1936
    // bytes.
    IconPixmap pixmap{side, side, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (png_image_finish_read(&image, nullptr, pixmap.argb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    return pixmap;
}

} // namespace

std::vector<IconPixmap> themePixmaps(const std::filesystem::path& theme, const std::string& name) {
    // The back-reference demands equal sides: "22x22" matches, "22x24" does not. Three digits at
    // most keep `std::stoi` in range.
    static const std::regex sized(R"(([0-9]{1,3})x\1)");
    std::vector<int> sides;
    std::error_code error;
    // With `error` passed, a missing folder yields an empty range instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(theme / "hicolor", error)) {
        std::smatch found;
        const auto folder = entry.path().filename().string();
        if (!std::regex_match(folder, found, sized)) continue;
        const int side = std::stoi(found[1].str());
        if (side >= 1 && side <= kStatusItemMaxPixmapSide) sides.push_back(side);
    }
    std::ranges::sort(sides);
    std::vector<IconPixmap> pixmaps;
    for (const int side : sides) {
        // Counts decoded pixmaps, not folders, so a size without a usable file takes no place.
        if (pixmaps.size() == kStatusItemMaxPixmaps) break;
        const auto size = std::to_string(side);
        if (auto pixmap = decode(theme / "hicolor" / (size + "x" + size) / "status" / (name + ".png"), side)) {
            pixmaps.push_back(std::move(*pixmap));
        }
    }
    return pixmaps;
}

} // namespace mirelund::platform
