#pragma once

// The question before an extension is added: the amount as a title, what it means in lines under it, and
// "Cancel" (Escape) beside the confirming button (Return), inside the question edge. A view of one view state,
// which the active session model builds; while the request is in flight both buttons and both keys are
// disabled, so nothing is reported twice. Presses reach `onAction` on the main queue. It reads
// `usesWindowLayout` for the lines' note font; the title is a headline in both layouts.

#include "AppFeature/Sessions/SessionLists.h"
#include "MirelundCore/SessionState.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::platform::ui {
struct Node;
class ViewContext;
} // namespace mirelund::platform::ui

namespace mirelund::app {

struct ExtendConfirmation {
    struct ViewState {
        std::string title;
        std::vector<std::string> lines;
        std::string confirmTitle;
        bool isExtending = false;

        // What the session blocks, then " stays" for one thing and " stay" otherwise.
        [[nodiscard]] static std::string blocked(const SessionState& session, const SessionLists& lists);
        // "That's past the end of “Mornings” at 11:00." (no time when the window's end is not known)
        [[nodiscard]] static std::string pastTheWindow(const std::string& name,
                                                       const std::optional<std::string>& endsAt);

        bool operator==(const ViewState&) const = default;
    };
    enum class ViewAction { cancelTapped, extendTapped };

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const ExtendConfirmation& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
