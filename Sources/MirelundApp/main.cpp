// Mirelund: the application a person starts. It runs as the logged-in user, once per user: a second launch
// hands its open request or link to the running instance over the control socket and ends. The sandbox root of
// the daemon's sockets comes from MIRELUND_ROOT, as for the other programs.

#include "DaemonClient/AppRelocatorClient.h"
#include "MirelundApp/AppProcess.h"
#include "Platform/Runtime/QuitSignals.h"
#include "MirelundCore/ProgramHelp.h"
#include "Platform/CodeSigning/NonDumpable.h"
#include "Platform/Instance/ControlFolder.h"
#include "Platform/Instance/InstanceChannel.h"
#include "Platform/Instance/InstanceClient.h"
#include "Platform/Log/StderrLogSink.h"
#include "Platform/Runtime/MainQueue.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <sysexits.h>

#include <algorithm>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// As the system's exit codes name them.

constexpr std::string_view kHelp =
    "Usage: Mirelund [mirelund:LINK] [--hidden]\n"
    "       Mirelund --help | --version\n"
    "\n"
    "Mirelund blocks the sites and apps on your block lists for a while or on a weekly schedule, and once a\n"
    "session has started nothing ends it early. It runs once for each person, from the top bar's tray; a second\n"
    "launch brings the running one forward, or hands it the mirelund: link. --hidden starts it without opening\n"
    "its window. To start a session from a terminal, see mirelund --help.\n"
    "\n"
    "It runs as the logged-in user, never as root (status 77). Status 78: no runtime folder of the user's own\n"
    "(XDG_RUNTIME_DIR) or a bad MIRELUND_ROOT; status 1: the running copy did not take the request.\n";

// Hands the launch to the running instance; nothing to hand is done at once.
int forward(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
    const auto request = mirelund::app::forwardedRequest(arguments);
    if (!request) return 0;
    if (auto asked = mirelund::platform::askInstance(folder, *request); !asked) {
        std::cerr << "Mirelund: the running copy did not take the request: " << asked.error().reason << '\n';
        return 1;
    }
    return 0;
}

// Waits, within a bound, for the process to end: a copy that is quitting is gone within moments.
void awaitExit(pid_t pid) {
    constexpr int kQuitLimitMs = 10'000;
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (descriptor < 0) return;
    pollfd ended{descriptor, POLLIN, 0};
    (void)::poll(&ended, 1, kQuitLimitMs);
    ::close(descriptor);
}

} // namespace

int main(int argc, char** argv) {
    using namespace mirelund;
    const ProgramHelp help{"Mirelund", MIRELUND_MARKETING_VERSION, MIRELUND_BUILD_NUMBER, kHelp};
    if (const auto status = help.answer(std::span(argv + 1, argc - 1))) return *status;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (::geteuid() == 0) {
        std::cerr << "Mirelund runs as the logged-in user, never as root.\n";
        return EX_NOPERM;
    }
    auto signals = platform::QuitSignals::block();
    if (!signals) {
        std::cerr << "Mirelund: " << signals.error() << '\n';
        return EX_CONFIG;
    }
    const auto sink = std::make_shared<platform::StderrLogSink>();
    if (auto hidden = platform::makeNonDumpable(); !hidden)
        std::cerr << "Mirelund: " << hidden.error().describe() << '\n';
    const auto root = platform::SystemRoot::fromEnvironmentValue(std::getenv(platform::kSystemRootVariable.data()));
    const auto folder = platform::controlFolder(std::getenv(platform::kRuntimeDirectoryVariable.data()));
    if (!root || !folder) {
        std::cerr << "Mirelund: " << (root ? folder.error().reason : root.error().describe()) << '\n';
        return EX_CONFIG;
    }

    platform::MainQueue main;
    app::AppProcess* process = nullptr;
    const auto claim = [&] {
        return platform::InstanceChannel::claim({
            .folder = *folder,
            .queue = main,
            .onRequest =
                [&process](const platform::ControlRequest& request) {
                    if (process) process->handle(request);
                },
            .log = platform::Logger(sink, "com.example.mirelund.app", "instance"),
            .onConversation =
                [&process](const platform::ControlRequest& request,
                           std::shared_ptr<platform::ControlConversation> conversation) {
                    if (process) process->converse(request, std::move(conversation));
                },
        });
    };
    auto channel = claim();
    // A copy that a move started takes over from the copy that moved it, once that one has quit.
    if (!channel && channel.error().kind == platform::InstanceChannelError::Kind::heldByAnother &&
        std::ranges::find(arguments, app::AppRelocatorClient::relaunchedArgument) != arguments.end()) {
        if (const auto holder = platform::askInstance(*folder, {platform::ControlRequest::Kind::isRunning, {}})) {
            awaitExit(*holder);
            channel = claim();
        }
    }
    if (!channel) {
        if (channel.error().kind == platform::InstanceChannelError::Kind::heldByAnother)
            return forward(*folder, arguments);
        std::cerr << "Mirelund: " << channel.error().reason << '\n';
        return EX_CONFIG;
    }
    {
        app::AppProcess running(main,
                                {.arguments = arguments, .root = *root, .controlFolder = *folder, .logSink = sink});
        process = &running;
        main.post([&] { running.start(*signals); });
        main.run();
        channel->reset();
        process = nullptr;
    }
    return 0;
}
