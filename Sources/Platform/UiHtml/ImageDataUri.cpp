/*
 * Wraps a picture's bytes, unchanged, in a base64 data URI, or gives nothing when there are none,
 * too many, or they do not begin as a PNG. The checks all run before any encoding, so the encoder
 * only meets accepted input of bounded size.
 */
#include "Platform/UiHtml/ImageDataUri.h"

#include <string_view>

namespace mirelund::platform::ui::html {
namespace {

// The signature, then the first chunk's length (13) and type, which a PNG must begin with.
constexpr std::string_view kPngHead{"\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16};

// Each three bytes become 24 bits, written as four digits of six bits, highest first. The PNG
// bytes 89 50 4E split into 34, 21, 1 and 14, giving "iVBO". The digits are appended, so a prefix
// already in `out` stays.
void appendBase64(std::string& out, std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Without the casts a byte such as 0x89 would be negative where `char` is signed, and its
        // extended sign bits would overwrite the other bytes in `v`.
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[v >> 18 & 63];
        out += kDigits[v >> 12 & 63];
        out += kDigits[v >> 6 & 63];
        out += kDigits[v & 63];
    }
    // One or two bytes remain here; the missing ones count as zero bits, and "=" fills the group
    // to four characters: "M" gives "TQ==", "Ma" gives "TWE=".
    if (const std::size_t left = bytes.size() - i; left > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (left == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kDigits[v >> 18 & 63];
        out += kDigits[v >> 12 & 63];
        out += left == 2 ? kDigits[v >> 6 & 63] : '=';
        out += '=';
    }
}

} // namespace

// Emptiness is tested before the bytes are dereferenced. A picture of exactly `kMaxImageDataBytes`
// still passes, and one shorter than the 16-byte head fails `starts_with`. Nothing past that head
// is examined.
std::optional<std::string> imageDataUri(const ImageData& data) {
    if (data.empty()) return std::nullopt;
    const std::string_view bytes = *data.bytes;
    if (bytes.size() > kMaxImageDataBytes || !bytes.starts_with(kPngHead)) return std::nullopt;
    std::string uri = "data:image/png;base64,";
    // Rounds up to whole groups, so the string is sized once: 16 bytes take 18 / 3 * 4 = 24
    // digits, and the largest picture, 262144 bytes, takes 349528 after the 22-character prefix.
    uri.reserve(uri.size() + (bytes.size() + 2) / 3 * 4);
    appendBase64(uri, bytes);
    return uri;
}

} // namespace mirelund::platform::ui::html
