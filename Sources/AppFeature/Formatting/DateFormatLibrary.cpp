#include "AppFeature/Formatting/DateFormatLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <unicode/uvernum.h>

namespace mirelund::app {
namespace {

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

} // namespace

const DateFormatLibrary& dateFormatLibrary() {
    static const DateFormatLibrary calls = [] {
        // Never closed, as the calendar's own handle on the same library is not.
        void* library = ::dlopen("libicui18n.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) brokenInstallation(::dlerror());
        DateFormatLibrary loaded{};
        resolve(library, MIRELUND_SYMBOL(udat_open), loaded.open);
        resolve(library, MIRELUND_SYMBOL(udat_close), loaded.close);
        resolve(library, MIRELUND_SYMBOL(udat_format), loaded.format);
        resolve(library, MIRELUND_SYMBOL(udat_countSymbols), loaded.countSymbols);
        resolve(library, MIRELUND_SYMBOL(udat_getSymbols), loaded.getSymbols);
        return loaded;
    }();
    return calls;
}

#undef MIRELUND_SYMBOL
#undef MIRELUND_SYMBOL_TEXT

} // namespace mirelund::app
