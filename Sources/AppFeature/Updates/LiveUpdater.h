#pragma once

// The application's one contact with the update engine (Platform/Updates/Updater.h): the adapter answers the
// engine's questions from the application's preferences and turns what the engine reports into UpdaterEvent
// values on its hub, and `LiveUpdater::client` is the live UpdaterClient over one adapter. The engine is made
// by the client's first `start`; before that the client answers as an updater that never checked (automatic
// checks on, no last check) and a check only brings the application forward. Main queue only, except `events`
// and `feed`.

#include "AppFeature/Updates/UpdaterClient.h"
#include "AppFeature/Updates/UpdaterEventHub.h"
#include "Platform/Runtime/SequenceChecker.h"
#include "Platform/Updates/Updater.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirelund::app {

// How an update cycle ended, as the engine reports it.
struct UpdateCycleError {
    std::string domain;
    int code = 0;
    std::string description;

    bool operator==(const UpdateCycleError&) const = default;
};

// The event for a cycle's end: none without an error; `upToDate` at `now` for the engine's "no update found"
// (code 1001 in its own domain); `failed` with the description at `now` for anything else.
[[nodiscard]] std::optional<UpdaterEvent> cycleEndEvent(const std::optional<UpdateCycleError>& error, Date now);

// The entry of an engine's item, when its version is a whole decimal number.
[[nodiscard]] std::optional<AppcastEntry> entryOf(const platform::AppcastItem& item);

class UpdaterAdapter : public std::enable_shared_from_this<UpdaterAdapter> {
public:
    struct Settings {
        // "MirelundFeedURL", read afresh at each use; absent when unset or not text.
        std::function<std::optional<std::string>()> feedOverride;
        // "MirelundStagingUpdates"; false when unset.
        std::function<bool()> stagingUpdates;
        // Writes "updateRelaunch" true.
        std::function<void()> markRelaunch;
        std::function<Date()> now;
        // Brings the application to the front.
        std::function<void()> activate;
        // Makes the engine, with this adapter's delegate; the adapter starts it.
        std::function<std::shared_ptr<platform::Updater>(platform::UpdaterDelegate delegate)> makeController;
    };

    explicit UpdaterAdapter(Settings settings);

    // The answers and reports the engine gives this adapter; they hold it weakly.
    [[nodiscard]] platform::UpdaterDelegate delegate();
    [[nodiscard]] UpdaterClient client();
    [[nodiscard]] UpdaterEventHub& hub() { return hub_; }

    [[nodiscard]] std::string feedURL() const;
    [[nodiscard]] std::set<std::string> allowedChannels() const;

private:
    Settings settings_;
    UpdaterEventHub hub_;
    std::shared_ptr<platform::Updater> controller_;
    platform::SequenceChecker mainQueueOnly_;
};

namespace LiveUpdater {

// One adapter, and the client whose seven operations all hold it.
[[nodiscard]] UpdaterClient client(UpdaterAdapter::Settings settings);

} // namespace LiveUpdater

} // namespace mirelund::app
