/*
 * Joins a peek error's kind and its `where` phrase into one log text; a kind that none of the
 * three tests matches reads as "malformed".
 */
#include "Platform/NetFilter/HostPeekError.h"

namespace mirelund::platform {

std::string HostPeekError::describe() const {
    const char* name = kind == Kind::incomplete     ? "incomplete"
                       : kind == Kind::beyondLimits ? "beyond limits"
                       : kind == Kind::noHost       ? "no host"
                                                    : "malformed";
    return std::string(name) + " at " + where;
}

} // namespace mirelund::platform
