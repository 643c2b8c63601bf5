#pragma once

#include <unicode/ucal.h>

namespace mirelund {

// The calendar library's few calendar calls, from its i18n part, which is loaded into the process on the
// first call of `calendarLibrary()` rather than at start: most programs, the daemon among them, need a
// calendar only once a schedule exists, and loading that part costs them its start-up time and its memory.
//
// The answer lives as long as the process, and any thread may use it at any time. A library that cannot be
// loaded, or lacks one of the calls, is a broken installation, as a missing library at start would be: the
// process then ends with a message that names what is missing.
struct CalendarLibrary {
    decltype(&ucal_open) open;
    decltype(&ucal_close) close;
    decltype(&ucal_clone) clone;
    decltype(&ucal_setAttribute) setAttribute;
    decltype(&ucal_setMillis) setMillis;
    decltype(&ucal_getMillis) getMillis;
    decltype(&ucal_get) get;
    decltype(&ucal_set) set;
    decltype(&ucal_clear) clear;
    decltype(&ucal_getCanonicalTimeZoneID) getCanonicalTimeZoneID;
    decltype(&ucal_getHostTimeZone) getHostTimeZone;
};

[[nodiscard]] const CalendarLibrary& calendarLibrary();

} // namespace mirelund
