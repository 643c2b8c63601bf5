// The command lines of the three service programs, as built: anything but their own forms is refused before
// any live work, and "--help" and "--version" are answered.

#include "DaemonEndToEndTests/RunningDaemon.h"
#include "DaemonEndToEndTests/RunningFilter.h"
#include "Platform/Testing/FileHelpers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mirelund::daemon::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kKeeperProgram = MIRELUND_KEEPER_PROGRAM;

// The two texts come by different routes: out through the pipe that Subprocess reads, err from a
// file that the shell opened for the program.
struct ProgramRun {
    platform::Termination termination;
    std::string out;
    std::string err;
};

// Runs `program` under the sandbox `root` with its standard error kept apart from its output; nullopt when it
// has not ended within the safety bound, as a program at its live work would not.
[[nodiscard]] std::optional<ProgramRun> runUnder(const fs::path& root, const fs::path& errors, const fs::path& program,
                                                 const std::vector<std::string>& arguments) {
    // env sets MIRELUND_ROOT and starts the shell. After "sh -c script", the first argument
    // becomes $0, here the errors file, and the rest become "$@", the program and its arguments.
    // The quoted "$@" keeps an empty argument as an argument. Because of exec the program replaces
    // the shell, so the termination seen is its own.
    std::vector<std::string> command{"MIRELUND_ROOT=" + root.string(), "/bin/sh",       "-c",
                                     "exec \"$@\" 2>\"$0\"",           errors.string(), program.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto run = platform::Subprocess::spawn("/usr/bin/env", command);
    if (!run) throw std::runtime_error(run.error().describe());
    // A pump that fails counts like one that runs out of time: both give nullopt.
    const auto ended =
        run->pumpUntil(platform::PumpGoal::exitedAndOutputEnded, std::chrono::steady_clock::now() + kSafetyBound);
    if (!ended.value_or(false)) return std::nullopt;
    // The errors file is read only after the exit, when the program has written all it will. The
    // shell's redirection empties the file at each start, so runs one after another can share it.
    return ProgramRun{*run->termination(), run->output(), platform::testing::contentsOf(errors)};
}

TEST(ServiceCommandLine, EachProgramRefusesWhatItDoesNotTakeBeforeAnyLiveWorkAndAnswersHelpAndVersion) {
    const struct {
        const char* name;
        fs::path program;
        const char* usage;
        // Argument lists tried on this program alone, besides those that all three must refuse.
        std::vector<std::vector<std::string>> refused;
    } programs[] = {
        {"MirelundDaemon", kDaemonProgram, "usage: MirelundDaemon [--help | --version]\n", {}},
        {"MirelundKeeper", kKeeperProgram, "usage: MirelundKeeper [--help | --version]\n", {}},
        {"MirelundFilter",
         kFilterProgram,
         "usage: MirelundFilter [--help | --version | --test-platform <fifo>]\n",
         {{"--test-platform"}, {"--test-platform", "/tmp/flows", "stray"}, {"stray", "--test-platform", "/tmp/flows"}}},
    };
    // The last list holds one empty argument, which is not the same as no arguments: it must be
    // refused, not taken for a start.
    const std::vector<std::vector<std::string>> refusedByAll{{"-h"},    {"--help", "stray"},    {"--frobnicate"},
                                                             {"stray"}, {"--version", "stray"}, {""}};
    // The errors file lives outside the sandbox roots, so that it does not show up when a root is
    // checked for being empty.
    const platform::testing::TempRoot logs;
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        auto refused = refusedByAll;
        refused.insert(refused.end(), p.refused.begin(), p.refused.end());
        for (const auto& arguments : refused) {
            SCOPED_TRACE(fmt::format("arguments \"{}\"", fmt::join(arguments, "\" \"")));
            // A new root for each run, so that a file found in it can only come from that run.
            const platform::testing::TempRoot root;
            const auto run = runUnder(root.path(), logs / "err", p.program, arguments);
            ASSERT_TRUE(run) << "still running: it took the arguments for a start";
            EXPECT_EQ(run->termination, (platform::Termination{platform::TerminationReason::exit, 64}));
            EXPECT_EQ(run->err, p.usage);
            EXPECT_EQ(run->out, "");
            EXPECT_EQ(root.names(), std::set<std::string>{}) << "no socket, folder or file of a live run";
        }
        // The version line is built from the same name that the usage line carries, and each
        // answer must come on standard output with exit code 0.
        const std::pair<const char*, std::string> answers[] = {
            {"--version", fmt::format("{} {} (build {})\n", p.name, MIRELUND_MARKETING_VERSION, MIRELUND_BUILD_NUMBER)},
            {"--help", p.usage},
        };
        for (const auto& [asked, answer] : answers) {
            SCOPED_TRACE(asked);
            const platform::testing::TempRoot root;
            const auto run = runUnder(root.path(), logs / "err", p.program, {asked});
            ASSERT_TRUE(run);
            EXPECT_EQ(run->termination, (platform::Termination{platform::TerminationReason::exit, 0}));
            // Only the beginning is compared, so a program may print more after the expected text.
            EXPECT_TRUE(run->out.starts_with(answer)) << run->out;
            EXPECT_EQ(run->err, "");
            EXPECT_EQ(root.names(), std::set<std::string>{});
        }
    }
}

} // namespace
} // namespace mirelund::daemon::testing
