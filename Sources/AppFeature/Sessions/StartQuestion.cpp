/*
 * Builds the card shown in place of the start button, picking one of three layouts from the
 * alternative held in the view state's `control`. `body` makes a `QuestionCard` for the length of
 * the call and hands it the state, the action callback and the note font; the two question layouts
 * come from that card, the plain start button from `StartButton`. For the filter question,
 * `filterStep` first turns the progress into texts and optional parts, and the card lays out
 * whichever of them are set. Nothing is kept between calls, and presses leave through `onAction`
 * as taps.
 */
#include "AppFeature/Sessions/StartQuestion.h"

#include "AppFeature/Sessions/NoteFont.h"
#include "AppFeature/Sessions/StartButton.h"
#include "DesignSystem/FlowLayout.h"
#include "DesignSystem/QuestionEdge.h"
#include "DesignSystem/SectionTransition.h"
#include "DesignSystem/Wrapping.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

using Tap = SessionSetupView::Tap;
using Send = std::function<void(SessionSetupView::ViewAction)>;

// What the filter question says and offers at each step of turning the filter on.
struct FilterQuestionStep {
    std::string headline;
    bool isWarning = false;
    std::string body;
    std::optional<std::string> progress; // the in-flight line; then there are no buttons
    std::optional<std::string> filterButton;
};

// Maps the filter's progress to the card's texts; no progress yet counts as a default
// `FilterProgress`. For example, `failed` gives a headline drawn in orange, the progress's own
// text as the body and a "Try again" button, while `turningOn` keeps the question's note and gives
// a progress line but no button title.
FilterQuestionStep filterStep(const SessionSetupView::NeedsFilter& question) {
    using Kind = FilterProgress::Kind;
    const std::string appsStayOnline = "Your apps won\u2019t be blocked";
    const FilterProgress progress = question.progress.value_or(FilterProgress{});
    switch (progress.kind) {
    case Kind::asking: return {appsStayOnline, false, question.note, std::nullopt, "Turn on the filter"};
    case Kind::turningOn: return {appsStayOnline, false, question.note, "Turning on the filter\u2026", std::nullopt};
    case Kind::waitingForApproval:
        return {appsStayOnline, false, question.note,
                "Waiting for you to allow it in System Settings, or in the alert macOS shows.", std::nullopt};
    case Kind::starting:
        return {"The filter is on", false, question.note, "The filter is on. Starting your block\u2026", std::nullopt};
    // Neither a progress line nor a filter button: the card keeps its button row, but turning the
    // filter on again is not offered. The body is what the progress reports instead of the
    // question's note.
    case Kind::restart: return {"One more step", true, progress.text, std::nullopt, std::nullopt};
    case Kind::failed: return {"The filter didn\u2019t turn on", true, progress.text, std::nullopt, "Try again"};
    }
    return {appsStayOnline, false, question.note, std::nullopt, "Turn on the filter"};
}

// Lives only while `body` runs: it refers to the view state rather than copying it, so nothing
// that outlives the call may hold the card.
class QuestionCard {
public:
    QuestionCard(const StartQuestion::ViewState& state, Send send, Font note)
        : state_(state), send_(std::move(send)), note_(std::move(note)) {}

    [[nodiscard]] Node confirmation(const SessionSetupView::Confirming& confirming) const {
        std::vector<Node> rows;
        rows.push_back(design::wrapping(text(confirming.title).font(Font{TextStyle::headline})));
        rows.push_back(secondary(std::string(StartQuestion::cannotBeStoppedEarly)));
        if (confirming.note) rows.push_back(secondary(*confirming.note).id("note"));
        std::vector<Node> buttons;
        if (auto cancel = cancelButton()) buttons.push_back(std::move(*cancel).fixedSize());
        Node start = confirmingButton("Start blocking", Tap::startBlockingTapped);
        // Beside a cancel button, which keeps its natural width, the start button's frame may grow
        // into the rest of the row; alone it is left at its own width.
        if (state_.cancel) {
            Frame wide;
            wide.maxWidth = kInfinity;
            start = std::move(start).frame(wide);
        }
        buttons.push_back(std::move(start));
        rows.push_back(hstack(VerticalAlignment::center, 8, std::move(buttons)).controlSize(ControlSize::large));
        return design::questionEdge(vstack(HorizontalAlignment::leading, 8, std::move(rows))).accessibilityQuestion();
    }

