#pragma once

// What a cover shows in its middle: the covered app's icon with a lock badge, a title naming the app, a line
// saying until when it stays blocked, a fixed note, and one OK button. A plain view of its view state; every
// press of OK goes out as one `okTapped`, on the main queue. Its texts are shown as they are.
//
// `words` is how the blocked-apps model words the view state for a covered app from its latest reading.

#include "AppFeature/BlockedApps/BlockReading.h"
#include "AppFeature/Blocklists/IconImage.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/Date.h"
#include "Platform/Ui/View.h"

#include <functional>
#include <optional>
#include <string>

namespace mirelund::app {

struct BlockedAppScreen {
    struct ViewState {
        std::optional<IconImage> icon;
        std::string title;
        std::string line;
        std::string note;
        // What a screen reader says in place of the title.
        std::string spokenTitle;

        bool operator==(const ViewState&) const = default;
    };
    enum class ViewAction { okTapped };

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const BlockedAppScreen& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;

    static constexpr std::string_view note = "It can't be stopped early.";

    // The words for the app called `name` under the cover, at `now`, in the user's locale and calendar.
    [[nodiscard]] static ViewState words(const std::string& name, std::optional<IconImage> icon,
                                         const BlockReading& reading, Date now, std::string_view locale,
                                         const Calendar& calendar);
};

} // namespace mirelund::app
