// MirelundKeeper itself, run from an application bundle under a sandbox root beside the application's stand-in.

#include "Fixtures/StandInRecord.h"
#include "Platform/Process/Subprocess.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace mirelund::keeper {
namespace {

using namespace std::chrono_literals;
using mirelund::testing::awaitStandInStarts;
using mirelund::testing::standInStarts;

const std::filesystem::path kKeeper = MIRELUND_KEEPER_PROGRAM;
const std::filesystem::path kStandIn = MIRELUND_STAND_IN_APP;
// A bound on what happens within a tick or two; reaching it is a failure, not a wait.
constexpr auto kSafetyBound = 20s;

class KeeperProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const auto programs = root_ / "opt/Mirelund.app/Contents/MacOS";
        std::filesystem::create_directories(programs);
        std::filesystem::copy_file(kKeeper, programs / "MirelundKeeper");
        std::filesystem::copy_file(kStandIn, programs / "Mirelund");
        std::filesystem::create_directories(root_ / "config");
        std::filesystem::create_directories(root_ / "runtime");
    }
    void TearDown() override {
        for (const auto& start : standInStarts(record())) ::kill(start.pid, SIGKILL);
    }

    [[nodiscard]] std::filesystem::path record() const { return root_ / "record"; }
    [[nodiscard]] std::filesystem::path marker() const {
        return root_ / "var/lib/com.example.mirelund.keeper/apps-blocked";
    }
    void placeMarker() const {
        std::filesystem::create_directories(marker().parent_path());
        platform::testing::writeFile(marker(), "");
    }
    [[nodiscard]] platform::Subprocess startKeeper() const {
        auto keeper = platform::Subprocess::spawn(
            "/usr/bin/env", std::vector<std::string>{
                                "MIRELUND_ROOT=" + root_.path().string(),
                                "XDG_CONFIG_HOME=" + (root_ / "config").string(),
                                "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(),
                                "MIRELUND_STAND_IN_RECORD=" + record().string(),
                                (root_ / "opt/Mirelund.app/Contents/MacOS/MirelundKeeper").string(),
                            });
        if (!keeper) throw std::runtime_error(keeper.error().describe());
        return std::move(*keeper);
    }
    // Lets the keeper run until it ends, within the bound.
    static void awaitEnd(platform::Subprocess& keeper) {
        const auto ended =
            keeper.pumpUntil(platform::PumpGoal::exitedAndOutputEnded, std::chrono::steady_clock::now() + kSafetyBound);
        ASSERT_TRUE(ended && *ended) << keeper.output();
    }
    // The messages of the keeper's log lines, in order.
    [[nodiscard]] static std::vector<std::string> messages(const platform::Subprocess& keeper) {
        std::vector<std::string> found;
        std::istringstream lines(keeper.output());
        for (std::string line; std::getline(lines, line);) {
            if (const auto colon = line.find(": "); colon != std::string::npos) found.push_back(line.substr(colon + 2));
        }
        return found;
    }

    platform::testing::TempRoot root_;
};

TEST_F(KeeperProgram, WithoutMarkerSaysSoAndEndsWithoutOpeningAnything) {
    auto keeper = startKeeper();
    awaitEnd(keeper);
    EXPECT_EQ(keeper.termination(), (platform::Termination{platform::TerminationReason::exit, 0}));
    EXPECT_EQ(messages(keeper), (std::vector<std::string>{"keeper started", "no block with apps, exiting"}));
    EXPECT_FALSE(std::filesystem::exists(record()));
}

TEST_F(KeeperProgram, OpensTheApplicationWithTheKeptArgumentAgainWhenItQuitsAndEndsWithTheMarker) {
    placeMarker();
    auto keeper = startKeeper();
    auto starts = awaitStandInStarts(record(), 1, kSafetyBound);
    ASSERT_EQ(starts.size(), 1u) << keeper.output();
    EXPECT_EQ(starts[0].arguments, std::vector<std::string>{"--kept"});

    // A quick exit: opened again, once the back-off's two seconds have passed.
    ::kill(starts[0].pid, SIGTERM);
    starts = awaitStandInStarts(record(), 2, kSafetyBound);
    ASSERT_EQ(starts.size(), 2u) << keeper.output();
    EXPECT_EQ(starts[1].arguments, std::vector<std::string>{"--kept"});

    std::filesystem::remove(marker());
    awaitEnd(keeper);
    EXPECT_EQ(keeper.termination(), (platform::Termination{platform::TerminationReason::exit, 0}));
    // Other programs of the application's identity may come and go meanwhile (the daemon's tests run peers
    // that carry it), and the keeper follows those too; so these lines in this order, with others between.
    EXPECT_THAT(messages(keeper), ::testing::IsSupersetOf({"opening Mirelund", "Mirelund quit"}));
    const auto lines = messages(keeper);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "keeper started");
    EXPECT_EQ(lines.back(), "no block with apps, exiting");
    EXPECT_GE(std::count(lines.begin(), lines.end(), "opening Mirelund"), 2);
    EXPECT_EQ(::kill(starts[1].pid, 0), 0) << "the application is left running";
}

} // namespace
} // namespace mirelund::keeper
