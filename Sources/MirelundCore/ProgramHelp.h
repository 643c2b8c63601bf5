#pragma once

// "--help" and "--version", which every program answers alike and before anything else it does: no root check,
// no runtime folder, no socket, so that anyone can ask any of them in any environment. The answer goes to
// standard output with status 0, or status 1 when it could not be written.
//
// Header-only, so that the small programs that link nothing of the core can answer too.

#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

namespace mirelund {

struct ProgramHelp {
    std::string_view program;
    std::string_view version;
    std::string_view build;
    // Everything "--help" prints, ending in a line break.
    std::string_view help;

    // `arguments` are those after the program's name. The status to exit with when they are exactly "--help" or
    // exactly "--version"; nothing otherwise, and then nothing was printed.
    [[nodiscard]] std::optional<int> answer(std::span<char* const> arguments) const {
        if (arguments.size() != 1) return std::nullopt;
        const std::string_view asked = arguments.front();
        if (asked == "--help") return printed(help);
        if (asked == "--version") {
            std::fprintf(stdout, "%.*s %.*s (build %.*s)\n", static_cast<int>(program.size()), program.data(),
                         static_cast<int>(version.size()), version.data(), static_cast<int>(build.size()),
                         build.data());
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        return std::nullopt;
    }

private:
    [[nodiscard]] static int printed(std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
};

} // namespace mirelund
