#pragma once

// The keeper on the virtual clock: a time source that follows the clock (with a wall clock the test can set),
// and recording stand-ins for the control socket's answer, the exit watches, the launcher and the process's end.

#include "MirelundKeeper/KeeperAgent.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::keeper::testing {

using namespace std::chrono_literals;

// Follows the virtual clock; the wall clock may be set apart from it, as a user sets the clock.
class FollowingTime final : public TimeSource {
public:
    static constexpr double wallAtZero = 800'000'000; // in 2026

    explicit FollowingTime(const platform::testing::ManualClock& clock) : clock_(clock) {}
    [[nodiscard]] Date wallClock() const override { return Date{wallAtZero + continuous() + wallShift}; }
    [[nodiscard]] Date bootTime() const override { return Date{wallAtZero - 100}; }
    [[nodiscard]] std::string bootID() const override { return "BOOT"; }
    [[nodiscard]] double continuous() const override { return std::chrono::duration<double>(clock_.now()).count(); }

    double wallShift = 0;

private:
    const platform::testing::ManualClock& clock_;
};

struct Launch {
    double at = 0; // seconds on the virtual clock
    std::string executable;
    std::vector<std::string> arguments;
};

// Launches end at once with a new process that is then listed, unless `answering` is off: then they wait for
// `answer`. Completions run on a queue of their own, as the live launcher's do.
class RecordingLauncher final : public platform::ApplicationLauncher {
public:
    RecordingLauncher(platform::testing::ManualClock& clock, std::function<pid_t()> startProcess)
        : clock_(clock), queue_(clock.makeQueue("launcher")), startProcess_(std::move(startProcess)) {}

    void launch(const std::filesystem::path& executable, std::vector<std::string> arguments,
                platform::LaunchCompletion completion) override {
        launches.push_back({std::chrono::duration<double>(clock_.now()).count(), executable.string(), arguments});
        if (!answering) {
            pending_ = std::move(completion);
            return;
        }
        const pid_t pid = startProcess_();
        queue_->post([completion = std::move(completion), pid]() mutable { completion(pid); });
    }
    void answer(std::expected<pid_t, platform::LaunchError> outcome) {
        queue_->post([completion = std::move(pending_), outcome]() mutable { completion(outcome); });
    }

    bool answering = true;
    std::vector<Launch> launches;

private:
    platform::testing::ManualClock& clock_;
    std::unique_ptr<platform::SerialQueue> queue_;
    std::function<pid_t()> startProcess_;
    platform::LaunchCompletion pending_;
};

class KeeperHarness {
public:
    KeeperHarness() {
        main_ = clock.makeQueue("main");
        launcher_ = std::make_unique<RecordingLauncher>(clock, [this] { return startApp(openedAnswer); });
    }

    // Builds the keeper and starts it, as the program does.
    void start() {
        agent_ = std::make_unique<KeeperAgent>(KeeperEnvironment{
            .mainQueue = *main_,
            .clock = time,
            .markerExists = [this] { return marker; },
            .readAppPreference = [this](std::string_view key) -> std::optional<Json> {
                auto value = preferences.find(std::string(key));
                if (value == preferences.end()) return std::nullopt;
                return value->second;
            },
            .runningApplication = [this]() -> std::optional<pid_t> {
                for (const auto& [pid, process] : processes) {
                    if (process.listed) return pid;
                }
                return std::nullopt;
            },
            .isAlive = [this](pid_t pid) { return processes.contains(pid) && processes.at(pid).alive; },
            .watchExit = [this](pid_t pid,
                                platform::Work onExit) -> std::expected<platform::Cancellable, platform::WatchError> {
                if (!processes.contains(pid) || !processes.at(pid).alive) {
                    return std::unexpected(platform::WatchError{"pidfd_open", ESRCH});
                }
                auto armed = std::make_shared<Watch>(std::move(onExit));
                watches_[pid] = armed;
                return platform::Cancellable(armed);
            },
            .launcher = *launcher_,
            .application = "/opt/Mirelund.app/Contents/MacOS/Mirelund",
            .exitProcess = [this](int status) { exitStatus = status; },
            .logSink = log,
        });
        main_->post([this] { agent_->start(); });
        clock.runReady();
    }

    // Moves the virtual clock on to `seconds` after the start.
    void runTo(double seconds) {
        const auto target = std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds));
        clock.advance(target - clock.now());
    }
    [[nodiscard]] double now() const { return std::chrono::duration<double>(clock.now()).count(); }

    // The application's process `pid` ends. `stillListed`: it answered just before it ended.
    void quit(pid_t pid, bool stillListed = false) {
        auto& process = processes.at(pid);
        process.listed = stillListed;
        process.alive = stillListed; // a listed process that has ended is a zombie, and still exists
        if (auto watch = watches_[pid]; watch && !watch->cancelled) {
            main_->post([watch] {
                if (!watch->cancelled) watch->onExit();
            });
        }
        clock.runReady();
    }
    // A process the keeper did not open, such as one the user started.
    pid_t startApp(bool answering = true) {
        const pid_t pid = nextPid_++;
        processes[pid] = {.listed = answering};
        return pid;
    }
    // Marks `pid` as answering on the control socket, as the application does once it has started.
    void answer(pid_t pid) { processes.at(pid).listed = true; }
    // The newest process of the application.
    [[nodiscard]] pid_t newest() const { return processes.rbegin()->first; }
    [[nodiscard]] std::vector<double> launchTimes() const {
        std::vector<double> times;
        for (const auto& launch : launcher_->launches) times.push_back(launch.at);
        return times;
    }
    [[nodiscard]] RecordingLauncher& launcher() { return *launcher_; }

    struct Process {
        // Answers on the control socket; the oldest that does is the one that answers.
        bool listed = true;
        bool alive = true;
    };

    platform::testing::ManualClock clock;
    FollowingTime time{clock};
    bool marker = true;
    // Whether what the keeper opens answers on the control socket at once.
    bool openedAnswer = true;
    std::map<std::string, Json> preferences;
    std::map<pid_t, Process> processes;
    std::optional<int> exitStatus;
    std::shared_ptr<platform::testing::CaptureLogSink> log = std::make_shared<platform::testing::CaptureLogSink>();

private:
    struct Watch final : platform::Disarmable {
        explicit Watch(platform::Work work) : onExit(std::move(work)) {}
        void disarm() noexcept override { cancelled = true; }
        platform::Work onExit;
        bool cancelled = false;
    };

    std::unique_ptr<platform::SerialQueue> main_;
    std::unique_ptr<RecordingLauncher> launcher_;
    std::map<pid_t, std::shared_ptr<Watch>> watches_;
    pid_t nextPid_ = 1000;
    // Last, so that it goes first, before the queues it posts to.
    std::unique_ptr<KeeperAgent> agent_;
};

} // namespace mirelund::keeper::testing
