/*
 * Builds the widget's texts from fixed English words and from lengths and clock times formatted
 * for the caller's locale. Lengths are split into hours and minutes here and worded by UnitsText,
 * while clock times go straight to ICU's date formatter.
 */
#include "WidgetFeature/StartWidgetWords.h"

#include "MirelundCore/Text/UnicodeLibrary.h"
#include "WidgetFeature/UnitsText.h"

#include <unicode/udat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace mirelund::widget::StartWidgetWords {

namespace {

constexpr std::string_view kMiddleDot = " \u00B7 ";

[[nodiscard]] std::string joined(std::span<const std::string> names, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += separator;
        text += names[i];
    }
    return text;
}

// Yields an empty string for a moment that is not finite and whenever ICU fails, so the callers
// then show their fixed words alone.
[[nodiscard]] std::string clockTime(Date moment, const Calendar& calendar, std::string_view locale) {
    if (!std::isfinite(moment.sinceReferenceDate)) return {};
    // ICU takes the locale as a null-terminated string, which a string_view does not promise.
    const std::string localeID(locale);
    const std::u16string zone = utf16(calendar.zoneIdentifier());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateFormat, decltype(&udat_close)> formatter(
        udat_open(UDAT_SHORT, UDAT_NONE, localeID.c_str(), zone.data(), static_cast<int32_t>(zone.size()), nullptr, 0,
                  &status),
        &udat_close);
    if (U_FAILURE(status)) return {};
    std::array<UChar, 64> buffer{};
    // ICU counts in milliseconds from the Unix epoch, hence the factor of 1000. The result is read
    // by its length, so it needs no terminator in the buffer.
    const int32_t written =
        udat_format(formatter.get(), moment.unixSeconds() * 1000.0, buffer.data(), buffer.size(), nullptr, &status);
    if (U_FAILURE(status) || written < 0 || written > static_cast<int32_t>(buffer.size())) return {};
    return utf8(std::u16string_view(buffer.data(), static_cast<std::size_t>(written)));
}

} // namespace

std::string name(std::span<const std::string> names) { return joined(names, " + "); }

std::string listNames(std::span<const std::string> names) { return joined(names, ", "); }

std::string length(double duration, std::string_view locale) {
    // Written as a negation so that NaN, which fails every comparison, also takes this branch
    // instead of reaching the integer conversion below.
    if (!(duration >= 60)) return std::string(underAMinute);
    // The default rounding mode takes a half to the even neighbour. A length from a damaged file is held to a
    // count of minutes that fits.
    const double minutes = std::nearbyint(std::min(duration, 1e15) / 60);
    const auto whole = static_cast<long long>(minutes);
    // From 60 seconds up there is at least one whole minute, so counts is never empty. For 5,490
    // s, 91.5 rounds to 92, giving 1 hour and 32 minutes. Hours are not folded into days: 86,400 s
    // gives 24 hours.
    std::vector<UnitsText::Count> counts;
    if (whole / 60 > 0) counts.push_back({whole / 60, "hour"});
    if (whole % 60 > 0) counts.push_back({whole % 60, "minute"});
    return UnitsText::joined(counts, UnitsText::Width::shortened, locale);
}

std::string startTitle(double duration, std::string_view locale) {
    return std::string(start) + std::string(kMiddleDot) + length(duration, locale);
}

std::string question(std::string_view name, double duration, std::string_view locale) {
    return length(duration, locale) + std::string(kMiddleDot) + std::string(name);
}

std::string ends(Date moment, const Calendar& calendar, std::string_view locale) {
    return "Ends at " + clockTime(moment, calendar, locale);
}

std::string scheduled(Date until, const Calendar& calendar, std::string_view locale) {
    return "Scheduled until " + clockTime(until, calendar, locale);
}

} // namespace mirelund::widget::StartWidgetWords
