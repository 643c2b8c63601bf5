/*
 * Orders and searches names with ICU's collator, whose functions are looked up by name at run time
 * instead of being linked. A table of function pointers is filled on first use and shared by the
 * whole process; a missing library or function ends the process. A `NameCollation` keeps its
 * collator in the ordering settings: `contains` switches it to the search settings and has to
 * switch it back before the next `compare`. A `NameSearch` leaves its own collator in the search
 * settings and keeps one search open, giving it a new text for each name.
 */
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

// Two steps are needed because # does not expand its operand. ICU's headers may define `ucol_open`
// as a macro for a name with a version suffix; the outer macro expands that first, so the text is
// the name the library really exports.
#define MIRELUND_SYMBOL_TEXT(name) #name
#define MIRELUND_SYMBOL(name) MIRELUND_SYMBOL_TEXT(name)

// The file name carries the major version of the headers compiled against, so it matches the
// suffix in the looked-up names.
constexpr const char* kCollationLibrary = "libicui18n.so." U_ICU_VERSION_SHORT;

// Taking the types from the headers keeps each pointer in step with its declaration, and decltype
// alone creates no link dependency on the library.
struct CollationLibrary {
    decltype(&ucol_open) open;
    decltype(&ucol_close) close;
    decltype(&ucol_setAttribute) setAttribute;
    decltype(&ucol_strcoll) strcoll;
    decltype(&usearch_openFromCollator) openSearch;
    decltype(&usearch_first) first;
    decltype(&usearch_setText) setText;
    decltype(&usearch_close) closeSearch;
};

[[noreturn]] void collationUnusable(const char* what) {
    std::fprintf(stderr, "the collation library is unusable: %s\n", what);
    std::abort();
}

// `Call` is deduced from the table's member, so the cast follows its type. A missing function
// stops the process here, which is why callers use the pointers without testing them.
template <typename Call>
void resolveCollation(void* library, const char* name, Call& call) {
    call = reinterpret_cast<Call>(::dlsym(library, name));
    if (call == nullptr) collationUnusable(name);
}

const CollationLibrary& collationLibrary() {
    // A local static is initialised once even when several threads arrive together; the others
    // wait until the table is complete.
    static const CollationLibrary calls = [] {
        // Never closed: collators made from it may live as long as the process.
        void* library = ::dlopen(kCollationLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) collationUnusable(::dlerror());
        CollationLibrary loaded{};
        resolveCollation(library, MIRELUND_SYMBOL(ucol_open), loaded.open);
        resolveCollation(library, MIRELUND_SYMBOL(ucol_close), loaded.close);
        resolveCollation(library, MIRELUND_SYMBOL(ucol_setAttribute), loaded.setAttribute);
        resolveCollation(library, MIRELUND_SYMBOL(ucol_strcoll), loaded.strcoll);
        resolveCollation(library, MIRELUND_SYMBOL(usearch_openFromCollator), loaded.openSearch);
        resolveCollation(library, MIRELUND_SYMBOL(usearch_first), loaded.first);
        resolveCollation(library, MIRELUND_SYMBOL(usearch_setText), loaded.setText);
        resolveCollation(library, MIRELUND_SYMBOL(usearch_close), loaded.closeSearch);
        return loaded;
    }();
    return calls;
}

} // namespace

// With LC_ALL empty, LC_COLLATE "de_DE.UTF-8" and LANG "en_US.UTF-8", the result is "de_DE". The
// encoding is cut off before the test for C, so "C.UTF-8" also gives the root order.
std::string collationLocale(const char* all, const char* collate, const char* lang) {
    std::string name;
    for (const char* value : {all, collate, lang}) {
        if (value != nullptr && *value != '\0') {
            name = value;
            break;
        }
    }
    name = name.substr(0, name.find_first_of(".@"));
    // The C locale states no language: the root's order, not its ASCII one.
    if (name == "C" || name == "POSIX") return {};
    return name;
}

