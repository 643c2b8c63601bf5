// mirelund-services: installs and enables the daemon's and the filter's system units, or disables and removes
// them. Run as root through pkexec by the application, so anyone may start it with any arguments: it takes a
// single verb, "register" or "unregister", and installs only the units this build ships, read from its own
// bundle ("Contents/Library/systemd" beside its "MacOS" folder) and compared byte for byte with what it was
// built with. Nothing the caller passes reaches a path or a command. Under MIRELUND_ROOT (which pkexec never
// passes on) it works on a sandbox root.
//
// Exit statuses: 0 done, 64 wrong arguments, 77 not root, 78 not in a bundle or a bad root, 1 a failed step
// (said on the last line).

#include "Platform/Paths/SystemPaths.h"
#include "Platform/Process/Subprocess.h"
#include "Platform/Services/SystemdUnits.h"

#include <fmt/format.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

using namespace mirelund::platform;

constexpr std::string_view kSystemctl = "/usr/bin/systemctl";
// Starting the sockets and the filter takes the manager a moment; far longer means it is stuck.
constexpr auto kSystemctlLimit = std::chrono::seconds(90);

std::expected<void, UnitsError> runSystemctl(const std::vector<std::string>& arguments) {
    const auto subject = fmt::format("systemctl {}", fmt::join(arguments, " "));
    auto process = Subprocess::spawn(std::filesystem::path(kSystemctl), arguments);
    if (!process) return std::unexpected(UnitsError{"run", subject, process.error().describe()});
    const auto ended = process->pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + kSystemctlLimit);
    if (!ended || !*ended) {
        (void)process->signal(SIGKILL);
        (void)process->pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        return std::unexpected(UnitsError{"run", subject, "did not finish"});
    }
    const auto& end = *process->termination();
    if (end.reason == TerminationReason::exit && end.status == 0) return {};
    std::fputs(process->output().c_str(), stderr);
    return std::unexpected(UnitsError{"run", subject, fmt::format("ended with status {}", end.status)});
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view verb = argc == 2 ? argv[1] : "";
    if (verb != "register" && verb != "unregister") {
        std::fputs("usage: mirelund-services register|unregister\n", stderr);
        return 64;
    }
    if (::geteuid() != 0) {
        std::fputs("mirelund-services: must run as root\n", stderr);
        return 77;
    }
    ignoreBrokenPipeSignal();
    std::error_code failure;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", failure);
    const auto contents = executable.parent_path().parent_path();
    if (failure || executable.parent_path().filename() != "MacOS" || contents.filename() != "Contents") {
        std::fputs("mirelund-services: not inside the application's bundle\n", stderr);
        return 78;
    }
    const auto root = SystemRoot::fromEnvironmentValue(std::getenv(kSystemRootVariable.data()));
    if (!root) {
        std::fprintf(stderr, "mirelund-services: %s\n", root.error().describe().c_str());
        return 78;
    }
    const auto done = verb == "register" ? registerUnits(contents / kBundleUnitsFolder, *root, runSystemctl)
                                         : unregisterUnits(*root, runSystemctl);
    if (!done) {
        std::fprintf(stderr, "mirelund-services: %s\n", done.error().describe().c_str());
        return 1;
    }
    return 0;
}
