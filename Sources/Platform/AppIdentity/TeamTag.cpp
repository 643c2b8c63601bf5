/*
 * Packs the head of a SHA-256 digest into one integer, first byte highest, and slices it from the
 * top into five-bit letters.
 */
#include "Platform/AppIdentity/TeamTag.h"

#include <openssl/sha.h>

#include <array>
#include <cstdint>

namespace mirelund::platform {

std::string teamTag(std::string_view publisher) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(publisher.data()), publisher.size(), digest.data());
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    // Ten characters are fifty bits: the first seven bytes are enough.
    std::uint64_t bits = 0;
    for (std::size_t index = 0; index < 7; ++index) bits = bits << 8 | digest[index];
    std::string tag;
    // The shift runs from 51 down to 6, so the low six of the 56 bits go unused.
    for (int character = 0; character < 10; ++character)
        tag.push_back(kAlphabet[bits >> (56 - 5 * (character + 1)) & 0x1f]);
    return tag;
}

} // namespace mirelund::platform
