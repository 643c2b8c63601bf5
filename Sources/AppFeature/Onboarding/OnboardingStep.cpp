/*
 * Holds the rules for the step as pure functions: `from` derives one from the component's status,
 * and `refreshed`, `refused` and `withTermsAccepted` return a changed copy, leaving the original
 * alone. The user's messages and the checklist are then read off the finished step, so they can't
 * disagree with it.
 */
#include "AppFeature/Onboarding/OnboardingStep.h"

#include "Platform/Services/SystemdUnits.h"

namespace mirelund::app {

namespace fs = std::filesystem;

std::string explanation(const AppLocation& location) {
    switch (location.kind) {
    case AppLocation::Kind::inApplications: return "Mirelund is in your Applications folder.";
    case AppLocation::Kind::translocated:
        return "macOS is running Mirelund from a temporary read-only copy, which it does for apps opened straight "
               "from Downloads. Moving it to Applications is what makes it a real install.";
    // Leaves the switch for the general sentence, which names the folder around the bundle:
    // "/opt/Mirelund.app" is shown as "/opt".
    case AppLocation::Kind::elsewhere: break;
    }
    return "Mirelund is running from " + location.url.parent_path().string() +
           ". The background component can only be installed from your Applications folder.";
}

OnboardingStep OnboardingStep::from(const DaemonInstallationStatus& status, const fs::path& bundle,
                                    const fs::path& applicationsFolder, const FileExists& fileExists) {
    using Status = DaemonInstallationStatus::Kind;
    switch (status.kind) {
    case Status::notRegistered: return install();
    case Status::requiresApproval: return of(Kind::approve);
    case Status::enabled: return of(Kind::ready);
    // The report is checked against the disk before the build is called broken; if the file is
    // there, the user may still try to install.
    case Status::plistNotFound: return fileExists(plistURL(bundle)) ? install() : of(Kind::brokenBuild);
    case Status::appNotInApplicationsFolder:
        return moveToApplications(AppLocation::of(fs::path(status.currentPath), applicationsFolder));
    }
    return install();
}

// Only the first of the daemon's units is looked for, so that list must not be empty and its order
// matters.
fs::path OnboardingStep::plistURL(const fs::path& bundle) {
    return bundle / "Contents" / platform::kBundleUnitsFolder / platform::daemonUnits().front().name;
}

OnboardingStep OnboardingStep::refreshed(const OnboardingStep& fresh) const {
    if (kind == Kind::install && fresh.kind == Kind::install) return *this;
    if (kind == Kind::moveToApplications && fresh.kind == Kind::moveToApplications) {
        // The place is taken from the fresh step and the outcome from the old one, since a freshly
        // derived step never has an outcome.
        return moveToApplications(fresh.location, outcome);
    }
    return fresh;
}

OnboardingStep OnboardingStep::refused(std::string sentence) const {
    if (kind != Kind::install) return *this;
    // The tick is carried over, so `canInstall` still holds and the user can try again at once.
    return install(std::move(sentence), termsAccepted);
}

OnboardingStep OnboardingStep::withTermsAccepted(bool flag) const {
    if (kind != Kind::install) return *this;
    // Likewise keeps the refusal, so ticking the box doesn't wipe the message.
    return install(refusal, flag);
}

std::optional<std::string> OnboardingStep::message() const {
    if (kind == Kind::install) return refusal;
    if (kind == Kind::moveToApplications && outcome && outcome->kind == MoveOutcome::Kind::failed)
        return outcome->message;
    // An existing copy ends up here too: it is an offer to open something, not a failure to
    // report.
    return std::nullopt;
}

std::vector<SetupStep> SetupStep::all(const OnboardingStep& step) {
    using Kind = OnboardingStep::Kind;
    // With `approve` the lines read done, done, open; with `brokenBuild` only the first is done,
    // because nothing is registered.
    return {
        {1, "Put Mirelund in Applications", step.kind != Kind::moveToApplications},
        {2, "Install the background component. It runs with administrator rights.", step.daemonIsRegistered()},
        {3, "Allow it when macOS asks", step.isFinished()},
    };
}

} // namespace mirelund::app
