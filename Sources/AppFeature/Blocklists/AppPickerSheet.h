#pragma once

// The sheet in which a person adds apps to one list: a search field, the installed apps the list does not hold
// (each with its icon, the reason it cannot be added when it cannot, and an "Add" button), the note that the
// list is full, the offer to block an added app's web site too, and "Done". It is drawn from its view state
// alone; what the person does goes out as one `ViewAction` on the main queue (its model, AppPickerModel, acts
// on them). While the apps are being read the rows' place shows only a progress indicator.

#include "AppFeature/Blocklists/IconImage.h"
#include "Platform/Ui/View.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mirelund::app {

struct AppPickerSheet {
    // Identified by `id`, the app's signing identifier.
    struct Row {
        std::string id;
        std::string name;
        std::optional<IconImage> icon;
        // Why the app cannot be added; its "Add" is disabled.
        std::optional<std::string> refusal;
        bool operator==(const Row&) const = default;
    };
    struct Suggestion {
        std::string question;
        std::string site;
        bool operator==(const Suggestion&) const = default;
    };
    struct ViewState {
        std::string title;
        std::string search;
        std::vector<Row> rows;
        bool isLoading = true;
        std::optional<Suggestion> suggestion;
        std::optional<std::string> limitNote;
        bool operator==(const ViewState&) const = default;
    };

    struct SearchChanged {
        std::string text;
        bool operator==(const SearchChanged&) const = default;
    };
    struct AddTapped {
        std::string id;
        bool operator==(const AddTapped&) const = default;
    };
    struct AddSiteTapped {
        bool operator==(const AddSiteTapped&) const = default;
    };
    struct DoneTapped {
        bool operator==(const DoneTapped&) const = default;
    };
    using ViewAction = std::variant<SearchChanged, AddTapped, AddSiteTapped, DoneTapped>;

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const AppPickerSheet& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

[[nodiscard]] platform::ui::Node appPickerSheet(AppPickerSheet::ViewState viewState,
                                                std::function<void(AppPickerSheet::ViewAction)> onAction);

} // namespace mirelund::app
