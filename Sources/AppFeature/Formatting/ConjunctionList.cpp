/*
 * Joins names through ICU's list formatter, whose calls are looked up at run time and kept for the
 * rest of the process. `joined` opens a formatter for each call, measures the text, writes it and
 * closes the formatter. A library or symbol that can't be loaded ends the process, while a failed
 * open or format falls back to `plainlyJoined`.
 */
#include "AppFeature/Formatting/ConjunctionList.h"

#include "MirelundCore/Text/UnicodeLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <unicode/ulistformatter.h>
#include <unicode/uvernum.h>
#include <vector>

namespace mirelund::app::ConjunctionList {
namespace {

// Two steps are needed: `#` does not expand its argument, so the outer macro lets ICU's versioned
// renaming happen before the inner one makes the string.
#define MIRELUND_SYMBOL_TEXT(name) #name
#define MIRELUND_SYMBOL(name) MIRELUND_SYMBOL_TEXT(name)

// `decltype` only takes the types from the headers and never uses the functions, so this adds no
// link-time need for the library.
struct ListFormatLibrary {
    decltype(&ulistfmt_openForType) open;
    decltype(&ulistfmt_close) close;
    decltype(&ulistfmt_format) format;
};

[[noreturn]] void brokenInstallation(const char* what) {
    std::fprintf(stderr, "the list format library is unusable: %s\n", what);
    std::abort();
}

template <typename Call>
void resolve(void* library, const char* name, Call& call) {
    call = reinterpret_cast<Call>(::dlsym(library, name));
    if (call == nullptr) brokenInstallation(name);
}

// Loaded as the date formats are, from the same part of the library, and never closed.
[[nodiscard]] const ListFormatLibrary& listFormatLibrary() {
    static const ListFormatLibrary calls = [] {
        void* library = ::dlopen("libicui18n.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) brokenInstallation(::dlerror());
        ListFormatLibrary loaded{};
        resolve(library, MIRELUND_SYMBOL(ulistfmt_openForType), loaded.open);
        resolve(library, MIRELUND_SYMBOL(ulistfmt_close), loaded.close);
        resolve(library, MIRELUND_SYMBOL(ulistfmt_format), loaded.format);
        return loaded;
    }();
    return calls;
}

#undef MIRELUND_SYMBOL
#undef MIRELUND_SYMBOL_TEXT

[[nodiscard]] std::string plainlyJoined(std::span<const std::string> items) {
    std::string text;
    for (const auto& item : items) {
        if (!text.empty()) text += ", ";
        text += item;
    }
    return text;
}

} // namespace

std::string joined(std::span<const std::string> items, std::string_view locale) {
    // No conjunction is needed for none or one: the result is empty or the item itself, and the
    // library isn't loaded.
    if (items.size() < 2) return plainlyJoined(items);
    const auto& calls = listFormatLibrary();
    UErrorCode status = U_ZERO_ERROR;
    const std::string localeName(locale);
    UListFormatter* formatter = calls.open(localeName.c_str(), ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_WIDE, &status);
    if (U_FAILURE(status) || formatter == nullptr) return plainlyJoined(items);
    std::vector<std::u16string> wide;
    wide.reserve(items.size());
    // All the strings are in place before their addresses are taken below; growing the vector
    // afterwards could move short strings, which hold their characters inside themselves.
    for (const auto& item : items) wide.push_back(utf16(item));
    std::vector<const UChar*> strings;
    std::vector<int32_t> lengths;
    for (const auto& item : wide) {
        strings.push_back(item.data());
        lengths.push_back(static_cast<int32_t>(item.size()));
    }
    const auto count = static_cast<int32_t>(strings.size());
    // A measuring call: with no buffer, ICU returns the length it needs and sets an overflow
    // error.
    const int32_t needed = calls.format(formatter, strings.data(), lengths.data(), count, nullptr, 0, &status);
    std::u16string result(static_cast<std::size_t>(needed > 0 ? needed : 0), u'\0');
    // The expected overflow must be cleared, because ICU calls do nothing when handed a failed
    // status.
    status = U_ZERO_ERROR;
    calls.format(formatter, strings.data(), lengths.data(), count, result.data(), needed, &status);
    // Closed ahead of the status check, so both ways out release it.
    calls.close(formatter);
    if (U_FAILURE(status)) return plainlyJoined(items);
    return utf8(result);
}

} // namespace mirelund::app::ConjunctionList
