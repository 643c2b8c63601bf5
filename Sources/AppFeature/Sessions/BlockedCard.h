#pragma once

// What a running session blocks, as the running-session card shows it: the lists' faces (one badge, or up to
// three overlapping, the first in front) beside the summary's title and, under it, its detail. It has no
// actions and reads as one element. It reads `usesWindowLayout` for the app window's larger title and note font.

#include "AppFeature/Sessions/SessionLists.h"
#include "Platform/Ui/View.h"

namespace mirelund::app {

struct BlockedCard {
    SessionSummary summary;

    bool operator==(const BlockedCard&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
