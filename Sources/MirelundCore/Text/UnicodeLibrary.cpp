#include "MirelundCore/Text/UnicodeLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <unicode/uvernum.h>

namespace mirelund {
namespace {

// The library's headers rename every call after its version ("u_charType" is "u_charType_72"); the name
// looked up must be the renamed one.
#define MIRELUND_SYMBOL_TEXT(name) #name
#define MIRELUND_SYMBOL(name) MIRELUND_SYMBOL_TEXT(name)

constexpr const char* kLibrary = "libicuuc.so." U_ICU_VERSION_SHORT;
constexpr UChar32 kReplacement = 0xFFFD;

[[noreturn]] void brokenInstallation(const char* what) {
    std::fprintf(stderr, "the Unicode library is unusable: %s\n", what);
    std::abort();
}

template <typename Call>
void resolve(void* library, const char* name, Call& call) {
    call = reinterpret_cast<Call>(::dlsym(library, name));
    if (call == nullptr) brokenInstallation(name);
}

UnicodeLibrary load() {
    // Never closed: iterators made from it may live as long as their threads.
    void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) brokenInstallation(::dlerror());
    UnicodeLibrary calls{};
    resolve(library, MIRELUND_SYMBOL(u_charType), calls.charType);
    resolve(library, MIRELUND_SYMBOL(u_strFromUTF8WithSub), calls.fromUtf8);
    resolve(library, MIRELUND_SYMBOL(u_strToUTF8WithSub), calls.toUtf8);
    resolve(library, MIRELUND_SYMBOL(u_strToLower), calls.toLower);
    resolve(library, MIRELUND_SYMBOL(ubrk_open), calls.openBreaks);
    resolve(library, MIRELUND_SYMBOL(ubrk_close), calls.closeBreaks);
    resolve(library, MIRELUND_SYMBOL(ubrk_setText), calls.setBreaksText);
    resolve(library, MIRELUND_SYMBOL(ubrk_next), calls.nextBreak);
    return calls;
}

} // namespace

const UnicodeLibrary& unicodeLibrary() {
    // The library is one per process, as the dynamic linker's own table is.
    static const UnicodeLibrary calls = load();
    return calls;
}

std::u16string utf16(std::string_view text) {
    // A UTF-8 text never has fewer bytes than its UTF-16 form has units.
    std::u16string result(text.size(), u'\0');
    if (text.empty()) return result;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    unicodeLibrary().fromUtf8(result.data(), static_cast<int32_t>(result.size()), &length, text.data(),
                              static_cast<int32_t>(text.size()), kReplacement, nullptr, &status);
    result.resize(U_FAILURE(status) ? 0 : static_cast<std::size_t>(length));
    return result;
}

std::string utf8(std::u16string_view text) {
    // One UTF-16 unit never takes more than three bytes.
    std::string result(text.size() * 3, '\0');
    if (text.empty()) return result;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    unicodeLibrary().toUtf8(result.data(), static_cast<int32_t>(result.size()), &length, text.data(),
                            static_cast<int32_t>(text.size()), kReplacement, nullptr, &status);
    result.resize(U_FAILURE(status) ? 0 : static_cast<std::size_t>(length));
    return result;
}

} // namespace mirelund
