/*
 * Boils the system's list of extension copies and the configuration's flags down to two small
 * states, then combines these with the current request into one step. The request is looked at
 * first, and the extension and configuration decide only when it has nothing to show. Label,
 * detail and action read nothing but the finished step. A step is a plain value that doesn't
 * follow later changes, so it has to be worked out again after each one.
 */
#include "AppFeature/Filter/FilterStep.h"

#include <algorithm>

namespace mirelund::app {

using Case = FilterStep::Case;
using Action = FilterStep::Action;

FilterConfiguration filterConfiguration(bool hasProviderConfiguration, bool isEnabled) {
    if (!hasProviderConfiguration) return FilterConfiguration::absent;
    return isEnabled ? FilterConfiguration::on : FilterConfiguration::off;
}

std::string FilterExtensionProperties::version() const { return bundleShortVersion + "/" + bundleVersion; }

std::string FilterExtensionProperties::summary() const {
    const auto flag = [](bool value) { return value ? "true" : "false"; };
    return version() + " enabled=" + flag(isEnabled) + " awaitingApproval=" + flag(isAwaitingUserApproval) +
           " uninstalling=" + flag(isUninstalling);
}

// Each flag is searched for across the whole list, so the order of the copies doesn't matter. An
// enabled copy that is being uninstalled beside one awaiting approval gives awaitingApproval.
FilterExtension filterExtension(const std::vector<FilterExtensionProperties>& copies) {
    const auto staying = [](const FilterExtensionProperties& copy) { return !copy.isUninstalling; };
    const auto any = [&](bool FilterExtensionProperties::*flag) {
        return std::any_of(copies.begin(), copies.end(),
                           [&](const FilterExtensionProperties& copy) { return staying(copy) && copy.*flag; });
    };
    if (any(&FilterExtensionProperties::isEnabled)) return FilterExtension::enabled;
    if (any(&FilterExtensionProperties::isAwaitingUserApproval)) return FilterExtension::awaitingApproval;
    // Also the answer for a copy that is listed but neither enabled nor awaiting approval.
    return FilterExtension::missing;
}

std::optional<std::string> enabledVersion(const std::vector<FilterExtensionProperties>& copies) {
    for (const auto& copy : copies) {
        // The same test by which filterExtension finds an enabled copy, so for one list a version
        // is returned exactly when that function says enabled. Changing one test alone would let
        // the two disagree.
        if (copy.isEnabled && !copy.isUninstalling) return copy.version();
    }
    return std::nullopt;
}

std::string_view Action::title() const {
    switch (is) {
    case Case::tryAgain: return "Try Again";
    case Case::coverSafari: return "Cover Safari";
    case Case::turnOn: return "Turn It On";
    }
    return "";
}

FilterStep FilterStep::from(FilterExtension extension, FilterConfiguration configuration) {
    // Comes before the configuration check, so a pending approval shows even while the
    // configuration is unknown.
    if (extension == FilterExtension::awaitingApproval) return of(Case::allowExtension);
    if (configuration == FilterConfiguration::unknown) return of(Case::unknown);
    switch (extension) {
    case FilterExtension::missing: return of(Case::notSetUp);
    case FilterExtension::unknown:
        // With the extension unread, the configuration decides: absent means not set up, while on
        // or off is treated as if the extension were enabled.
        if (configuration == FilterConfiguration::absent) return of(Case::notSetUp);
        [[fallthrough]];
    // An enabled extension with an absent configuration gives turnOn, just as one that is off
    // does.
    case FilterExtension::enabled: return of(configuration == FilterConfiguration::on ? Case::on : Case::turnOn);
    case FilterExtension::awaitingApproval: break;
    }
    return of(Case::allowExtension);
}

FilterStep FilterStep::from(const FilterRequest& request, FilterExtension extension,
                            FilterConfiguration configuration) {
    using Request = FilterRequest::Case;
    const bool activation = request.kind == FilterRequest::Kind::activate;
    switch (request.is) {
    case Request::inFlight: return of(activation ? Case::working : Case::removing);
    case Request::needsApproval: return of(Case::allowExtension);
    case Request::needsReboot:
        // A configuration that is on means filtering was already set up, so the restart finishes
        // an update rather than a first install.
        if (activation) return of(configuration == FilterConfiguration::on ? Case::restartToUpdate : Case::restart);
        // A deactivation awaiting a restart has no step of its own and falls through to the
        // extension and configuration.
        break;
    // A failure hides the other two states: even with the extension enabled and filtering on, the
    // step stays failed until the request changes.
    case Request::failed: return failed(request.kind, request.text);
    case Request::idle: break;
    }
    return from(extension, configuration);
}

std::string FilterStep::label() const {
    switch (is) {
    // The label is the request's own sentence about the cause; detail adds whether setting up or
    // removing failed.
    case Case::failed: return text;
    case Case::unknown: return "Checking\u2026";
    case Case::notSetUp: return "Not set up";
    case Case::working: return "Setting up\u2026";
    case Case::removing: return "Removing\u2026";
    case Case::allowExtension: return "Waiting for your approval in System Settings";
    case Case::turnOn: return "Installed, but filtering is off";
    case Case::restart: return "Restart your Mac to finish";
    case Case::restartToUpdate: return "Restart your Mac to finish updating";
    case Case::on: return "On";
    }
    return {};
}

std::vector<std::string> FilterStep::detail() const {
    switch (is) {
    case Case::failed:
        return {kind == FilterRequest::Kind::activate ? "Mirelund couldn't set the filter up."
                                                      : "Mirelund couldn't remove the filter."};
    case Case::allowExtension:
        return {"macOS has the request. Allow Mirelund under Network Extensions, and this updates by itself."};
    case Case::turnOn: return {std::string(allowedInSettings), std::string(filteringHere), std::string(escape)};
    case Case::restart: return {"macOS installs the filter when your Mac next starts up."};
    case Case::restartToUpdate:
        return {"macOS switches to the new version of the filter when your Mac next starts up."};
    case Case::unknown:
    case Case::notSetUp:
    case Case::working:
    case Case::removing:
    case Case::on: return {};
    }
    return {};
}

std::optional<Action> FilterStep::action() const {
    switch (is) {
    // Passes the failed request's kind along, so a retry can tell a removal from an activation.
    case Case::failed: return Action::tryAgain(kind);
    case Case::notSetUp: return Action::of(Action::Case::coverSafari);
    case Case::turnOn: return Action::of(Action::Case::turnOn);
    // A case added to the enum lands here and offers no action, whereas label and detail name
    // every case.
    default: return std::nullopt;
    }
}

} // namespace mirelund::app
