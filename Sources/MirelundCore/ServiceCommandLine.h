#pragma once

// The command line of a program the service manager starts. It does its live work on no arguments at all, or
// on the one extra form it names (an option and its operand); "--help" and "--version" are answered on standard
// output as every program answers them (ProgramHelp.h). Anything else is refused with one usage line on
// standard error before the program touches anything: a root service that took a mistyped command line for a
// start would filter, lock or relaunch what nobody asked it to.

#include <sysexits.h>

#include <optional>
#include <span>
#include <string_view>

namespace mirelund {

struct ServiceCommandLine {
    // The status of a refused command line, as the system's exit codes name it (EX_USAGE).
    static constexpr int usageStatus = EX_USAGE;

    std::string_view program;
    std::string_view version;
    std::string_view build;
    // What the program is, in a sentence or two ending in a line break, for "--help".
    std::string_view summary = {};
    // The extra form, when the program has one: "--test-platform" taking "<fifo>".
    std::string_view option = {};
    std::string_view operand = {};

    // `arguments` are those after the program's name. Returns the status to exit with once the help, the
    // version or the usage line is printed, or nothing when the program goes on: then `arguments` are empty or
    // exactly the extra form.
    [[nodiscard]] std::optional<int> answer(std::span<char* const> arguments) const;
};

} // namespace mirelund
