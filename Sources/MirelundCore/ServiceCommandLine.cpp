#include "MirelundCore/ServiceCommandLine.h"

#include <fmt/format.h>

#include <cstdio>

namespace mirelund {

std::optional<int> ServiceCommandLine::answer(std::span<char* const> arguments) const {
    if (arguments.empty()) return std::nullopt;
    const std::string_view first = arguments.front();
    if (!option.empty() && arguments.size() == 2 && first == option) return std::nullopt;
    if (arguments.size() == 1 && first == "--version") {
        fmt::print(stdout, "{} {} (build {})\n", program, version, build);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (option.empty()) fmt::print(stderr, "usage: {} [--version]\n", program);
    else fmt::print(stderr, "usage: {} [--version | {} {}]\n", program, option, operand);
    return usageStatus;
}

} // namespace mirelund
