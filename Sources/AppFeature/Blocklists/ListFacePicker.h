#pragma once

// The small panel in which a list's face is chosen: a grid of the pickable symbols, each previewed in the
// current tint, the row of the eight tints, and, while the list wears a face of the user's choosing, a link back
// to the default. It keeps no state: it shows the face it is given, rings the chosen symbol and tint (no symbol
// is ringed when the face's symbol is not a pickable one), and reports every choice as a whole face, also a
// choice of the face already shown.

#include "AppFeature/Blocklists/ListIdentity.h"
#include "Platform/Ui/View.h"

#include <functional>
#include <vector>

namespace mirelund::app {

struct ListFacePicker {
    struct ViewState {
        ListIdentity identity;
        bool hasChosenFace = false;
        bool operator==(const ViewState&) const = default;
    };

    struct ViewAction {
        enum class Kind { pick, reset };
        Kind kind = Kind::pick;
        ListIdentity identity; // of `pick`

        [[nodiscard]] static ViewAction pick(ListIdentity identity) { return {Kind::pick, std::move(identity)}; }
        [[nodiscard]] static ViewAction reset() { return {Kind::reset, {}}; }
        bool operator==(const ViewAction&) const = default;
    };

    ViewState viewState;
    std::function<void(ViewAction)> onAction;
    std::vector<platform::ui::GridItem> columns;

    // The editor's grid: eight columns of 30 points, 6 apart.
    [[nodiscard]] static std::vector<platform::ui::GridItem> editorColumns();
    // "Blue", "Indigo", …: the tint's name as help and accessibility say it.
    [[nodiscard]] static std::string tintLabel(ListTint tint);

    bool operator==(const ListFacePicker& other) const {
        return viewState == other.viewState && columns == other.columns;
    }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
