#pragma once

// The cards that tell, above the popover's content, that the background component needs attention: a problem
// with it (`HealthNoticeView`), an update of it being finished (`FinishingUpdateView`), and a session left in
// force while it cannot be reached (`StrandedNoticeView`). They hold nothing and offer no control; their owner
// decides when each shows.

#include "Platform/Ui/View.h"

#include <optional>
#include <string>

namespace mirelund::app {

struct HealthNoticeView {
    struct ViewState {
        std::string headline;
        std::string symbol;
        std::string detail;
        // The detail is a failure's text the person may copy.
        bool isDetailSelectable = false;

        bool operator==(const ViewState&) const = default;
    };

    ViewState viewState;

    bool operator==(const HealthNoticeView&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

struct FinishingUpdateView {
    static constexpr std::string_view title = "Finishing an update\u2026";
    static constexpr std::string_view detail = "This takes up to a minute. A block that's running keeps working.";

    bool operator==(const FinishingUpdateView&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

// A stranded session: blocking, or on a break.
enum class StrandedNotice { blocked, onBreak };

[[nodiscard]] std::string_view strandedHeadline(StrandedNotice notice);
[[nodiscard]] std::string_view strandedSymbol(StrandedNotice notice);
// What stays as it is until the component is back; the counts name what a blocking session blocks.
[[nodiscard]] std::string strandedBody(StrandedNotice notice, int sites, int apps);

struct StrandedNoticeView {
    struct ViewState {
        std::string headline;
        std::string symbol;
        std::string detail;
        // The session as last seen, when its time left is known.
        std::optional<std::string> lastKnown;

        bool operator==(const ViewState&) const = default;
    };

    ViewState viewState;

    bool operator==(const StrandedNoticeView&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
