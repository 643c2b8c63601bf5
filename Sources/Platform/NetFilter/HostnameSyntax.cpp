/*
 * Checks a name in one pass, counting the current label's length and starting again at each dot.
 */
#include "Platform/NetFilter/HostnameSyntax.h"

#include <cstddef>

namespace mirelund::platform {

bool isHostname(std::string_view name) {
    // Just one dot is dropped, so "a." passes while "a.." still ends in an empty label and fails.
    if (name.ends_with('.')) name.remove_suffix(1);
    if (name.empty() || name.size() > 253) return false;
    std::size_t label = 0;
    for (const char c : name) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed || ++label > 63) return false;
    }
    return label != 0;
}

} // namespace mirelund::platform
