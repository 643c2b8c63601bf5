/*
 * Parses dotted version text into numbers and orders the results. Equality goes through the same
 * ordering, so versions with different part counts can be equal.
 */
#include "AppFeature/Tour/AppVersion.h"

#include <charconv>

namespace mirelund::app {

std::optional<AppVersion> AppVersion::parse(std::string_view text) {
    AppVersion version;
    for (;;) {
        const auto dot = text.find('.');
        const auto piece = text.substr(0, dot);
        std::int64_t value = 0;
        const auto* end = piece.data() + piece.size();
        // from_chars would accept a leading minus, so the first character must be a digit. The
        // empty check also catches "1.", whose last piece is empty.
        if (piece.empty() || piece.front() < '0' || piece.front() > '9') return std::nullopt;
        const auto [stop, error] = std::from_chars(piece.data(), end, value);
        // "6-beta" stops before its end, and a number too large for 64 bits sets the error.
        if (error != std::errc() || stop != end) return std::nullopt;
        version.parts.push_back(value);
        if (dot == std::string_view::npos) return version;
        text.remove_prefix(dot + 1);
    }
}

std::strong_ordering AppVersion::operator<=>(const AppVersion& other) const {
    const auto length = std::max(parts.size(), other.parts.size());
    for (std::size_t i = 0; i < length; ++i) {
        const auto mine = i < parts.size() ? parts[i] : 0;
        const auto theirs = i < other.parts.size() ? other.parts[i] : 0;
        if (mine != theirs) return mine <=> theirs;
    }
    return std::strong_ordering::equal;
}

} // namespace mirelund::app
