#pragma once

// One list in the Lists pane's column: its face, its name, what it holds and, when there is one, the chip of
// what it is doing now. Neither view sends actions or keeps state: selecting a row is the list's business.

#include "AppFeature/Blocklists/ListIdentity.h"
#include "AppFeature/Blocklists/ListRowState.h"
#include "Platform/Ui/View.h"

#include <string>

namespace mirelund::app {

struct ListRowChip {
    ListRowState::Chip chip;

    bool operator==(const ListRowChip&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

struct ListRow {
    struct ViewState {
        std::string name;
        ListIdentity identity;
        ListRowState row;
        bool operator==(const ViewState&) const = default;
    };

    ViewState viewState;

    bool operator==(const ListRow&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
