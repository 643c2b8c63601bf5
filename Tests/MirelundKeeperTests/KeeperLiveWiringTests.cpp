// The keeper on the virtual clock, wired to the live platform: the real control socket, launcher, exit watches,
// preferences file and marker, with the application's stand-in as real processes.

#include "Fixtures/StandInRecord.h"
#include "MirelundKeeperTests/KeeperHarness.h"
#include "Platform/Instance/ControlFolder.h"
#include "Platform/Instance/InstanceClient.h"
#include "Platform/Preferences/PreferencesFile.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"
#include "Platform/Workspace/ProcessExitSource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <set>

namespace mirelund::keeper::testing {
namespace {

using ::testing::ElementsAre;

const std::filesystem::path kStandIn = MIRELUND_STAND_IN_APP;

// The live launcher, telling the test when each completion has been handed to the keeper's queue.
class ObservedLauncher final : public platform::ApplicationLauncher {
public:
    explicit ObservedLauncher(const platform::testing::ManualClock& clock) : clock_(clock) {}

    // Notes the virtual time, then hands the start to the live launcher with a wrapped completion.
    // The wrapper runs on the live launcher's own queue, apart from the test's thread, which is
    // why the pids and the count are kept under the mutex.
    void launch(const std::filesystem::path& executable, std::vector<std::string> arguments,
                platform::LaunchCompletion completion) override {
        begun.push_back(std::chrono::duration<double>(clock_.now()).count());
        live_.launch(
            executable, std::move(arguments),
            [this, completion = std::move(completion)](std::expected<pid_t, platform::LaunchError> outcome) mutable {
                // Read before outcome is moved into the completion; -1 marks a failed launch.
                const auto pid = outcome ? *outcome : -1;
                // The keeper's completion goes first: once the count rises, its work is already on
                // the main queue, and a runReady() after awaitCompleted() finds it. It also runs
                // before the lock is taken.
                completion(std::move(outcome));
                std::lock_guard lock(mutex_);
                if (pid > 0) pids_.insert(pid);
                // Failed launches count too, so a wait for one does not run into the time limit.
                ++completed_;
                changed_.notify_all();
            });
    }
    // Whether `count` launches have completed within the bound.
    bool awaitCompleted(int count) {
        std::unique_lock lock(mutex_);
        // The count is the total since the launcher was made, not the number of new completions.
        // The bound is in real time, as the launches are.
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return completed_ >= count; });
    }
    [[nodiscard]] std::set<pid_t> pids() const {
        std::lock_guard lock(mutex_);
        return pids_;
    }
    ~ObservedLauncher() override {
        for (const pid_t pid : pids()) ::kill(pid, SIGKILL);
    }

    // When each launch began, on the virtual clock; touched on the keeper's queue only.
    std::vector<double> begun;

private:
    const platform::testing::ManualClock& clock_;
    platform::DetachedLauncher live_{std::make_unique<platform::LiveSerialQueue>("launcher")};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::set<pid_t> pids_;
    int completed_ = 0;
};

