// mirelund: starts a block, or tells the time left, from a terminal, a script or a desktop action, by asking
// the user's running Mirelund over its control socket. Nothing the person types reaches a shell.

#include "MirelundCommand/CommandLine.h"
#include "MirelundCommand/CommandRun.h"
#include "MirelundCore/ProgramHelp.h"
#include "Platform/Instance/ControlFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// A yes from the terminal: "y" or "yes", in any case.
bool askOnTerminal(const std::string& question) {
    std::cerr << question << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    for (auto& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return answer == "y" || answer == "yes";
}

} // namespace

int main(int argc, char** argv) {
    using namespace mirelund;
    const auto help = command::helpText();
    if (const auto status = ProgramHelp{"mirelund", MIRELUND_MARKETING_VERSION, MIRELUND_BUILD_NUMBER, help}.answer(
            std::span(argv + 1, argc - 1))) {
        return *status;
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = command::parseCommandLine(arguments);
    if (!parsed) {
        std::cerr << "mirelund: " << parsed.error().sentence << '\n' << command::usageText();
        return command::kUsage;
    }
    if (std::holds_alternative<command::ShowHelp>(*parsed)) {
        std::cout << command::helpText();
        return command::kAnswered;
    }
    if (::geteuid() == 0) {
        std::cerr << "mirelund: Mirelund runs as the logged-in user, never as root.\n";
        return command::kRefused;
    }
    const auto folder = platform::controlFolder(std::getenv(platform::kRuntimeDirectoryVariable.data()));
    if (!folder) {
        std::cerr << "mirelund: " << folder.error().reason << '\n';
        return command::kRefused;
    }
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    const auto application = self.parent_path() / "Mirelund";
    return command::runIntent(std::get<platform::IntentCall>(*parsed),
                              {
                                  .controlFolder = *folder,
                                  .startApplication = [&] { return !error && command::startHidden(application); },
                                  .canAsk = ::isatty(STDIN_FILENO) == 1,
                                  .ask = askOnTerminal,
                                  .out = std::cout,
                                  .err = std::cerr,
                              });
}
