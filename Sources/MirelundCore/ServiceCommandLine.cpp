/*
 * Sorts a command line into three cases, tried in order: go on, answer help or version, or refuse
 * with the usage line.
 */
#include "MirelundCore/ServiceCommandLine.h"

#include "MirelundCore/ProgramHelp.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>

namespace mirelund {

std::optional<int> ServiceCommandLine::answer(std::span<char* const> arguments) const {
    if (arguments.empty()) return std::nullopt;
    const std::string_view first = arguments.front();
    // The option must come first with exactly one argument after it, whose content is not checked;
    // the option alone is not accepted here.
    if (!option.empty() && arguments.size() == 2 && first == option) return std::nullopt;
    const auto usage = option.empty()
                           ? fmt::format("usage: {} [--help | --version]\n", program)
                           : fmt::format("usage: {} [--help | --version | {} {}]\n", program, option, operand);
    const auto help = usage + "\n" + std::string(summary);
    if (const auto answered = ProgramHelp{program, version, build, help}.answer(arguments)) return answered;
    std::fputs(usage.c_str(), stderr);
    return usageStatus;
}

} // namespace mirelund