    [[nodiscard]] Node filterQuestion(const SessionSetupView::NeedsFilter& question) const {
        const FilterQuestionStep step = filterStep(question);
        std::vector<Node> rows;
        rows.push_back(design::wrapping(text(step.headline)
                                            .font(Font{TextStyle::headline})
                                            .foregroundStyle(step.isWarning ? ShapeStyle(Color::named("orange"))
                                                                            : ShapeStyle(HierarchicalStyle::primary))));
        rows.push_back(secondary(step.body));
        // A progress line and the buttons exclude each other, so a step that sets `progress` shows
        // neither cancel nor sites only, even when the view state supplies them.
        if (step.progress) {
            rows.push_back(hstack(VerticalAlignment::center, 6,
                                  {progressView(std::nullopt)
                                       .progressViewStyle(ProgressViewStyle::circular)
                                       .controlSize(ControlSize::small),
                                   design::wrapping(text(*step.progress).font(note_))})
                               .id("progress"));
        } else {
            std::vector<Node> buttons;
            if (auto cancel = cancelButton()) buttons.push_back(std::move(*cancel).fixedSize());
            if (question.offersSitesOnly)
                buttons.push_back(button("Start with sites only", sender(Tap::sitesOnlyTapped)).fixedSize());
            // "Turn on the filter" and "Try again" send the same tap, so the receiver can't tell a
            // retry from a first attempt by the action alone.
            if (step.filterButton)
                buttons.push_back(confirmingButton(*step.filterButton, Tap::turnOnFilterTapped).fixedSize());
            // Three large buttons are wider than a popover here, so the row wraps rather than squeezing their titles.
            rows.push_back(customLayout(std::make_shared<design::FlowLayout>(8), std::move(buttons))
                               .controlSize(ControlSize::large)
                               .id("buttons"));
        }
        return design::questionEdge(vstack(HorizontalAlignment::leading, 8, std::move(rows))).accessibilityQuestion();
    }

private:
    // The closure copies the callback instead of capturing `this`, because a press comes after the
    // card is gone. With an empty callback the press does nothing.
    [[nodiscard]] std::function<void()> sender(Tap tap) const {
        return [send = send_, tap] {
            if (send) send(tap);
        };
    }
    [[nodiscard]] Node secondary(std::string words) const {
        return design::wrapping(text(std::move(words)).font(note_).foregroundStyle(HierarchicalStyle::secondary));
    }
    [[nodiscard]] std::optional<Node> cancelButton() const {
        if (!state_.cancel) return std::nullopt;
        return button(*state_.cancel, sender(Tap::cancelTapped)).keyboardShortcut(KeyboardShortcut::cancelAction());
    }
    // The card's confirming button: prominent, drawn active, and the default action when the card says so.
    [[nodiscard]] Node confirmingButton(std::string title, Tap tap) const {
        Node made = drawnActive(button(std::move(title), sender(tap)).buttonStyle(ButtonStyle::borderedProminent));
        if (state_.confirmIsDefault) made = std::move(made).keyboardShortcut(KeyboardShortcut::defaultAction());
        return made;
    }

    const StartQuestion::ViewState& state_;
    Send send_;
    Font note_;
};

} // namespace

Node StartQuestion::body(ViewContext& context) const {
    const auto& environment = context.environment();
    const QuestionCard card(viewState, onAction, noteFont(environment));
    Node shown;
    std::string kind;
    if (const auto* start = std::get_if<SessionSetupView::Start>(&viewState.control)) {
        shown = view(StartButton{{start->title, start->isBusy, start->isEnabled, true},
                                 [send = onAction](StartButton::ViewAction) {
                                     // `StartButton` has a single action, so its argument is
                                     // dropped and the press becomes the form's own start tap.
                                     if (send) send(Tap::startTapped);
                                 }});
        kind = "start";
    } else if (const auto* confirming = std::get_if<SessionSetupView::Confirming>(&viewState.control)) {
        shown = card.confirmation(*confirming);
        kind = "confirming";
    } else {
        // `std::get` throws when another alternative is held, so a new kind of control needs a
        // branch of its own before this one.
        shown = card.filterQuestion(std::get<SessionSetupView::NeedsFilter>(viewState.control));
        kind = "needsFilter";
    }
    // Each case under an identity of its own, so that a change of case leaves and enters rather than morphing.
    return group({design::sectionTransition(std::move(shown), environment.reduceMotion).id(kind)});
}

} // namespace mirelund::app
