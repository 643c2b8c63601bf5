#pragma once

// Where a new user stands between a freshly downloaded application and a running background component, as one
// value, with the rules that derive it from the component's status and the bundle's place, and the edits the
// onboarding model makes to it. Pure, apart from the one existence test `from` is given.

#include "DaemonClient/AppLocation.h"
#include "DaemonClient/DaemonInstallationStatus.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::app {

// The sentence that says where the bundle runs from.
[[nodiscard]] std::string explanation(const AppLocation& location);

// The result of a move attempt worth keeping.
struct MoveOutcome {
    enum class Kind {
        // A copy is already there: `url`, which the user is offered to open.
        existingInstall,
        // The move failed: `message` is the whole sentence to show.
        failed,
    };
    Kind kind = Kind::failed;
    std::filesystem::path url;
    std::string message;

    [[nodiscard]] static MoveOutcome existingInstall(std::filesystem::path url) {
        return {Kind::existingInstall, std::move(url), {}};
    }
    [[nodiscard]] static MoveOutcome failed(std::string message) { return {Kind::failed, {}, std::move(message)}; }

    bool operator==(const MoveOutcome&) const = default;
};

struct OnboardingStep {
    enum class Kind { moveToApplications, install, approve, brokenBuild, ready };

    Kind kind = Kind::install;
    AppLocation location;               // moveToApplications
    std::optional<MoveOutcome> outcome; // moveToApplications: the last move attempt's
    std::optional<std::string> refusal; // install: the last refused installation's sentence
    bool termsAccepted = false;         // install

    [[nodiscard]] static OnboardingStep moveToApplications(AppLocation location,
                                                           std::optional<MoveOutcome> outcome = {}) {
        return {Kind::moveToApplications, std::move(location), std::move(outcome), std::nullopt, false};
    }
    [[nodiscard]] static OnboardingStep install(std::optional<std::string> refusal = {}, bool termsAccepted = false) {
        return {Kind::install, {}, std::nullopt, std::move(refusal), termsAccepted};
    }
    [[nodiscard]] static OnboardingStep of(Kind kind) { return {kind, {}, std::nullopt, std::nullopt, false}; }

    using FileExists = std::function<bool(const std::filesystem::path&)>;
    // The step for the component's status and the running bundle. Outside the Applications folder the location
    // comes from the path the status carries, classified against `applicationsFolder`; a bundle whose units
    // are reported missing is `install` when `fileExists` finds them after all, else `brokenBuild`.
    [[nodiscard]] static OnboardingStep from(const DaemonInstallationStatus& status,
                                             const std::filesystem::path& bundle,
                                             const std::filesystem::path& applicationsFolder,
                                             const FileExists& fileExists);
    // Where the bundle must hold the daemon's units: its service unit in "Contents/Library/systemd".
    [[nodiscard]] static std::filesystem::path plistURL(const std::filesystem::path& bundle);

    // The step to keep when a fresh one was derived: the ticked terms and the last refusal survive while both
    // are `install`; the last move's outcome survives while both are `moveToApplications`.
    [[nodiscard]] OnboardingStep refreshed(const OnboardingStep& fresh) const;
    // Edits of the install step; any other step comes back unchanged.
    [[nodiscard]] OnboardingStep refused(std::string sentence) const;
    [[nodiscard]] OnboardingStep withTermsAccepted(bool flag) const;

    [[nodiscard]] bool canInstall() const { return kind == Kind::install && termsAccepted; }
    // A failed move's sentence, or the install step's refusal.
    [[nodiscard]] std::optional<std::string> message() const;
    [[nodiscard]] bool daemonIsRegistered() const { return kind == Kind::approve || kind == Kind::ready; }
    [[nodiscard]] bool isFinished() const { return kind == Kind::ready; }

    bool operator==(const OnboardingStep&) const = default;
};

// One line of the set-up checklist.
struct SetupStep {
    int id = 0;
    std::string title;
    bool isDone = false;

    // The three lines for a step.
    [[nodiscard]] static std::vector<SetupStep> all(const OnboardingStep& step);

    bool operator==(const SetupStep&) const = default;
};

} // namespace mirelund::app
