#pragma once

// The app window's Coverage pane: what a block reaches, whether Safari is covered while iCloud Private Relay is
// on, and where the network filter is set up, switched off, retried or removed. A grouped form of up to three
// sections in the window's text font and large controls: "Safari and iCloud Private Relay" (the coverage
// headline with its symbol, its explanation and any remedy; only while the relay is on), "Network filter" (the
// status row, the detail lines, the button row with the step's action and "Turn Off" at the leading edge and
// "Remove…" at the trailing one, the last configuration error in orange, and the three footer sentences) and
// "What is covered".
//
// It makes its Private Relay monitor and its model the first time it is drawn and keeps them while shown; the
// monitor starts following the relay's file then, and the model reads again on first display and whenever the
// installer's configuration changes. "Turn Off" and "Continue" start the model's work on `tasks`, which runs to
// its end even once the pane is gone; the questions are asked in a confirmation dialog over the whole form.

#include "AppFeature/Coverage/CoverageSettingsModel.h"
#include "AppFeature/Coverage/PrivateRelayMonitor.h"
#include "Platform/Runtime/TaskGroup.h"
#include "Platform/Ui/View.h"

#include <functional>
#include <memory>

namespace mirelund::app {

// How the pane makes its model and its monitor.
struct CoverageSettingsMakers {
    std::function<std::shared_ptr<CoverageSettingsModel>()> model;
    std::function<std::shared_ptr<PrivateRelayMonitor>()> monitor;

    // Over the registry's installer and clients, following the current user's Private Relay file.
    [[nodiscard]] static std::shared_ptr<const CoverageSettingsMakers> live(const platform::DependencyValues& values);
};

struct CoverageSettings {
    std::shared_ptr<const CoverageSettingsMakers> makers;
    std::shared_ptr<platform::TaskGroup> tasks;

    bool operator==(const CoverageSettings&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
