#pragma once

#include "AppFeature/Updates/UpdaterClient.h"
#include "DaemonClient/SessionMonitor.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Runtime/SequenceChecker.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::app {

// The application's one holder of the software-update status: it starts the updater once, follows its events
// for the life of the application, and keeps a small observed status for the About pane and the update
// banners. While a block session runs (the session monitor holds a session) no update is shown and no check is
// started; the banner says the update can be installed when the session ends.
//
// Main queue only. The event stream is taken when the model is made, before the updater can start, so no event
// of the updater's first moments is lost. `checkNow()` and `showUpdate()` start the updater first if nothing has
// yet, so a press before the lifetime started it is not lost either. The observed members tell their
// observers only of real changes.
class UpdatesModel {
public:
    struct Status {
        enum class Kind { available, failed, neverChecked, checking, upToDate };

        Kind kind = Kind::neverChecked;
        std::optional<AppcastEntry> entry; // of available
        std::string text;                  // of failed

        [[nodiscard]] static Status available(AppcastEntry entry) { return {Kind::available, std::move(entry), {}}; }
        [[nodiscard]] static Status failed(std::string text) { return {Kind::failed, std::nullopt, std::move(text)}; }
        [[nodiscard]] static Status neverChecked() { return {}; }
        [[nodiscard]] static Status checking() { return {Kind::checking, std::nullopt, {}}; }
        [[nodiscard]] static Status upToDate() { return {Kind::upToDate, std::nullopt, {}}; }

        bool operator==(const Status&) const = default;
    };

    // A waiting update as a banner shows it.
    struct Waiting {
        std::string headline;
        // No block session runs, so the update may be shown now.
        bool canShow = false;

        // The headline, followed by " — after this session" while it cannot be shown.
        [[nodiscard]] std::string text() const;
        // "Show the update", or `whenSessionEnds`.
        [[nodiscard]] std::string help() const;

        bool operator==(const Waiting&) const = default;
    };

    static constexpr std::string_view whenSessionEnds = "You can update when this session ends";

    struct Dependencies {
        UpdaterClient updater;
        std::shared_ptr<SessionMonitor> monitor;
        std::string appVersion;
        std::string appBuild;
    };
    explicit UpdatesModel(Dependencies dependencies);
    // From the registry's `updater`, `sessionMonitor`, `appVersion` and `appBuild`; on the main queue.
    explicit UpdatesModel(const platform::DependencyValues& values);

    // Once per model: starts the updater and reads its switch and last check.
    void start();
    // Applies every event of the stream taken at construction until it ends; returns then, or throws when its
    // task is cancelled. Runs once: a second call returns at once.
    [[nodiscard]] boost::asio::awaitable<void> observe();
    void apply(const UpdaterEvent& event);

    [[nodiscard]] const Status& status() const { return status_.get(); }
    [[nodiscard]] const std::optional<Date>& lastChecked() const { return lastChecked_.get(); }
    [[nodiscard]] bool automaticallyChecks() const { return automaticallyChecks_.get(); }
    [[nodiscard]] const std::optional<std::int64_t>& announcedBuild() const { return announcedBuild_.get(); }

    // Whether a block session runs, read afresh from the monitor.
    [[nodiscard]] bool waitsForSession() const;
    // Present only while an update is available.
    [[nodiscard]] std::optional<Waiting> waiting() const;
    // Whether a banner showing `waiting()` should play its arrival now: once per build and run, and not during
    // a session.
    [[nodiscard]] bool announces() const;
    void bannerAnnounced();
    // Asks the updater to show the waiting update, unless a session runs.
    void showUpdate();
    // Asks the updater for a check, unless one runs or a session does.
    void checkNow();
    [[nodiscard]] bool canCheckNow() const;
    // Shows the switch at once, then hands the value to the updater.
    void setAutomaticallyChecks(bool on);
    // "Mirelund 2.3 (230)".
    [[nodiscard]] std::string versionLine() const;
    // The updater's feed, read afresh.
    [[nodiscard]] UpdateFeed feed() const;

private:
    // `upToDate` when a last check is known, else `neverChecked`.
    [[nodiscard]] Status settled() const;

    Dependencies dependencies_;
    std::optional<platform::AsyncStream<UpdaterEvent>> events_;
    platform::Observed<Status> status_;
    platform::Observed<std::optional<Date>> lastChecked_;
    platform::Observed<bool> automaticallyChecks_{true};
    platform::Observed<std::optional<std::int64_t>> announcedBuild_;
    bool started_ = false;
    platform::SequenceChecker mainQueueOnly_;
};

// The one shared model, made on the main queue at its first resolution and kept for the life of the process. A
// test that resolves it rather than injecting one is told so.
struct UpdatesModelKey {
    static constexpr bool isShared = true;
    using Value = std::shared_ptr<UpdatesModel>;
    static Value liveValue(const platform::DependencyValues& values);
    static Value testValue(const platform::DependencyValues& values);
    static Value previewValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<UpdatesModelKey> updates;

} // namespace mirelund::app
