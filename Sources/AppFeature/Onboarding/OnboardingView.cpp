/*
 * Turns the current onboarding step into a tree of nodes. `body` wraps the action callback in a
 * `send` function, reads the layout flag once from the environment, and lets the card builder for
 * the step's kind return a list of nodes. It stacks that list, marks it with the kind, and adds
 * the step's message below when there is one. The builders are free functions that only read what
 * they are given and pass presses to `send`, so a press changes nothing drawn here until a new
 * view state arrives.
 */
#include "AppFeature/Onboarding/OnboardingView.h"

#include "DesignSystem/Motion.h"
#include "DesignSystem/SectionTransition.h"
#include "DesignSystem/WindowFont.h"
#include "DesignSystem/WindowLayout.h"
#include "DesignSystem/Wrapping.h"
#include "Platform/Ui/View.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

using OnboardingAction = OnboardingView::ViewAction;
using Send = std::function<void(OnboardingAction)>;

// Carries the one environment fact the builders need, so they take this small value and not the
// view context. `heading` is static because it sets no font and so comes out the same in both
// layouts.
struct OnboardingText {
    bool inWindow = false;

    [[nodiscard]] Font font() const { return inWindow ? design::WindowFont::windowNote() : Font{TextStyle::caption}; }
    [[nodiscard]] Node body(std::string words) const {
        return design::wrapping(text(std::move(words)).font(font()).foregroundStyle(HierarchicalStyle::secondary));
    }
    [[nodiscard]] static Node heading(std::string title, std::string symbolName) {
        return design::wrapping(label(std::move(title), std::move(symbolName)));
    }
};

// The closure holds copies of `send` and `action`. The caller's `send` is a local of `body`, gone
// by the time anyone presses, so a captured reference would dangle.
[[nodiscard]] Node onboardingButton(std::string title, const Send& send, OnboardingAction action) {
    return button(std::move(title), [send, action] { send(action); }).buttonStyle(ButtonStyle::borderedProminent);
}

[[nodiscard]] std::vector<Node> moveCard(const OnboardingStep& step, const OnboardingText& words, const Send& send) {
    std::vector<Node> card{OnboardingText::heading("Mirelund needs to be in Applications", "folder.badge.gearshape"),
                           words.body(explanation(step.location))};
    // `outcome` is empty until a move has been tried, so it is tested before its kind is read.
    // Other outcomes fall through to the move button, which lets the person try again; their
    // sentence, if any, is added by `body`.
    if (step.outcome && step.outcome->kind == MoveOutcome::Kind::existingInstall) {
        card.push_back(words.body("There is already a copy at " + step.outcome->url.string() +
                                  ". Open that one instead \u2014 this download can be thrown away."));
        card.push_back(onboardingButton("Open the Installed Copy", send,
                                        OnboardingAction::of(OnboardingAction::Kind::openExistingInstallTapped)));
        // Leaving here keeps the move button off the card: with a copy already installed, opening
        // that one is the only action offered.
        return card;
    }
    card.push_back(
        onboardingButton("Move to Applications", send, OnboardingAction::of(OnboardingAction::Kind::moveTapped)));
    card.push_back(words.body("Mirelund will copy itself there and reopen."));
    return card;
}

[[nodiscard]] std::vector<Node> installCard(const OnboardingView::ViewState& state, const OnboardingText& words,
                                            const Send& send) {
    std::vector<Node> card;
    // The flag governs only the heading and the paragraph. The terms row and the install button
    // below are added either way.
    if (state.explainsInstall) {
        card.push_back(OnboardingText::heading("One more step", "shield.lefthalf.filled"));
        card.push_back(words.body("Mirelund installs a small background component that runs with administrator rights. "
                                  "It is what holds a block in place when the app is closed \u2014 and what makes a "
                                  "session impossible to cancel early."));
    }
    // Copied out of `state` because the binding's getter may be called after this function has
    // returned. The same value enables the button below, so box and button agree within one
    // drawing.
    const bool accepted = state.step.termsAccepted;
    // The box follows the step: it changes only once the model has stored the new flag.
    platform::Binding<bool> terms([accepted] { return accepted; },
                                  [send](bool flag) { send(OnboardingAction::setTermsAccepted(flag)); });
    const auto& lead = OnboardingView::termsLabel;
    // Splits the label into plain words and link. In UTF-8 the phrase starts at byte 22, the curly
    // apostrophe taking three bytes, so the first part is everything up to and including the space
    // before "Terms". The phrase must occur in `termsLabel`: otherwise `find` gives `npos`, and
    // the second `substr` throws `std::out_of_range`. Change the two strings together.
    const auto linked = lead.find("Terms and licence");
    // The box has an empty title because its words stand beside it as separate nodes, one of them
    // a link; the accessibility label gives it the whole sentence back. The inner spacing is 0
    // since the first part already ends in a space.
    card.push_back(
        hstack(
            VerticalAlignment::firstTextBaseline, 6,
            {toggle(std::string(), std::move(terms))
                 .toggleStyle(ToggleStyle::checkbox)
                 .accessibilityLabel(std::string(lead)),
             design::wrapping(hstack(
                 VerticalAlignment::firstTextBaseline, 0,
                 {text(std::string(lead.substr(0, linked))).font(words.font()),
                  link(std::string(lead.substr(linked)), std::string(OnboardingView::termsURL)).font(words.font())}))})
            .padding(EdgeInsets{6, 0, 0, 0})
            .id("terms"));
    // Disabled by the stored flag, not by the press on the box: a tick sends an action first, and
    // the button becomes usable when the card is built again from a step with `termsAccepted` set.
    card.push_back(onboardingButton("Install Background Component", send,
                                    OnboardingAction::of(OnboardingAction::Kind::installTapped))
                       .disabled(!accepted)
                       .padding(EdgeInsets{6, 0, 0, 0}));
    return card;
}

