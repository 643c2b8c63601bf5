#pragma once

#include <cstdint>
#include <string>

namespace mirelund {

// An error as it crosses between processes: a domain that says whose error it is, a code within that domain,
// and a sentence for people.
struct ErrorObject {
    std::string domain;
    std::int64_t code = 0;
    std::string description;

    bool operator==(const ErrorObject&) const = default;
};

} // namespace mirelund
