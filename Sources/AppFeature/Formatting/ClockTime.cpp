/*
 * Writes a date's time of day through ICU, and a schedule's minutes by plain arithmetic. `text`
 * keeps one open formatter in shared state under a mutex and replaces it when the locale or the
 * zone changes. `window` builds both ends with `ofMinute`, and neither touches the library or the
 * lock.
 */
#include "AppFeature/Formatting/ClockTime.h"

#include "AppFeature/Formatting/DateFormatLibrary.h"
#include "AppFeature/Formatting/Typography.h"
#include "MirelundCore/Text/UnicodeLibrary.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unicode/udat.h>
#include <unicode/uvernum.h>

namespace mirelund::app::ClockTime {
namespace {

// Opening a formatter reads the locale's data, which costs far more than formatting; views ask for the same
// locale and zone over and over, so the last one is kept.
struct LastFormatter {
    std::mutex mutex;
    std::string locale;
    std::string zone;
    UDateFormat* formatter = nullptr;
};

LastFormatter& lastFormatter() {
    static LastFormatter* kept = new LastFormatter; // lives as long as the process; formatters are never freed late
    return *kept;
}

} // namespace

std::string text(Date date, std::string_view locale, const Calendar& calendar) {
    if (!std::isfinite(date.sinceReferenceDate)) return {};
    const auto& library = dateFormatLibrary();
    auto& last = lastFormatter();
    // Held until the text is made: a caller with another locale would otherwise close this
    // formatter while it is in use.
    std::lock_guard lock(last.mutex);
    if (last.formatter == nullptr || last.locale != locale || last.zone != calendar.zoneIdentifier()) {
        if (last.formatter != nullptr) library.close(last.formatter);
        // Cleared before the new open, so a failed one leaves no closed handle behind; the next
        // call finds null and tries again.
        last.formatter = nullptr;
        const std::string localeID(locale);
        const std::u16string zone = utf16(calendar.zoneIdentifier());
        UErrorCode status = U_ZERO_ERROR;
        UDateFormat* opened = library.open(UDAT_SHORT, UDAT_NONE, localeID.c_str(), zone.data(),
                                           static_cast<int32_t>(zone.size()), nullptr, 0, &status);
        if (U_FAILURE(status) || opened == nullptr) return {};
        last.formatter = opened;
        last.locale = localeID;
        last.zone = calendar.zoneIdentifier();
    }
    std::array<UChar, 64> buffer{};
    UErrorCode status = U_ZERO_ERROR;
    // ICU counts dates in milliseconds since 1970.
    const UDate millis = date.unixSeconds() * 1000.0;
    const int32_t length =
        library.format(last.formatter, millis, buffer.data(), static_cast<int32_t>(buffer.size()), nullptr, &status);
    // ICU reports the full length even when the text did not fit, so the length is checked before
    // it is used to read the buffer.
    if (U_FAILURE(status) || length < 0 || length > static_cast<int32_t>(buffer.size())) return {};
    return utf8(std::u16string_view(buffer.data(), static_cast<std::size_t>(length)));
}

std::string ofMinute(int minuteOfDay) {
    constexpr int kDay = 1440;
    // The remainder of a negative number is negative in C++, hence the added day: -30 stays -30,
    // becomes 1410 and reads "23:30".
    const int minute = ((minuteOfDay % kDay) + kDay) % kDay;
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%02d:%02d", minute / 60, minute % 60);
    return text.data();
}

std::string window(int startMinute, double durationSeconds) {
    // The cast drops a started minute. From 1380 (23:00), 7200 s is 120 minutes, and 1500 modulo
    // 1440 is 60, so the end reads "01:00".
    const auto lengthMinutes = static_cast<long long>(durationSeconds / 60);
    const int end = static_cast<int>((startMinute + lengthMinutes) % 1440);
    return ofMinute(startMinute) + std::string(Typography::enDash) + ofMinute(end);
}

} // namespace mirelund::app::ClockTime
