#include "MirelundCore/Text/Collation.h"

#include "MirelundCore/Text/UnicodeLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unicode/ucol.h>
#include <unicode/usearch.h>
#include <unicode/uvernum.h>

namespace mirelund {
namespace {

#define MIRELUND_SYMBOL_TEXT(name) #name
#define MIRELUND_SYMBOL(name) MIRELUND_SYMBOL_TEXT(name)

constexpr const char* kLibrary = "libicui18n.so." U_ICU_VERSION_SHORT;

struct CollationLibrary {
    decltype(&ucol_open) open;
    decltype(&ucol_close) close;
    decltype(&ucol_setAttribute) setAttribute;
    decltype(&ucol_strcoll) strcoll;
    decltype(&usearch_openFromCollator) openSearch;
    decltype(&usearch_first) first;
    decltype(&usearch_close) closeSearch;
};

[[noreturn]] void brokenInstallation(const char* what) {
    std::fprintf(stderr, "the collation library is unusable: %s\n", what);
    std::abort();
}

template <typename Call>
void resolve(void* library, const char* name, Call& call) {
    call = reinterpret_cast<Call>(::dlsym(library, name));
    if (call == nullptr) brokenInstallation(name);
}

const CollationLibrary& collationLibrary() {
    static const CollationLibrary calls = [] {
        // Never closed: collators made from it may live as long as the process.
        void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) brokenInstallation(::dlerror());
        CollationLibrary loaded{};
        resolve(library, MIRELUND_SYMBOL(ucol_open), loaded.open);
        resolve(library, MIRELUND_SYMBOL(ucol_close), loaded.close);
        resolve(library, MIRELUND_SYMBOL(ucol_setAttribute), loaded.setAttribute);
        resolve(library, MIRELUND_SYMBOL(ucol_strcoll), loaded.strcoll);
        resolve(library, MIRELUND_SYMBOL(usearch_openFromCollator), loaded.openSearch);
        resolve(library, MIRELUND_SYMBOL(usearch_first), loaded.first);
        resolve(library, MIRELUND_SYMBOL(usearch_close), loaded.closeSearch);
        return loaded;
    }();
    return calls;
}

} // namespace

NameCollation::NameCollation() {
    const auto& library = collationLibrary();
    UErrorCode status = U_ZERO_ERROR;
    // The default locale's rules; the root's when the locale has none.
    collator_ = library.open(nullptr, &status);
    if (U_FAILURE(status) || collator_ == nullptr) {
        status = U_ZERO_ERROR;
        collator_ = library.open("", &status);
    }
    if (collator_ == nullptr) brokenInstallation("no collator");
    status = U_ZERO_ERROR;
    library.setAttribute(collator_, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    library.setAttribute(collator_, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
}

NameCollation::~NameCollation() { collationLibrary().close(collator_); }

int NameCollation::compare(std::string_view a, std::string_view b) const {
    const auto left = utf16(a);
    const auto right = utf16(b);
    return static_cast<int>(collationLibrary().strcoll(collator_, left.data(), static_cast<int32_t>(left.size()),
                                                       right.data(), static_cast<int32_t>(right.size())));
}

bool NameCollation::contains(std::string_view text, std::string_view query) const {
    if (query.empty()) return true;
    const auto haystack = utf16(text);
    const auto needle = utf16(query);
    if (haystack.empty()) return false;
    const auto& library = collationLibrary();
    UErrorCode status = U_ZERO_ERROR;
    UStringSearch* search = library.openSearch(needle.data(), static_cast<int32_t>(needle.size()), haystack.data(),
                                               static_cast<int32_t>(haystack.size()), collator_, nullptr, &status);
    if (U_FAILURE(status) || search == nullptr) return false;
    const auto found = library.first(search, &status);
    library.closeSearch(search);
    return U_SUCCESS(status) && found != USEARCH_DONE;
}

} // namespace mirelund
