/*
 * Turns extension options into buttons and explanatory notes. The view state's constructor makes
 * all the decisions, namely which amounts are enabled and which sentences appear, and the body
 * only draws them. A press carries the amount in seconds, not the label, back to the callback.
 */
#include "AppFeature/Sessions/ExtendRow.h"

#include "AppFeature/Formatting/Typography.h"
#include "AppFeature/Sessions/NoteFont.h"
#include "DesignSystem/Wrapping.h"
#include "Platform/Ui/View.h"

#include <algorithm>

namespace mirelund::app {

using namespace platform::ui;

namespace {

[[nodiscard]] std::string refusalSentence(const SessionExtension::Refusal& refusal,
                                          const std::function<std::string(Date)>& clockTime) {
    using Kind = SessionExtension::Refusal::Kind;
    // The maximum-length case leaves the switch for the sentence below it, so the function returns
    // text for each kind. Only the schedule kinds use the refusal's name, and only a schedule's
    // start uses its time.
    switch (refusal.kind) {
    case Kind::scheduleWaiting: return Typography::quoted(refusal.name) + " is waiting for this session to end.";
    case Kind::scheduleStarts: return Typography::quoted(refusal.name) + " starts at " + clockTime(refusal.at) + ".";
    case Kind::beyondMaximum: break;
    }
    return "A session can be at most 24 hours.";
}

// Whole hours get "h" and everything else minutes: 900 seconds give "+15m", 3600 give "+1h", and
// 5400 give "+90m" because 90 is not a multiple of 60.
[[nodiscard]] std::string amountLabel(double amount) {
    const auto minutes = static_cast<long long>(amount / 60);
    if (minutes % 60 != 0) return "+" + std::to_string(minutes) + "m";
    return "+" + std::to_string(minutes / 60) + "h";
}

} // namespace

ExtendRow::ViewState::ViewState(std::span<const SessionExtension::Option> options, bool isOffered,
                                const std::optional<std::string>& said,
                                const std::function<std::string(Date)>& clockTime)
    : title("Extend") {
    // Goes in first, so it heads the notes and also takes part in the duplicate check below.
    if (said) notes.push_back(*said);
    for (const auto& option : options) {
        amounts.push_back({option.amount, amountLabel(option.amount), isOffered && !option.refusal});
        if (!option.refusal) continue;
        auto note = refusalSentence(*option.refusal, clockTime);
        // Several amounts are often refused for the same reason; comparing finished sentences
        // keeps one note for them. The body also relies on this, since it uses each note's text as
        // its id.
        if (std::ranges::find(notes, note) == notes.end()) notes.push_back(std::move(note));
    }
}

Node ExtendRow::body(ViewContext& context) const {
    const Font note = noteFont(context.environment());
    std::vector<Node> buttons;
    for (const auto& offer : viewState.amounts) {
        buttons.push_back(button(offer.label,
                                 [onAction = onAction, amount = offer.amount] {
                                     // An unset callback makes the press do nothing instead of
                                     // throwing.
                                     if (onAction) onAction(AmountTapped{amount});
                                 })
                              .disabled(!offer.isEnabled)
                              .id(std::to_string(offer.amount)));
    }
    std::vector<Node> rows;
    rows.push_back(hstack(
        VerticalAlignment::center, 8,
        {text(viewState.title).font(note).fontWeight(FontWeight::semibold), spacer(),
         hstack(VerticalAlignment::center, 4, std::move(buttons)).controlSize(ControlSize::small).monospacedDigit()}));
    for (const auto& line : viewState.notes)
        rows.push_back(design::wrapping(text(line).font(note).foregroundStyle(HierarchicalStyle::secondary)).id(line));
    return vstack(HorizontalAlignment::leading, 4, std::move(rows));
}

} // namespace mirelund::app
