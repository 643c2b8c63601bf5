#pragma once

// The sheet of open-source notices: the names in a list on the left (with each version where one is known) and,
// on the right, the selected notice with its version, a link to the work and its whole licence text. It keeps
// no selection of its own: it draws its owner's value and reports a choice or a close; whether the sheet closes
// is the owner's decision. The list holds the keyboard focus as soon as the sheet shows, so the arrow keys move
// the selection at once. "Done", Return and Escape each ask to close.

#include "AppFeature/Settings/Acknowledgement.h"
#include "Platform/Ui/View.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

struct AcknowledgementsSheet {
    struct ViewState {
        std::vector<Acknowledgement> acknowledgements;
        Acknowledgement selected;

        // The same whatever it holds, so an owner keeps one sheet open while the selection moves.
        static constexpr std::string_view id = "acknowledgements";
        bool operator==(const ViewState&) const = default;
    };
    struct ViewAction {
        enum class Case { select, done };
        Case is = Case::done;
        std::string name;

        [[nodiscard]] static ViewAction select(std::string name) { return {Case::select, std::move(name)}; }
        [[nodiscard]] static ViewAction done() { return {Case::done, {}}; }
        bool operator==(const ViewAction&) const = default;
    };

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const AcknowledgementsSheet& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
