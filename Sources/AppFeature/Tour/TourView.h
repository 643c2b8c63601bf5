#pragma once

// The tour window's content: the card of the tour model's current page, with Previous / Next / Got it, and on
// the open-at-login card a switch that drives the login item directly. Its model lives as long as the view; the
// page lives in the tour model. While the view is shown it follows the login item's status. "Got it" on the
// last card closes the window through the environment's dismiss action. Main queue only.

#include "AppFeature/Settings/LoginItemSettingsModel.h"
#include "AppFeature/Tour/TourModel.h"
#include "DesignSystem/TourCard.h"
#include "Platform/Runtime/SequenceChecker.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::platform::ui {
struct Node;
class ViewContext;
} // namespace mirelund::platform::ui

namespace mirelund::app {

struct TourWindow {
    static constexpr std::string_view id = "tour";
    static constexpr std::string_view title = "What's new in Mirelund";
};

class TourViewModel {
public:
    struct Settings {
        std::shared_ptr<TourModel> tour;
        std::shared_ptr<LoginItemSettingsModel> loginItem;
        std::string locale;
        // The session length the user last chose ("selectedDuration").
        std::function<double()> duration;
    };

    explicit TourViewModel(Settings settings) : settings_(std::move(settings)) {}

    // The card of the page shown, none without pages.
    [[nodiscard]] std::optional<design::TourCard::ViewState> card() const;
    void perform(design::TourCard::ViewAction action, const std::function<void()>& dismiss);
    [[nodiscard]] const std::shared_ptr<LoginItemSettingsModel>& loginItem() const { return settings_.loginItem; }

private:
    Settings settings_;
    platform::SequenceChecker mainQueueOnly_;
};

struct TourView {
    std::function<std::shared_ptr<TourViewModel>()> makeModel;

    bool operator==(const TourView&) const { return true; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
