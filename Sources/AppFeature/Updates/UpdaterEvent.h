#pragma once

#include "AppFeature/Updates/UpdateFeed.h"
#include "MirelundCore/Date.h"

#include <optional>
#include <string>

namespace mirelund::app {

// What the updater did, as the application hears it. Compares by value.
struct UpdaterEvent {
    enum class Kind {
        // A newer update was found that the updater will not show itself; the application announces it.
        updateWaiting,
        // The person closed the updater's offer without installing or skipping; the update stays available.
        putOff,
        // A check ended without finding a newer update, at `at`.
        upToDate,
        // A check ended with an error: `text` is its description, `at` when.
        failed,
        // The person chose to skip the offered version.
        skipped,
        // The updater's showing of a check or of an update ended.
        sessionFinished,
    };

    Kind kind = Kind::sessionFinished;
    std::optional<AppcastEntry> entry; // of updateWaiting, putOff
    std::string text;                  // of failed
    Date at;                           // of upToDate, failed

    [[nodiscard]] static UpdaterEvent updateWaiting(AppcastEntry entry) {
        return {Kind::updateWaiting, std::move(entry), {}, {}};
    }
    [[nodiscard]] static UpdaterEvent putOff(AppcastEntry entry) { return {Kind::putOff, std::move(entry), {}, {}}; }
    [[nodiscard]] static UpdaterEvent upToDate(Date at) { return {Kind::upToDate, std::nullopt, {}, at}; }
    [[nodiscard]] static UpdaterEvent failed(std::string text, Date at) {
        return {Kind::failed, std::nullopt, std::move(text), at};
    }
    [[nodiscard]] static UpdaterEvent skipped() { return {Kind::skipped, std::nullopt, {}, {}}; }
    [[nodiscard]] static UpdaterEvent sessionFinished() { return {}; }

    bool operator==(const UpdaterEvent&) const = default;
};

} // namespace mirelund::app