NameCollation::NameCollation() {
    const auto& library = collationLibrary();
    UErrorCode status = U_ZERO_ERROR;
    const auto locale = collationLocale(std::getenv("LC_ALL"), std::getenv("LC_COLLATE"), std::getenv("LANG"));
    collator_ = library.open(locale.c_str(), &status);
    // A locale that cannot be opened falls back to the root order; the process ends only if that
    // leaves no collator either.
    if (U_FAILURE(status) || collator_ == nullptr) {
        status = U_ZERO_ERROR;
        collator_ = library.open("", &status);
    }
    if (collator_ == nullptr) collationUnusable("no collator");
    status = U_ZERO_ERROR;
    restoreOrder();
}

// Const because only the collator behind the pointer changes, which lets the const `contains` call
// it. For the same reason, const calls on one object must not overlap.
void NameCollation::restoreOrder() const {
    const auto& library = collationLibrary();
    UErrorCode status = U_ZERO_ERROR;
    // Case and accents set apart only names that are otherwise the same.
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
    // Tested before the text, so an empty query is found even in an empty name. ICU refuses an
    // empty pattern or text, so neither may reach `openSearch`.
    if (query.empty()) return true;
    const auto haystack = utf16(text);
    const auto needle = utf16(query);
    if (haystack.empty()) return false;
    const auto& library = collationLibrary();
    UErrorCode status = U_ZERO_ERROR;
    // A search ignores case and accents altogether, and the library searches without numeric order; both are
    // put back for the next comparison.
    library.setAttribute(collator_, UCOL_STRENGTH, UCOL_PRIMARY, &status);
    library.setAttribute(collator_, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    UStringSearch* search = library.openSearch(needle.data(), static_cast<int32_t>(needle.size()), haystack.data(),
                                               static_cast<int32_t>(haystack.size()), collator_, nullptr, &status);
    if (U_FAILURE(status) || search == nullptr) {
        restoreOrder();
        return false;
    }
    // The result is a match's position or USEARCH_DONE. Looking for "cafe" in "Café 10" gives 0,
    // which is a match, so the position must not be tested as a truth value.
    const auto found = library.first(search, &status);
    library.closeSearch(search);
    restoreOrder();
    return U_SUCCESS(status) && found != USEARCH_DONE;
}

// The open search points into `query_` instead of copying it, so the query is a member that lives
// as long as the search. An empty query opens no search.
NameSearch::NameSearch(std::string_view query) : query_(utf16(query)) {
    if (query_.empty()) return;
    const auto& library = collationLibrary();
    UErrorCode status = U_ZERO_ERROR;
    // These settings are not put back: this collator serves only the search and never compares
    // names.
    library.setAttribute(collation_.collator_, UCOL_STRENGTH, UCOL_PRIMARY, &status);
    library.setAttribute(collation_.collator_, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    // The search needs some text to start with; each look puts the name in its place.
    static const char16_t kPlaceholder[] = u" ";
    search_ = library.openSearch(query_.data(), static_cast<int32_t>(query_.size()), kPlaceholder, 1,
                                 collation_.collator_, nullptr, &status);
    if (U_FAILURE(status)) search_ = nullptr;
}

// The search uses the collator and the query, so it is closed here, before the members are
// destroyed.
NameSearch::~NameSearch() {
    if (search_ != nullptr) collationLibrary().closeSearch(search_);
}

bool NameSearch::foundIn(std::string_view text) const {
    // This test comes first because `search_` is null in two cases: an empty query, which matches,
    // and a failed set-up, which finds nothing.
    if (query_.empty()) return true;
    if (search_ == nullptr) return false;
    const auto haystack = utf16(text);
    if (haystack.empty()) return false;
    const auto& library = collationLibrary();
    UErrorCode status = U_ZERO_ERROR;
    // The search keeps a pointer to `haystack`, which is gone after this call, so a new text must
    // be set before each look.
    library.setText(search_, haystack.data(), static_cast<int32_t>(haystack.size()), &status);
    if (U_FAILURE(status)) return false;
    const auto found = library.first(search_, &status);
    return U_SUCCESS(status) && found != USEARCH_DONE;
}

} // namespace mirelund
