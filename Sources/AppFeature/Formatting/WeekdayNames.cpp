#include "AppFeature/Formatting/WeekdayNames.h"

#include "AppFeature/Formatting/DateFormatLibrary.h"
#include "MirelundCore/Text/UnicodeLibrary.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace mirelund::app::WeekdayNames {
namespace {

// Opening a formatter reads the locale's data; a row of day buttons asks for the same week seven times per
// drawing, so each locale's weeks are read once and kept. A person's locale rarely changes, so the table
// stays small.
struct KeptWeeks {
    std::mutex mutex;
    std::map<std::pair<std::string, UDateFormatSymbolType>, std::optional<Week>> weeks;
};

KeptWeeks& keptWeeks() {
    static KeptWeeks* kept = new KeptWeeks; // lives as long as the process
    return *kept;
}

struct FormatterClose {
    void operator()(UDateFormat* formatter) const { dateFormatLibrary().close(formatter); }
};

std::optional<Week> readWeek(const std::string& locale, UDateFormatSymbolType type) {
    const auto& library = dateFormatLibrary();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateFormat, FormatterClose> formatter(
        library.open(UDAT_NONE, UDAT_SHORT, locale.c_str(), u"UTC", 3, nullptr, 0, &status));
    if (U_FAILURE(status) || !formatter) return std::nullopt;
    // The library's weekday tables start with an empty entry, so that Sunday sits at its own number, 1.
    if (library.countSymbols(formatter.get(), type) != 8) return std::nullopt;
    Week week;
    for (int32_t day = 1; day <= 7; ++day) {
        std::array<UChar, 64> buffer{};
        status = U_ZERO_ERROR;
        const int32_t length =
            library.getSymbols(formatter.get(), type, day, buffer.data(), static_cast<int32_t>(buffer.size()), &status);
        if (U_FAILURE(status) || length <= 0 || length > static_cast<int32_t>(buffer.size())) return std::nullopt;
        week[static_cast<std::size_t>(day - 1)] =
            utf8(std::u16string_view(buffer.data(), static_cast<std::size_t>(length)));
    }
    return week;
}

std::optional<Week> week(std::string_view locale, UDateFormatSymbolType type) {
    auto& kept = keptWeeks();
    std::lock_guard lock(kept.mutex);
    auto key = std::make_pair(std::string(locale), type);
    if (auto found = kept.weeks.find(key); found != kept.weeks.end()) return found->second;
    auto read = readWeek(key.first, type);
    kept.weeks.emplace(std::move(key), read);
    return read;
}

} // namespace

std::optional<Week> veryShortSymbols(std::string_view locale) { return week(locale, UDAT_STANDALONE_NARROW_WEEKDAYS); }

std::optional<Week> fullNames(std::string_view locale) { return week(locale, UDAT_STANDALONE_WEEKDAYS); }

} // namespace mirelund::app::WeekdayNames
