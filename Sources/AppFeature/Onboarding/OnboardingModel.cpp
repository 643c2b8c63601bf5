/*
 * Carries the onboarding step from one system answer to the next. Each operation asks the
 * registrar or the relocator, turns the answer into a step with `derived` or one of the step's own
 * edits, and stores it in `step_`, the only state that changes here. `refresh` merges the new step
 * into the old one so that the user's input survives, while a successful installation replaces it
 * outright.
 */
#include "AppFeature/Onboarding/OnboardingModel.h"

#include "DaemonClient/AppEnvironment.h"

#include <system_error>

namespace mirelund::app {

namespace fs = std::filesystem;

// Asks for the bundle's location on each call, so the unit file is looked for where the
// application is now.
OnboardingStep OnboardingModel::derived(const DaemonInstallationStatus& status) const {
    return OnboardingStep::from(status, location().url, settings_.applicationsFolder, settings_.fileExists);
}

void OnboardingModel::refresh() {
    // Goes through `refreshed` and not straight to `derived`, which would untick the terms and
    // drop the last message.
    auto combined = step_.get().refreshed(derived(settings_.registrar.currentStatus()));
    // An offered copy that has gone since gives the move button back.
    if (combined.kind == OnboardingStep::Kind::moveToApplications && combined.outcome &&
        combined.outcome->kind == MoveOutcome::Kind::existingInstall &&
        !settings_.relocator.isInstalledAt(combined.outcome->url)) {
        combined.outcome.reset();
    }
    step_.set(std::move(combined));
}

void OnboardingModel::moveToApplications() {
    // Taken before the attempt, so the step goes on naming the place the application was started
    // from. On success no step is stored, as the copy is opened instead.
    const auto before = location();
    const auto moved = settings_.relocator.moveToApplications();
    if (moved) return settings_.relocator.relaunchAt(*moved);
    if (moved.error().kind == RelocationFailure::Kind::alreadyInstalled) {
        step_.set(OnboardingStep::moveToApplications(before, MoveOutcome::existingInstall(moved.error().url)));
        return;
    }
    step_.set(OnboardingStep::moveToApplications(before, MoveOutcome::failed(moved.error().message())));
}

// Acts only while a copy is on offer, because only that outcome carries a path to open.
void OnboardingModel::openExistingInstall() {
    const auto& step = step_.get();
    if (step.kind != OnboardingStep::Kind::moveToApplications || !step.outcome ||
        step.outcome->kind != MoveOutcome::Kind::existingInstall) {
        return;
    }
    settings_.relocator.relaunchAt(step.outcome->url);
}

void OnboardingModel::setTermsAccepted(bool flag) { step_.set(step_.get().withTermsAccepted(flag)); }

std::string OnboardingModel::refusalSentence(const RegistrationFailure& failure) {
    if (failure.kind == RegistrationFailure::Kind::other) return failure.message;
    // The system's own message may end its sentence already; one full stop is enough.
    std::string_view message = failure.message;
    // Takes off one full stop and no more: "Denied." ends as "Denied.", and "Wait..." keeps its
    // three.
    if (message.ends_with('.')) message.remove_suffix(1);
    return "macOS refused the installation: " + std::string(message) + ".";
}

void OnboardingModel::install() {
    if (!step_.get().canInstall()) return;
    const auto registered = settings_.registrar.register_();
    if (registered) {
        // Uses the status the registration returned, with no second query. The derived step is
        // stored as it is, so the acceptance isn't carried over.
        step_.set(derived(*registered));
        return;
    }
    const auto sentence = refusalSentence(registered.error());
    // The status is read again because it may have changed despite the refusal. The sentence is
    // attached only if the step is still `install`; any other step has no place for it.
    auto fresh = step_.get().refreshed(derived(settings_.registrar.currentStatus()));
    step_.set(fresh.kind == OnboardingStep::Kind::install ? fresh.refused(sentence) : std::move(fresh));
}

void OnboardingModel::openLoginItemsSettings() { settings_.registrar.openLoginItemsSettings(); }

OnboardingKey::Value OnboardingKey::liveValue(const platform::DependencyValues& values) {
    return std::make_shared<OnboardingModel>(OnboardingModel::Settings{
        .registrar = values[daemonRegistrar],
        .relocator = values[appRelocator],
        .applicationsFolder = platform::applicationsFolder(values[appEnvironment].root),
        .fileExists =
            [](const fs::path& path) {
                // Looks at the entry itself without following a link, so a dangling link counts as
                // present. A path that can't be examined counts as absent.
                std::error_code error;
                return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
            },
    });
}

} // namespace mirelund::app
