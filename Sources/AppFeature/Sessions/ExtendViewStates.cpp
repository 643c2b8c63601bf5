/*
 * Builds the plain values behind the extension row and its question, without any drawing. The
 * row's constructor walks the options once, producing an amount for each and a note for each new
 * refusal sentence. The question's static functions return single sentences, which the caller
 * places among its lines.
 */
#include "AppFeature/Sessions/ExtendViewStates.h"

#include "AppFeature/Formatting/Typography.h"
#include "MirelundCore/ListNames.h"

#include <algorithm>

namespace mirelund::app {
namespace {

// Needs a usable `clockTime` only when a schedule is about to start; the other kinds never call
// it.
[[nodiscard]] std::string sentence(const SessionExtension::Refusal& refusal,
                                   const std::function<std::string(Date)>& clockTime) {
    using Kind = SessionExtension::Refusal::Kind;
    switch (refusal.kind) {
    case Kind::scheduleWaiting: return Typography::quoted(refusal.name) + " is waiting for this session to end.";
    case Kind::scheduleStarts: return Typography::quoted(refusal.name) + " starts at " + clockTime(refusal.at) + ".";
    case Kind::beyondMaximum: break;
    }
    return "A session can be at most 24 hours.";
}

// Seconds are cut to whole minutes before the unit is chosen, so 1800 becomes "+30m" and 7200
// becomes "+2h".
[[nodiscard]] std::string label(double amount) {
    const auto minutes = static_cast<long long>(amount / 60);
    if (minutes % 60 != 0) return "+" + std::to_string(minutes) + "m";
    return "+" + std::to_string(minutes / 60) + "h";
}

} // namespace

ExtendRow::ViewState::ViewState(std::span<const SessionExtension::Option> options, bool isOffered,
                                const std::optional<std::string>& said,
                                const std::function<std::string(Date)>& clockTime)
    : title("Extend") {
    if (said) notes.push_back(*said);
    for (const auto& option : options) {
        // Two conditions must hold for an enabled button. With `isOffered` false all amounts stay
        // listed but disabled, and the loop still goes on to gather the refusals.
        amounts.push_back({option.amount, label(option.amount), isOffered && !option.refusal});
        if (!option.refusal) continue;
        auto note = sentence(*option.refusal, clockTime);
        // A linear search is enough for so few notes and keeps them in the order they were found.
        if (std::ranges::find(notes, note) == notes.end()) notes.push_back(std::move(note));
    }
}

std::string ExtendConfirmation::ViewState::blocked(const SessionState& session, const SessionLists& lists) {
    std::string phrase;
    std::size_t count = 0;
    // Without list names the phrase falls back to counts of sites and apps, and the verb follows
    // their sum: one site and no apps give "stays", one site and one app give "stay".
    if (!lists.names.empty()) {
        phrase = ListNames::phrase(lists.names);
        count = lists.names.size();
    } else {
        phrase = Blocklist::contents(static_cast<long>(session.domains.size()), static_cast<long>(session.apps.size()));
        count = session.domains.size() + session.apps.size();
    }
    return phrase + (count == 1 ? " stays" : " stay");
}

std::string ExtendConfirmation::ViewState::pastTheWindow(const std::string& name,
                                                         const std::optional<std::string>& endsAt) {
    const std::string start = "That's past the end of " + std::string(Typography::openingQuote) + name +
                              std::string(Typography::closingQuote);
    // `endsAt` is inserted as it stands, so the caller must pass a time already formatted for the
    // user.
    if (endsAt) return start + " at " + *endsAt + ".";
    return start + ".";
}

} // namespace mirelund::app