class LiveKeeper {
public:
    LiveKeeper() {
        ::setenv("MIRELUND_STAND_IN_RECORD", record().c_str(), 1);
        // The stand-ins answer on the control socket in this root's runtime folder.
        std::filesystem::create_directories(runtime());
        ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
        main_ = clock.makeQueue("main");
        // Without the marker the first check would end the keeper.
        platform::testing::writeFile(marker(), "");
    }
    ~LiveKeeper() {
        // The keeper goes before the variables are restored, and while its queue and launcher
        // still exist.
        agent_.reset();
        ::unsetenv("MIRELUND_STAND_IN_RECORD");
        if (runtimeBefore_) {
            ::setenv("XDG_RUNTIME_DIR", runtimeBefore_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

    void start() {
        agent_ = std::make_unique<KeeperAgent>(KeeperEnvironment{
            .mainQueue = *main_,
            .clock = time,
            .markerExists = [this] { return std::filesystem::exists(marker()); },
            .readAppPreference = [this](std::string_view key) -> std::optional<Json> {
                // Read afresh on each call, so a later change to the file is seen.
                auto domain = platform::readPreferencesFile(preferencesFile()).values;
                auto value = domain.find(key);
                if (value == domain.end()) return std::nullopt;
                return std::move(value->second);
            },
            .runningApplication = [this]() -> std::optional<pid_t> {
                auto answer = platform::askInstance(controlFolder(), {platform::ControlRequest::Kind::isRunning, {}});
                if (!answer) return std::nullopt;
                return *answer;
            },
            .isAlive = platform::processExists,
            .watchExit =
                [this](pid_t pid, platform::Work onExit) {
                    // An exit is posted to the main queue, so the keeper hears of it only when the
                    // clock next runs that queue.
                    return platform::watchProcessExit(*main_, pid, std::move(onExit));
                },
            .launcher = launcher,
            .application = kStandIn,
            .exitProcess = [this](int status) { exitStatus = status; },
            .logSink = log,
        });
        main_->post([this] { agent_->start(); });
        clock.runReady();
        // The first check may have launched already. Its completion arrives in real time, so it is
        // awaited and then delivered with the virtual clock still at 0.
        if (!launcher.begun.empty()) {
            ASSERT_TRUE(launcher.awaitCompleted(static_cast<int>(launcher.begun.size())));
            clock.runReady();
        }
    }
    // Moves the virtual clock to `seconds`; each launch begun on the way is let complete, for real, first.
    void runTo(double seconds) {
        while (now() < seconds) {
            // Steps shorter than a tick, so that no tick passes while a launch is completing.
            const auto before = launcher.begun.size();
            // The last step is cut to what is left, so the clock stops at the asked time: from 0.1
            // to 10 come nineteen steps of 0.5 and one of 0.4.
            clock.advance(std::min(
                platform::Duration(std::chrono::milliseconds(500)),
                std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds - now()))));
            if (launcher.begun.size() > before) {
                ASSERT_TRUE(launcher.awaitCompleted(static_cast<int>(launcher.begun.size())));
                // Delivers the completion before virtual time moves on.
                clock.runReady();
            }
        }
    }
    // Ends the newest stand-in once it has started, and lets the keeper hear it.
    void quitNewest() {
        ASSERT_EQ(mirelund::testing::awaitStandInStarts(record(), launcher.begun.size()).size(), launcher.begun.size());
        end(*launcher.pids().rbegin());
    }
    void end(pid_t pid) {
        // Opened before the signal, so the descriptor still names this process once it has ended.
        // It becomes readable at that end, which poll awaits for up to 10 s.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        ASSERT_GE(pidfd, 0);
        ::kill(pid, SIGTERM);
        pollfd ended{pidfd, POLLIN, 0};
        ASSERT_EQ(::poll(&ended, 1, 10'000), 1);
        ::close(pidfd);
        clock.runReady();
    }
    [[nodiscard]] double now() const { return std::chrono::duration<double>(clock.now()).count(); }
    [[nodiscard]] std::vector<double> launchTimes() const { return launcher.begun; }
    [[nodiscard]] std::filesystem::path record() const { return root_ / "record"; }
    [[nodiscard]] std::filesystem::path runtime() const { return root_ / "runtime"; }
    [[nodiscard]] std::filesystem::path controlFolder() const { return *platform::controlFolder(runtime().c_str()); }
    [[nodiscard]] std::filesystem::path marker() const { return root_ / "apps-blocked"; }
    [[nodiscard]] std::filesystem::path preferencesFile() const { return root_ / "com.example.mirelund.app.json"; }

    // Declared first, as time and launcher keep references to it.
    platform::testing::ManualClock clock;
    FollowingTime time{clock};
    std::optional<int> exitStatus;
    std::shared_ptr<platform::testing::CaptureLogSink> log = std::make_shared<platform::testing::CaptureLogSink>();
    ObservedLauncher launcher{clock};

private:
    platform::testing::TempRoot root_;
    // Member initialisers run before the constructor's body, so this catches the value from before
    // it is overwritten; nullopt means the variable was unset.
    std::optional<std::string> runtimeBefore_ =
        std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR")) : std::nullopt;
    std::unique_ptr<platform::SerialQueue> main_;
    std::unique_ptr<KeeperAgent> agent_;
};

TEST(KeeperLiveWiring, ReopensARealApplicationThatQuitsAfterTenSecondsAfterTwoFourAndEightSeconds) {
    LiveKeeper keeper;
    keeper.start();
    keeper.runTo(0.1);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(keeper.launchTimes().size(), static_cast<std::size_t>(round + 1));
        keeper.runTo(keeper.launchTimes().back() + 10);
        keeper.quitNewest();
        keeper.runTo(keeper.now() + 9);
    }
    EXPECT_THAT(keeper.launchTimes(), ElementsAre(0, 12, 26, 44));
    const auto starts = mirelund::testing::awaitStandInStarts(keeper.record(), 4);
    ASSERT_EQ(starts.size(), 4u);
    for (const auto& start : starts) EXPECT_EQ(start.arguments, std::vector<std::string>{"--kept"});

    std::filesystem::remove(keeper.marker());
    // One second is enough for the next check, which finds the marker gone.
    keeper.runTo(keeper.now() + 1);
    EXPECT_EQ(keeper.exitStatus, 0);
    EXPECT_TRUE(platform::processExists(starts.back().pid)) << "the application is left running";
}

TEST(KeeperLiveWiring, FindsAnApplicationThatAnswersOnItsSocketAndOpensNoSecondCopy) {
    // Made before the launch below, which needs the variables set by its constructor.
    LiveKeeper keeper;
    // An application a person started, which answers on the socket from before its start is recorded.
    const auto started = platform::DetachedLauncher::launchNow(kStandIn, {});
    ASSERT_TRUE(started) << started.error().describe();
    // Waiting for the record makes sure the socket answers before the keeper's first check.
    ASSERT_EQ(mirelund::testing::awaitStandInStarts(keeper.record(), 1).size(), 1u);
    keeper.start();
    keeper.runTo(30);
    EXPECT_THAT(keeper.launchTimes(), ::testing::IsEmpty());
    EXPECT_THAT(keeper.log->messages(), ElementsAre("keeper started"));

    // Once it quits, the keeper opens it once, and the copy it opened is found in its place.
    keeper.end(*started);
    keeper.runTo(60);
    ASSERT_EQ(keeper.launchTimes().size(), 1u);
    // The exit came at 30, after that second's check, so the open falls on a later one; the exact
    // second is not fixed here.
    EXPECT_GT(keeper.launchTimes()[0], 30);
    const auto starts = mirelund::testing::awaitStandInStarts(keeper.record(), 2);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].arguments, std::vector<std::string>{"--kept"});
}

TEST(KeeperLiveWiring, HoldsBackForTheMarksInTheApplicationsPreferences) {
    const double start = Date{FollowingTime::wallAtZero}.unixSeconds();
    struct Case {
        const char* name;
        std::string preferences;
        double firstOpen;
    };
    const Case cases[] = {
        {"update relaunch", R"({"updateRelaunch":true})", 30},
        {"power-off", R"({"keeperPoweringOff":)" + std::to_string(start) + "}", 120},
        {"neither of the right type", R"({"updateRelaunch":"yes","keeperPoweringOff":false})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveKeeper keeper;
        // In place before start(), since the first check already reads it.
        platform::testing::writeFile(keeper.preferencesFile(), c.preferences);
        keeper.start();
        keeper.runTo(c.firstOpen + 0.5);
        // One open at the very second; the half second beyond it is too short for another check.
        EXPECT_THAT(keeper.launchTimes(), ElementsAre(c.firstOpen));
    }
}

} // namespace
} // namespace mirelund::keeper::testing
