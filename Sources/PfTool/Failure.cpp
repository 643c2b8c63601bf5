#include "PfTool/Failure.h"

#include <cstdint>
#include <utility>

namespace mirelund::pftool {

namespace {

// The character that the UTF-8 sequence at the start of `text` encodes, and the sequence's length; length 0
// when the bytes there are not UTF-8 (a stray continuation, a cut or overlong sequence, a surrogate).
std::pair<char32_t, std::size_t> firstCharacter(std::string_view text) {
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t character = 0;
    char32_t least = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, character = lead & 0x1f, least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, character = lead & 0x0f, least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, character = lead & 0x07, least = 0x10000;
    } else {
        return {0, 0};
    }
    if (text.size() < length) return {0, 0};
    for (std::size_t index = 1; index < length; ++index) {
        if ((byte(index) & 0xc0) != 0x80) return {0, 0};
        character = (character << 6) | (byte(index) & 0x3f);
    }
    if (character < least || character > 0x10ffff || (character >= 0xd800 && character <= 0xdfff)) return {0, 0};
    return {character, length};
}

// Whether a terminal or a log reader could take the character for the end of a line or a command to itself.
bool breaksTheLine(char32_t character) {
    return character < 0x20 || (character >= 0x7f && character <= 0x9f) || character == 0x2028 || character == 0x2029;
}

} // namespace

std::string printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        const auto [character, length] = firstCharacter(text);
        // Bytes that are not UTF-8 are shown as "?" too: some terminals read a lone 0x85 as a line break.
        if (length == 0 || breaksTheLine(character)) {
            shown += '?';
            text.remove_prefix(length == 0 ? 1 : length);
        } else {
            shown.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return shown;
}

} // namespace mirelund::pftool
