/*
 * Takes one candidate name, from the variable or else from the link, and tests it by opening a
 * calendar for it. A candidate that fails goes to the library's own detection and then to UTC, so
 * a set variable naming no known zone never leads to the link being read.
 */
#include "MirelundCore/Calendar/HostTimeZone.h"

#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/Calendar/CalendarLibrary.h"
#include "MirelundCore/Text/UnicodeLibrary.h"

#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

namespace mirelund {
namespace {

constexpr std::string_view kUtc = "Etc/UTC";

// "/usr/share/zoneinfo/Europe/Berlin" names "Europe/Berlin"; a path outside any zoneinfo folder names nothing.
std::optional<std::string> zoneNamedByPath(std::string_view path) {
    constexpr std::string_view folder = "zoneinfo/";
    // The last match counts: "/a/zoneinfo/b/zoneinfo/Europe/Berlin" gives "Europe/Berlin".
    const auto at = path.rfind(folder);
    if (at == std::string_view::npos) return std::nullopt;
    return std::string(path.substr(at + folder.size()));
}

std::optional<std::string> zoneNamedByVariable(std::string_view value) {
    // Dropped before the other tests, so ":" alone means UTC and
    // ":/usr/share/zoneinfo/Europe/Berlin" is still read as a path.
    if (value.starts_with(':')) value.remove_prefix(1);
    if (value.empty()) return std::string(kUtc);
    if (value.starts_with('/')) return zoneNamedByPath(value);
    return std::string(value);
}

std::optional<std::string> zoneNamedByLink(const std::filesystem::path& localtime) {
    std::error_code error;
    // With the error code, an absent file or one that is no link gives no name instead of
    // throwing.
    const auto target = std::filesystem::read_symlink(localtime, error);
    if (error) return std::nullopt;
    return zoneNamedByPath(target.string());
}

bool isKnown(const std::optional<std::string>& identifier) {
    return identifier && Calendar::inZone(*identifier).has_value();
}

std::string libraryDetectedZone() {
    UErrorCode status = U_ZERO_ERROR;
    UChar identifier[64];
    const int32_t length = calendarLibrary().getHostTimeZone(identifier, 64, &status);
    // A name too long for the buffer also counts as failure.
    if (U_FAILURE(status)) return std::string(kUtc);
    const auto text = utf8(std::u16string_view(identifier, length));
    return isKnown(text) ? text : std::string(kUtc);
}

} // namespace

std::string hostTimeZoneIdentifier(const char* tzVariable, const std::filesystem::path& localtime) {
    auto named = tzVariable ? zoneNamedByVariable(tzVariable) : zoneNamedByLink(localtime);
    return isKnown(named) ? *std::move(named) : libraryDetectedZone();
}

} // namespace mirelund
