#pragma once

// The one owner of the onboarding step in the application. It reads the background component's status from
// the registrar and the bundle's place from the relocator, moves the application into the Applications folder
// and hands over to the copy, opens a copy that is already there, keeps the user's acceptance of the terms,
// registers the component once they are accepted, and opens the desktop's settings for the approval.
//
// Every operation is synchronous and runs on the main queue; `install` and `moveToApplications` block it while
// the administrator's password is asked for and the system answers. Nothing is kept across launches: each
// launch starts at `install` with the terms unticked until the first `refresh`. `step` is observed, and a
// value equal to the one held notifies no one. Failures never escape: a refused registration or a failed move
// becomes the step's message, and the move leaves the disk as it was.

#include "AppFeature/Onboarding/OnboardingStep.h"
#include "DaemonClient/AppRelocatorClient.h"
#include "DaemonClient/DaemonRegistrarClient.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Observation/Observed.h"

#include <filesystem>
#include <memory>

namespace mirelund::app {

class OnboardingModel {
public:
    struct Settings {
        DaemonRegistrarClient registrar;
        AppRelocatorClient relocator;
        // The Applications folder the locations are classified against.
        std::filesystem::path applicationsFolder;
        OnboardingStep::FileExists fileExists;
    };

    explicit OnboardingModel(Settings settings) : settings_(std::move(settings)) {}

    [[nodiscard]] const OnboardingStep& step() const { return step_.get(); }
    // The relocator's answer now; not kept.
    [[nodiscard]] AppLocation location() const { return settings_.relocator.currentLocation(); }

    void refresh();
    void moveToApplications();
    void openExistingInstall();
    void setTermsAccepted(bool flag);
    void install();
    void openLoginItemsSettings();

    // "macOS refused the installation: " and the message, ending in one full stop.
    [[nodiscard]] static std::string refusalSentence(const RegistrationFailure& failure);

private:
    [[nodiscard]] OnboardingStep derived(const DaemonInstallationStatus& status) const;

    Settings settings_;
    platform::Observed<OnboardingStep> step_{OnboardingStep::install()};
};

// The process's one model, made on the main queue at first use from the registry's registrar and relocator.
struct OnboardingKey {
    static constexpr bool isShared = true;
    using Value = std::shared_ptr<OnboardingModel>;
    [[nodiscard]] static Value liveValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<OnboardingKey> onboarding;

} // namespace mirelund::app