// No settings page lets held-back units run, so the card sends a person to no page.
[[nodiscard]] std::vector<Node> approveCard(const OnboardingText& words) {
    // This builder takes no `send`, as there is nothing to press: the card goes away when the
    // step's kind changes.
    return {
        OnboardingText::heading("Waiting for your approval", "hand.raised.fill")
            .foregroundStyle(Color::named("orange")),
        words.body("macOS has the request and is waiting for you to allow it in System Settings \u2192 General \u2192 "
                   "Login Items & Extensions. Look for Mirelund under \u201CAllow in the Background\u201D."),
        words.body("This updates by itself once you approve it."),
    };
}

// No `send` here either. Nothing the app could do from this card would supply the missing
// configuration, so it offers words and no button.
[[nodiscard]] std::vector<Node> brokenBuildCard(const OnboardingText& words) {
    return {OnboardingText::heading("This build is incomplete", "exclamationmark.octagon.fill")
                .foregroundStyle(Color::named("red")),
            words.body("The background component's configuration is missing from the app bundle, so it cannot be "
                       "installed. Reinstalling Mirelund from a fresh download is the fix.")};
}

} // namespace

Node OnboardingView::body(ViewContext& context) const {
    const auto& environment = context.environment();
    const OnboardingText words{environment[design::usesWindowLayout]};
    const bool reduceMotion = environment.reduceMotion;
    // Copied to a local so that `send` captures the callback itself and not `this`; the buttons
    // may then outlive this view value.
    const auto onAction = this->onAction;
    const Send send = [onAction](OnboardingAction action) {
        // Calling an empty `std::function` throws `std::bad_function_call`, so without a handler a
        // press is dropped.
        if (onAction) onAction(action);
    };
    const auto& step = viewState.step;
    std::vector<Node> card;
    // Each kind fills `card` except `ready`, which leaves the function at once, so a ready step
    // shows neither card nor message. There is no default case, which lets a compiler warn when a
    // new kind is not handled.
    switch (step.kind) {
    case OnboardingStep::Kind::moveToApplications: card = moveCard(step, words, send); break;
    case OnboardingStep::Kind::install: card = installCard(viewState, words, send); break;
    case OnboardingStep::Kind::approve: card = approveCard(words); break;
    case OnboardingStep::Kind::brokenBuild: card = brokenBuildCard(words); break;
    case OnboardingStep::Kind::ready: return empty();
    }
    // The id is the kind's number as text: it changes when the step moves to another kind, and
    // stays the same when only a flag or an outcome within that kind changes.
    std::vector<Node> parts{vstack(HorizontalAlignment::leading, 0, std::move(card))
                                .transition(design::sectionTransition(reduceMotion))
                                .id(std::to_string(static_cast<int>(step.kind)))};
    // The message is a part of its own beside the card, with a fixed id, so it can come and go
    // while the card keeps its identity.
    if (auto message = step.message()) {
        parts.push_back(design::wrapping(text(*message).font(words.font()).foregroundStyle(Color::named("orange")))
                            .transition(design::sectionTransition(reduceMotion))
                            .id("message"));
    }
    // The animation is given the whole step, not just its kind, so a new outcome or a changed
    // terms flag also counts as a different value.
    return vstack(HorizontalAlignment::leading, 10, std::move(parts))
        .animation(design::Motion::step(), step)
        .accessibilityIdentifier("onboarding-card");
}

} // namespace mirelund::app
