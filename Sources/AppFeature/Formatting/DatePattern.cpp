/*
 * Formats a date by a caller's pattern, with a formatter opened for this one call and no state of
 * its own. The locale gets a Gregorian calendar keyword, the zone and pattern become UTF-16, and
 * ICU writes into a fixed buffer. A failure at either ICU step gives an empty text.
 */
#include "AppFeature/Formatting/DatePattern.h"

#include "AppFeature/Formatting/DateFormatLibrary.h"
#include "MirelundCore/Text/UnicodeLibrary.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unicode/udat.h>
#include <unicode/uvernum.h>

namespace mirelund::app::DatePattern {
namespace {

// Lets `unique_ptr` close the formatter on each way out, including the early returns.
struct FormatClose {
    void operator()(UDateFormat* format) const { dateFormatLibrary().close(format); }
};

} // namespace

std::string text(Date date, std::string_view pattern, std::string_view locale, const Calendar& calendar) {
    if (!std::isfinite(date.sinceReferenceDate)) return {};
    const auto& library = dateFormatLibrary();
    // Made for the call: the rows ask a handful of times a minute.
    // The schedules calendar is Gregorian whatever calendar the locale would choose.
    std::string localeID(locale);
    // The first keyword follows "@" and later ones ";": "de_DE" becomes
    // "de_DE@calendar=gregorian", and "de_DE@numbers=latn" gets ";calendar=gregorian" at its end.
    localeID += localeID.find('@') == std::string::npos ? "@calendar=gregorian" : ";calendar=gregorian";
    const auto zone = utf16(calendar.zoneIdentifier());
    const auto letters = utf16(pattern);
    UErrorCode status = U_ZERO_ERROR;
    // `UDAT_PATTERN` in the style arguments makes ICU take the pattern passed at the end instead
    // of a locale style.
    std::unique_ptr<UDateFormat, FormatClose> format(
        library.open(UDAT_PATTERN, UDAT_PATTERN, localeID.c_str(), zone.data(), static_cast<int32_t>(zone.size()),
                     letters.data(), static_cast<int32_t>(letters.size()), &status));
    if (U_FAILURE(status) || format == nullptr) return {};
    std::array<UChar, 128> buffer{};
    const int32_t length = library.format(format.get(), date.unixSeconds() * 1000.0, buffer.data(),
                                          static_cast<int32_t>(buffer.size()), nullptr, &status);
    if (U_FAILURE(status) || length < 0 || length > static_cast<int32_t>(buffer.size())) return {};
    return utf8(std::u16string_view(buffer.data(), static_cast<std::size_t>(length)));
}

} // namespace mirelund::app::DatePattern
