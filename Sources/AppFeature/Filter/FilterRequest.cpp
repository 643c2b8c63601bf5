/*
 * Turns passed-in values into decisions and changes nothing itself. A request's answer gives the
 * next state with an ordered list of effects for the caller to carry out. The start check judges
 * one moment, so it has to be asked again while it says waiting. The update check also reads the
 * request state: a request left in failed or needsReboot holds an update back.
 */
#include "AppFeature/Filter/FilterRequest.h"

namespace mirelund::app {

using Effect = FilterRequest::Effect;
using Kind = FilterRequest::Kind;

FilterRequest::Transition FilterRequest::after(const Event& event) const {
    // A late answer to a settled request returns the same state with no effects, so nothing is
    // carried out twice.
    if (is != Case::inFlight && is != Case::needsApproval) return {*this, {}};
    const bool activating = kind == Kind::activate;
    // A deactivation ends with the configuration gone whether it finished now, waits for a restart or found
    // nothing to remove.
    const Transition deactivated{idle(), {Effect::removeConfiguration, Effect::readAgain}};
    switch (event.is) {
    case Event::Case::failed: return {failed(kind, event.text), {Effect::readAgain}};
    case Event::Case::needsApproval: return {needsApproval(kind), {}};
    case Event::Case::completed:
        if (!activating) return deactivated;
        // needsApproval keeps no enablesWhenInstalled, so an activation that waited for the person
        // ends without switching filtering on, even if it began with that flag set.
        if (is == Case::needsApproval) return {idle(), {Effect::readAgain, Effect::comeForward}};
        // Enabling goes before the read, so the read can pick up the configuration that enabling
        // leaves.
        if (enablesWhenInstalled) return {idle(), {Effect::enableFiltering, Effect::readAgain}};
        return {idle(), {Effect::readAgain}};
    case Event::Case::willCompleteAfterReboot:
        if (!activating) return deactivated;
        return {needsReboot(Kind::activate), {Effect::readAgain}};
    case Event::Case::notInstalled:
        if (!activating) return deactivated;
        return {failed(Kind::activate, std::string(notInBundle)), {Effect::readAgain}};
    }
    return {*this, {}};
}

std::string FilterRequest::reason(Kind kind, bool signatureInvalid, std::string_view macOSSaid) {
    if (signatureInvalid) return std::string(refusedCopy);
    const std::string_view outcome =
        kind == Kind::activate ? "The filter didn\u2019t turn on." : "The filter wasn\u2019t removed.";
    return std::string(outcome) + " macOS said: \u201c" + std::string(macOSSaid) + "\u201d";
}

FilterStart::Verdict FilterStart::judge(Date askedAt, Date savedAt, Date now, const std::optional<FilterStatus>& status,
                                        const std::optional<std::string>& requiredVersion) {
    if (status) {
        const auto& report = status->report;
        const bool applied = report.outcome != FilterReport::Outcome::applyFailed;
        const bool rightVersion = !requiredVersion || *requiredVersion == report.filterVersion;
        // Dates the report by its age: at 100 with an age of 3 it arrived at 97, so it counts when
        // asked at 97 but not at 98. This keeps a report from before the request from passing as
        // the new start.
        const bool afterAsking = !(now - status->secondsSinceReport < askedAt);
        if (applied && rightVersion && afterAsking) return Verdict::started;
    }
    // Reached only without a valid start, so a good report wins even at the limit. With savedAt
    // 50, the verdict is waiting at 59 and gaveUp at 60.
    return now - savedAt >= patience ? Verdict::gaveUp : Verdict::waiting;
}

FilterUpdate FilterUpdate::decide(const std::optional<std::string>& installed,
                                  const std::optional<std::string>& bundled, FilterConfiguration configuration,
                                  const FilterRequest& request, bool alreadyAsked, Session session) {
    // Both versions are tested before they are dereferenced; if either is absent, no update is
    // due.
    const bool due = installed && bundled && *installed != *bundled && configuration == FilterConfiguration::on &&
                     request.is == FilterRequest::Case::idle && !alreadyAsked && session == Session::idle;
    if (!due) return {};
    return {bundled};
}

std::string_view FilterUpdate::caseName(Session session) {
    switch (session) {
    case FilterUpdate::Session::idle: return "idle";
    case FilterUpdate::Session::running: return "running";
    case FilterUpdate::Session::unknown: return "unknown";
    }
    return "unknown";
}

} // namespace mirelund::app
