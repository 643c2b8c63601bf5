#pragma once

// The date-format calls of ICU's i18n part, loaded on first use like the calendar's calls from the same part:
// most of the process never formats a date. An installation without them ends the process, as the calendar's
// loader does.

#include <unicode/udat.h>

namespace mirelund::app {

struct DateFormatLibrary {
    decltype(&udat_open) open;
    decltype(&udat_close) close;
    decltype(&udat_format) format;
    decltype(&udat_countSymbols) countSymbols;
    decltype(&udat_getSymbols) getSymbols;
};

[[nodiscard]] const DateFormatLibrary& dateFormatLibrary();

} // namespace mirelund::app
