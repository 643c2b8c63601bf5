#pragma once

// The current onboarding step as one card: move to the Applications folder, install the background component
// (with the terms box), wait for the approval, or the notice of an incomplete build; the ready step draws
// nothing. Under the card, a failed move's or a refused installation's sentence in orange. It keeps nothing
// and decides nothing: every press is one action through `onAction`, on the main queue; the terms box shows
// the step's flag until the model has stored the new one.
//
// In the app window (`usesWindowLayout`) body text takes the window's note font, elsewhere the caption font.

#include "AppFeature/Onboarding/OnboardingStep.h"

#include <functional>
#include <string_view>

namespace mirelund::platform::ui {
struct Node;
class ViewContext;
} // namespace mirelund::platform::ui

namespace mirelund::app {

struct OnboardingView {
    struct ViewState {
        OnboardingStep step;
        // Whether the install card brings its own heading and explanation (the set-up page has its own).
        bool explainsInstall = false;

        bool operator==(const ViewState&) const = default;
    };

    struct ViewAction {
        enum class Kind {
            setTermsAccepted,
            moveTapped,
            openExistingInstallTapped,
            installTapped,
            openLoginItemsTapped
        };
        Kind kind = Kind::moveTapped;
        bool accepted = false; // setTermsAccepted

        [[nodiscard]] static ViewAction setTermsAccepted(bool accepted) { return {Kind::setTermsAccepted, accepted}; }
        [[nodiscard]] static ViewAction of(Kind kind) { return {kind, false}; }
        bool operator==(const ViewAction&) const = default;
    };

    static constexpr std::string_view termsLabel = "I accept Mirelund\u2019s Terms and licence";
    static constexpr std::string_view termsURL = "https://mirelund.example.com/terms";

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const OnboardingView& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
