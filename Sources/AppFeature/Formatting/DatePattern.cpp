#include "AppFeature/Formatting/DatePattern.h"

#include "MirelundCore/Text/UnicodeLibrary.h"

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unicode/udat.h>
#include <unicode/uvernum.h>

namespace mirelund::app::DatePattern {
namespace {

struct PatternLibrary {
    decltype(&udat_open) open;
    decltype(&udat_close) close;
    decltype(&udat_format) format;
};

// The library's headers rename every call after its version; the name looked up must be the renamed one.
#define MIRELUND_SYMBOL_TEXT(name) #name
#define MIRELUND_SYMBOL(name) MIRELUND_SYMBOL_TEXT(name)

[[noreturn]] void brokenInstallation(const char* what) {
    std::fprintf(stderr, "the date format library is unusable: %s\n", what);
    std::abort();
}

template <typename Call>
void resolve(void* library, const char* name, Call& call) {
    call = reinterpret_cast<Call>(::dlsym(library, name));
    if (call == nullptr) brokenInstallation(name);
}

const PatternLibrary& patternLibrary() {
    static const PatternLibrary calls = [] {
        // The calendar's handle on the same library part; never closed, like that one.
        void* library = ::dlopen("libicui18n.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) brokenInstallation(::dlerror());
        PatternLibrary loaded{};
        resolve(library, MIRELUND_SYMBOL(udat_open), loaded.open);
        resolve(library, MIRELUND_SYMBOL(udat_close), loaded.close);
        resolve(library, MIRELUND_SYMBOL(udat_format), loaded.format);
        return loaded;
    }();
    return calls;
}

struct FormatClose {
    void operator()(UDateFormat* format) const { patternLibrary().close(format); }
};

} // namespace

std::string text(Date date, std::string_view pattern, std::string_view locale, const Calendar& calendar) {
    if (!std::isfinite(date.sinceReferenceDate)) return {};
    const auto& library = patternLibrary();
    // Made for the call: the rows ask a handful of times a minute.
    // The schedules calendar is Gregorian whatever calendar the locale would choose.
    std::string localeID(locale);
    localeID += localeID.find('@') == std::string::npos ? "@calendar=gregorian" : ";calendar=gregorian";
    const auto zone = utf16(calendar.zoneIdentifier());
    const auto letters = utf16(pattern);
    UErrorCode status = U_ZERO_ERROR;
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
