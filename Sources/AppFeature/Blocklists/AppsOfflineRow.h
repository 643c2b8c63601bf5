#pragma once

// The row the running-session views show while a session blocks apps: the blocked apps' icons in a small
// overlapping stack (the first on top, each later one tucked 6 points under the one before it, every icon on a
// ring of the window's background), beside the title and, when there is one, the detail line. The texts come
// made (`AppsOffline::make`); the row only lays them out, has no actions, and reads as one element whose
// words are the title and detail.

#include "AppFeature/Sessions/ActiveSessionViewState.h"
#include "Platform/Ui/View.h"

namespace mirelund::app {

struct AppsOfflineRow {
    AppsOffline offline;

    bool operator==(const AppsOfflineRow&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

[[nodiscard]] platform::ui::Node appsOfflineRow(AppsOffline offline);

} // namespace mirelund::app
