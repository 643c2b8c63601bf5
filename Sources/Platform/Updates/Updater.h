#pragma once

// The update engine: reads the appcast, picks the newest build the running one may take, and, when the person
// accepts it, downloads it, checks its signature against the key built into the application, has it installed
// in place of the bundle and relaunches into it. It checks on its own once a day while automatic checks are on,
// and whenever the person asks. Its settings (automatic checks, the last check, a skipped version) live in the
// application's preferences under keys that begin with `kUpdaterKeyPrefix`.
//
// What the application decides and hears goes through `UpdaterDelegate`; what the person sees of a check they
// asked for goes through `UpdateUserDriver`. One check runs at a time; a check asked for while one runs joins
// it. Every operation is called on the queue of `tasks`, where all its work but the downloads runs; downloads
// run on threads of their own and end when a check is stopped.
//
// A cycle always ends the same way: `didFinishUpdateCycle` with nothing (an update was handed over, put off,
// skipped or installed) or with the error that ended it — `noUpdateFound` when nothing newer was offered —
// then `willFinishUpdateSession`.

#include "Platform/Log/Logger.h"
#include "Platform/Runtime/TaskGroup.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Updates/Appcast.h"
#include "Platform/Updates/HttpsFetch.h"
#include "Platform/Updates/UpdateError.h"
#include "Platform/Updates/UpdateInstall.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace mirelund::platform {

inline constexpr std::string_view kUpdaterKeyPrefix = "MirelundUpdater";

// The person's answer to an offered update.
enum class UpdateChoice { install, skip, later };

struct UpdaterDelegate {
    // Asked afresh at every check.
    std::function<std::string()> feedURL;
    std::function<std::set<std::string>()> allowedChannels;
    // Whether an update found by a scheduled check is offered to the person by the updater itself; when not,
    // `willHandleShowingUpdate(false, item)` hands it to the application.
    std::function<bool()> showsScheduledUpdate;
    std::function<void(bool handledByUpdater, const AppcastItem& item)> willHandleShowingUpdate;
    std::function<void(UpdateChoice choice, const AppcastItem& item)> userDidMakeChoice;
    // Just before the relaunch into the installed update.
    std::function<void()> willRelaunch;
    std::function<void(const std::optional<UpdateError>& error)> didFinishUpdateCycle;
    std::function<void()> willFinishUpdateSession;
};

// The updater's own showing of a check the person asked for.
struct UpdateUserDriver {
    // Offers the update and answers the person's choice.
    std::function<boost::asio::awaitable<UpdateChoice>(const AppcastItem& item)> offer;
};

// The persistent settings, read and written on the updater's queue.
struct UpdaterStore {
    std::function<std::optional<bool>()> automaticallyChecks;
    std::function<void(bool)> setAutomaticallyChecks;
    // Seconds since 2001-01-01 UTC.
    std::function<std::optional<double>()> lastCheck;
    std::function<void(double)> setLastCheck;
    std::function<std::optional<std::string>()> skippedVersion;
    std::function<void(std::string)> setSkippedVersion;
};

struct UpdaterSettings {
    // The running build, which an offer must be newer than.
    std::string currentVersion;
    std::string publicKeyBase64;
    FetchSettings fetch;
    FetchLimits feedLimits{.maxBytes = kMaxUpdateFeedBytes};
    FetchLimits archiveLimits{.maxBytes = kMaxUpdateArchiveBytes, .totalTime = std::chrono::seconds(1800)};
    std::chrono::seconds checkInterval{24 * 3600};
    // Seconds since 2001-01-01 UTC.
    std::function<double()> wallClock;
    UpdaterDelegate delegate;
    UpdateUserDriver userDriver;
    UpdaterStore store;
    // Puts a verified package in place of the bundle (through the services tool), answering the new bundle.
    std::function<boost::asio::awaitable<std::expected<InstalledUpdate, UpdateError>>(UpdatePackage)> install;
    // Starts the installed bundle in place of this process; fails when it cannot.
    std::function<std::expected<void, UpdateError>(const std::filesystem::path& bundle)> relaunch;
    Logger log;
};

class Updater : public std::enable_shared_from_this<Updater> {
public:
    Updater(const TaskQueue& tasks, UpdaterSettings settings);
    ~Updater();

    // Begins the schedule of automatic checks.
    void start();
    // A check the person asked for: a found update is offered through the user driver.
    void checkForUpdates();
    [[nodiscard]] bool automaticallyChecks() const;
    void setAutomaticallyChecks(bool on);
    // Seconds since 2001-01-01 UTC of the last check that read the feed.
    [[nodiscard]] std::optional<double> lastCheck() const;

private:
    enum class Kind { scheduled, asked };

    // Coroutines that hold the engine by value, so that a task never outlives what it runs on.
    [[nodiscard]] static boost::asio::awaitable<void> followingSchedule(std::shared_ptr<Updater> updater);
    [[nodiscard]] static boost::asio::awaitable<void> runningCycle(std::shared_ptr<Updater> updater, Kind kind);

    void planSchedule();
    [[nodiscard]] boost::asio::awaitable<void> schedule();
    void beginCycle(Kind kind);
    [[nodiscard]] boost::asio::awaitable<void> cycle(Kind kind);
    [[nodiscard]] boost::asio::awaitable<std::optional<UpdateError>> check(Kind kind);
    [[nodiscard]] boost::asio::awaitable<std::optional<UpdateError>> offer(const AppcastItem& item);
    [[nodiscard]] boost::asio::awaitable<std::optional<UpdateError>> install(const AppcastItem& item);
    [[nodiscard]] boost::asio::awaitable<std::expected<std::string, UpdateError>>
    download(std::string url, FetchLimits limits, UpdateError::Code failure);

    const TaskQueue& tasks_;
    UpdaterSettings settings_;
    std::unique_ptr<TaskGroup> schedule_;
    TaskGroup cycles_;
    bool started_ = false;
    bool checking_ = false;
    std::shared_ptr<std::atomic<bool>> stopDownloads_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace mirelund::platform
