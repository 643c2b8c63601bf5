#pragma once

// The command line of a program the service manager starts. It does its live work on no arguments at all, or
// on the one extra form it names (an option and its operand); "--version" prints the program's name, version
// and build number on standard output. Anything else, "--help" included, is refused with one usage line on
// standard error before the program touches anything: a root service that took a mistyped command line for a
// start would filter, lock or relaunch what nobody asked it to.

#include <optional>
#include <span>
#include <string_view>

namespace mirelund {

struct ServiceCommandLine {
    // The status of a refused command line, as the system's exit codes name it (EX_USAGE).
    static constexpr int usageStatus = 64;

    std::string_view program;
    std::string_view version;
    std::string_view build;
    // The extra form, when the program has one: "--test-platform" taking "<fifo>".
    std::string_view option = {};
    std::string_view operand = {};

    // `arguments` are those after the program's name. Returns the status to exit with once the version or the
    // usage line is printed, or nothing when the program goes on: then `arguments` are empty or exactly the
    // extra form.
    [[nodiscard]] std::optional<int> answer(std::span<char* const> arguments) const;
};

} // namespace mirelund
