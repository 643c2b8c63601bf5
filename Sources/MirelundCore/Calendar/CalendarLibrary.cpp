#include "MirelundCore/Calendar/CalendarLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <unicode/uvernum.h>

namespace mirelund {
namespace {

// The library's headers rename every call after its version ("ucal_open" is "ucal_open_72"); the name
// looked up must be the renamed one.
#define MIRELUND_SYMBOL_TEXT(name) #name
#define MIRELUND_SYMBOL(name) MIRELUND_SYMBOL_TEXT(name)

constexpr const char* kLibrary = "libicui18n.so." U_ICU_VERSION_SHORT;

[[noreturn]] void brokenInstallation(const char* what) {
    std::fprintf(stderr, "the calendar library is unusable: %s\n", what);
    std::abort();
}

template <typename Call>
void resolve(void* library, const char* name, Call& call) {
    call = reinterpret_cast<Call>(::dlsym(library, name));
    if (call == nullptr) brokenInstallation(name);
}

CalendarLibrary load() {
    // Never closed: calendars made from it may live as long as the process.
    void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) brokenInstallation(::dlerror());
    CalendarLibrary calls{};
    resolve(library, MIRELUND_SYMBOL(ucal_open), calls.open);
    resolve(library, MIRELUND_SYMBOL(ucal_close), calls.close);
    resolve(library, MIRELUND_SYMBOL(ucal_clone), calls.clone);
    resolve(library, MIRELUND_SYMBOL(ucal_setAttribute), calls.setAttribute);
    resolve(library, MIRELUND_SYMBOL(ucal_setMillis), calls.setMillis);
    resolve(library, MIRELUND_SYMBOL(ucal_getMillis), calls.getMillis);
    resolve(library, MIRELUND_SYMBOL(ucal_get), calls.get);
    resolve(library, MIRELUND_SYMBOL(ucal_set), calls.set);
    resolve(library, MIRELUND_SYMBOL(ucal_clear), calls.clear);
    resolve(library, MIRELUND_SYMBOL(ucal_getCanonicalTimeZoneID), calls.getCanonicalTimeZoneID);
    resolve(library, MIRELUND_SYMBOL(ucal_getHostTimeZone), calls.getHostTimeZone);
    return calls;
}

} // namespace

const CalendarLibrary& calendarLibrary() {
    // The library is one per process, as the dynamic linker's own table is.
    static const CalendarLibrary calls = load();
    return calls;
}

} // namespace mirelund
