#pragma once

// Where the widgets' app group lives for one user, and the doorbell by which the application asks the widget
// host for new timelines. Both sides find the same places from the same environment values.
//
// The app group's container is "A1B2C3D4E5.com.example.mirelund.widgets" in the user's Application Support
// folder. The doorbell is the user's own: its counter file lies under $XDG_RUNTIME_DIR, a folder no one else
// may enter, so only the user's programs can ring it.

#include "Platform/Doorbell/Doorbells.h"
#include "Platform/Paths/SystemPaths.h"

#include <expected>
#include <filesystem>
#include <string_view>

namespace mirelund::widget {

// Rung after the application wrote a new snapshot or took a widget start: the start widget's timelines are due.
inline constexpr std::string_view reloadDoorbell = "com.example.mirelund.app.widgets.reload.StartWidget";

struct WidgetPlaces {
    std::filesystem::path container;
    platform::SystemRoot doorbellRoot;

    // From the environment's values as given (possibly null); `unknownPath` without a home or runtime folder.
    [[nodiscard]] static std::expected<WidgetPlaces, platform::PathError>
    fromEnvironmentValues(const platform::SystemRoot& root, const char* xdgDataHome, const char* home,
                          const char* xdgRuntimeDir);

    [[nodiscard]] platform::Doorbells doorbells() const { return platform::Doorbells(doorbellRoot); }

    bool operator==(const WidgetPlaces&) const = default;
};

} // namespace mirelund::widget
