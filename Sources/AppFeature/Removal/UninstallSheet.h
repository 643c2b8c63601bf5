#pragma once

// The sheet in which the whole uninstall happens: a title, the paragraphs the uninstall model wrote for the
// current stage, a spinning progress line while something is under way, and at most two buttons, in one column
// 440 points wide. It holds no state: everything comes from `viewState`, and every press goes back through
// `onAction` on the main queue. It sends `appeared` once each time it is shown.
//
// The General pane presents it with `presentingUninstallSheet`, which keeps it up while the sheet is not
// dismissible: Escape without a cancel button, or any other dismissal, then does nothing.

#include "Platform/Ui/View.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::app {

struct UninstallSheet {
    struct Line {
        std::string text;
        // Asks for the person's attention (orange).
        bool isWarning = false;

        bool operator==(const Line&) const = default;
    };

    // none; confirm: "Cancel" (Escape) and "Uninstall" (destructive, no key); close: "Close" (Return);
    // quit: "Quit" (Return).
    enum class Buttons { none, confirm, close, quit };

    struct ViewState {
        std::string title;
        std::vector<Line> lines;
        std::optional<std::string> progress;
        Buttons buttons = Buttons::none;
        bool isDismissible = true;

        bool operator==(const ViewState&) const = default;
    };

    enum class ViewAction { appeared, uninstallTapped, cancelTapped, closeTapped, quitTapped };

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const UninstallSheet& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

// `base` with the sheet that `current` gives presented over it while it gives one. A dismissal by other means
// than the sheet's buttons sends `cancelTapped` (which closes it) while the sheet is dismissible, and nothing
// otherwise.
[[nodiscard]] platform::ui::Node presentingUninstallSheet(platform::ui::Node base,
                                                          std::function<std::optional<UninstallSheet>()> current);

} // namespace mirelund::app
