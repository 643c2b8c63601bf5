// MirelundWidgets: the widget host, a user service started with the application. It shows each widget a person
// placed in a small undecorated window kept above the others, follows their timelines and carries out their
// presses; presses and links reach the application over its control socket. Once per user: a second launch
// hands its request ("--add small" or "--add medium", which places a widget) to the running host and ends.

#include "MirelundCore/Identities.h"
#include "MirelundCore/ProgramHelp.h"
#include "MirelundWidgets/WidgetHostProcess.h"
#include "Platform/Instance/ControlFolder.h"
#include "Platform/Instance/InstanceChannel.h"
#include "Platform/Instance/InstanceClient.h"
#include "Platform/Log/StderrLogSink.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/QuitSignals.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace mirelund;

// Exit statuses for a launch that cannot go ahead; they differ from the 1 that main() returns when
// a running host does not take the request.
constexpr int kUsage = 2;
constexpr int kNoPermission = 77;
constexpr int kConfigurationError = 78;

constexpr std::string_view kUsageLine = "usage: MirelundWidgets [--add small|medium | --help | --version]\n";
constexpr std::string_view kAbout =
    "Mirelund's widget host: it shows the widgets placed from Mirelund's window, each in a small window of its\n"
    "own, and keeps them current. It runs once for each person, as their service; --add places a small or\n"
    "medium widget through the running host, or starts it with that widget.\n";

[[nodiscard]] const char* environmentValue(const char* name) { return std::getenv(name); }

// The widget host's own state and runtime folders, made for the user alone.
[[nodiscard]] std::optional<std::filesystem::path> privateFolder(const std::optional<std::filesystem::path>& base) {
    // A missing base passes straight through, so callers can hand over an optional and check only
    // the result.
    if (!base) return std::nullopt;
    auto folder = *base / WidgetIdentity::bundleID;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The mode is set even when the folder already existed, which narrows one left with wider
    // permissions. If either step fails there is no folder, and main() refuses to start.
    if (error || ::chmod(folder.c_str(), 0700) != 0) return std::nullopt;
    return folder;
}

} // namespace

int main(int argc, char** argv) {
    const auto helpText = std::string(kUsageLine) + "\n" + std::string(kAbout);
    const ProgramHelp help{"MirelundWidgets", MIRELUND_MARKETING_VERSION, MIRELUND_BUILD_NUMBER, helpText};
    // When this yields a status the program ends here, before the root check and before any folder
    // is made.
    if (const auto status = help.answer(std::span(argv + 1, argc - 1))) return *status;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::optional<widget::WidgetFamily> adding;
    if (arguments.size() == 2 && arguments[0] == "--add") adding = widget::familyNamed(arguments[1]);
    // `adding` is set only by exactly two arguments with a known family, so "--add" alone, "--add
    // large" and "--add small extra" all end with the usage line.
    if (!arguments.empty() && !adding) {
        std::cerr << kUsageLine;
        return kUsage;
    }
    // Checked before any folder is created, so a run as root leaves none behind.
    if (::geteuid() == 0) {
        std::cerr << "MirelundWidgets runs as the logged-in user, never as root.\n";
        return kNoPermission;
    }
    // Done before the queue, the channel and the launcher exist: a new thread inherits the signal
    // mask of the thread that starts it, so threads made later share this one's.
    auto signals = platform::QuitSignals::block();
    if (!signals) {
        std::cerr << "MirelundWidgets: " << signals.error() << '\n';
        return kConfigurationError;
    }
    const auto sink = std::make_shared<platform::StderrLogSink>();
    const auto root =
        platform::SystemRoot::fromEnvironmentValue(environmentValue(platform::kSystemRootVariable.data()));
    const char* runtime = environmentValue(platform::kRuntimeDirectoryVariable.data());
    // A failed root hands its error on as the result, so the single check below covers both cases.
    const auto places = root ? widget::WidgetPlaces::fromEnvironmentValues(*root, environmentValue("XDG_DATA_HOME"),
                                                                           environmentValue("HOME"), runtime)
                             : std::unexpected(root.error());
    // Only an absolute path counts. An unset, empty or relative value becomes nullopt, which
    // privateFolder() passes on.
    const auto runtimeFolder =
        privateFolder(runtime && *runtime == '/' ? std::optional<std::filesystem::path>(runtime) : std::nullopt);
    const auto stateFolder = privateFolder(
        platform::xdgBaseFolder(environmentValue("XDG_STATE_HOME"), environmentValue("HOME"), ".local/state"));
    const auto appFolder = platform::controlFolder(runtime);
    if (!places || !runtimeFolder || !stateFolder || !appFolder) {
        std::cerr << "MirelundWidgets: no runtime, state or data folder of the user's own\n";
        return kConfigurationError;
    }

    platform::MainQueue main;
    // The channel is claimed before the process object exists, so its callback captures this
    // pointer by reference and ignores requests while it is null.
    widget::WidgetHostProcess* process = nullptr;
    auto channel = platform::InstanceChannel::claim({
        .folder = *runtimeFolder,
        .queue = main,
        .onRequest =
            [&process](const platform::ControlRequest& request) {
                if (process) process->handle(request);
            },
        .log = platform::Logger(sink, std::string(WidgetIdentity::bundleID), "instance"),
    });
    if (!channel) {
        // Another holder is the ordinary case of a second launch; the other kinds of failure are
        // configuration errors.
        if (channel.error().kind != platform::InstanceChannelError::Kind::heldByAnother) {
            std::cerr << "MirelundWidgets: " << channel.error().reason << '\n';
            return kConfigurationError;
        }
        // A plain second launch has nothing to hand over and ends with success, leaving the
        // running host as it is.
        if (!adding) return 0;
        // The request goes to the same runtime folder in which the running host claimed its
        // channel.
        if (auto asked = platform::askInstance(*runtimeFolder, widget::addRequest(*adding)); !asked) {
            std::cerr << "MirelundWidgets: the running host did not take the request: " << asked.error().reason << '\n';
            return 1;
        }
        return 0;
    }
    {
        widget::WidgetHostProcess running(main, {.places = *places,
                                                 .runtimeFolder = *runtimeFolder,
                                                 .stateFolder = *stateFolder,
                                                 .applicationFolder = *appFolder,
                                                 .logSink = sink});
        process = &running;
        // Posted rather than called, so that start() runs on the main queue once run() begins.
        // Capturing by reference works because run() returns before `running`, `signals` and
        // `adding` go out of scope.
        main.post([&] { running.start(*signals, adding); });
        main.run();
        // The channel is given up first, then the pointer cleared, and only then is `running`
        // destroyed at the end of the block, so the request callback is not left pointing at a
        // destroyed object.
        channel->reset();
        process = nullptr;
    }
    return 0;
}
