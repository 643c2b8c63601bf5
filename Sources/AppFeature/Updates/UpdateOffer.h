#pragma once

// The updater's own window for an update it offers on a check the person asked for: what is offered and three
// answers, "Install and Relaunch", "Skip This Version" and "Remind Me Later". Closing the window, or leaving it
// unanswered for the limit, is a "later". One offer at a time; one that cannot be shown is a "later" at once.
// Main queue only; a cancelled `ask` closes its window.

#include "Platform/Observation/Observed.h"
#include "Platform/Runtime/OneShot.h"
#include "Platform/Runtime/SequenceChecker.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Ui/View.h"
#include "Platform/Updates/Updater.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirelund::app {

class UpdateOffer : public std::enable_shared_from_this<UpdateOffer> {
public:
    struct Window {
        // Shows the offer's page; false when it cannot be shown.
        std::function<bool()> open;
        std::function<void()> close;
    };
    // What the window says.
    struct Offered {
        std::string headline;
        std::string detail;

        bool operator==(const Offered&) const = default;
    };

    explicit UpdateOffer(const platform::TaskQueue& tasks);

    // Where the offer shows; until a window is given, every offer is a "later".
    void showIn(Window window) { window_ = std::move(window); }
    [[nodiscard]] boost::asio::awaitable<platform::UpdateChoice> ask(Offered offered, platform::Duration limit);
    // The words for an offered build, beside the running version.
    [[nodiscard]] static Offered words(const platform::AppcastItem& item, const std::string& runningVersion);

    [[nodiscard]] std::optional<Offered> offered() const { return offered_.get(); }
    void answer(platform::UpdateChoice choice);

private:
    friend struct UpdateOfferAsking;

    const platform::TaskQueue& tasks_;
    std::optional<Window> window_;
    platform::Observed<std::optional<Offered>> offered_;
    std::optional<platform::OneShot<platform::UpdateChoice>> pending_;
    platform::SequenceChecker mainQueueOnly_;
};

struct UpdateOfferView {
    using ViewState = UpdateOffer::Offered;
    enum class ViewAction { laterTapped, skipTapped, installTapped };

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const UpdateOfferView& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

// The offer's page: the waiting offer, or nothing between offers.
struct UpdateOfferPage {
    std::shared_ptr<UpdateOffer> model;

    bool operator==(const UpdateOfferPage& other) const { return model == other.model; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
