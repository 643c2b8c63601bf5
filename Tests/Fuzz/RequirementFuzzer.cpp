// Requirement texts. One that parses must mean the same as its plain form.

#include "Platform/CodeSigning/CodeRequirement.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirelund::platform;
    const auto requirement = parseRequirement({reinterpret_cast<const char*>(data), size});
    if (!requirement) return 0;
    const auto plain = "identifier \"" + requirement->identifier +
                       "\" and anchor apple generic and certificate leaf[subject.OU] = \"" + requirement->team + "\"";
    if (parseRequirement(plain) != requirement) std::abort();
    return 0;
}
