#pragma once

// What the popover's model uses of the models that other parts of the application own: the filter installer's
// step and actions, whether onboarding is finished, the waiting update, the login item, the tour's set-up read,
// the guided first block's end card and the shortcut phrases. Each is a record of operations, so that a test puts
// fakes in its place; the live form is built from what the application has of each (the one onboarding model,
// the one filter installer, the one tour model, the shared updates model, a login-item model of its own, the
// phrases of the saved lists). The installer reads its configuration, its extension and whether an update is due
// in one call, so the live `readExtension` does all three and `askForUpdateIfNeeded` nothing more.
//
// Every operation runs on the main queue. Reads that a view draws (`step`, `configuration`, `offerDeclined`,
// `isReady`, `waiting`) are observed reads where their owner keeps an observed value.

#include "AppFeature/Blocklists/Blocklist.h"
#include "AppFeature/FirstBlock/FirstBlockEnd.h"
#include "AppFeature/Onboarding/OnboardingView.h"
#include "AppFeature/Filter/FilterStep.h"
#include "DaemonClient/FilterConfiguration.h"
#include "DaemonClient/LifetimeLoops.h"
#include "Platform/Dependencies/DependencyValues.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

struct PopoverFilter {
    std::function<FilterStep()> step;
    std::function<FilterConfiguration()> configuration;
    std::function<bool()> offerDeclined;
    LoopOperation readConfiguration;
    LoopOperation readExtension;
    LoopOperation askForUpdateIfNeeded;
    // Starts what the action asks of the installer and returns at once.
    std::function<void(FilterStep::Action)> perform;
    std::function<void()> declineOffer;
    // Returns once the installer's running request, if any, has ended.
    LoopOperation awaitRequest;
    std::function<std::optional<std::string>()> configurationError;
};

struct PopoverOnboarding {
    // The background component is installed and approved.
    std::function<bool()> isReady;
    // Reads the component's installation status again.
    std::function<void()> refresh;
    // Registers the component; a refusal stays where the status shows it.
    std::function<void()> install;
    std::function<void()> openLoginItemsSettings;
    // The onboarding step the cards show (observed).
    std::function<OnboardingStep()> step;
    // The terms box, the move and the opening of an installed copy.
    std::function<void(OnboardingView::ViewAction)> perform;
};

struct PopoverUpdates {
    struct Waiting {
        std::string headline;
        // False while a session runs.
        bool canShow = false;
        bool operator==(const Waiting&) const = default;
    };
    std::function<std::optional<Waiting>()> waiting;
    std::function<bool()> announces;
    std::function<void()> bannerAnnounced;
    std::function<bool()> waitsForSession;
    std::function<void()> checkForUpdates;
};

struct PopoverLoginItem {
    // Keeps the status current until the caller's task is cancelled.
    LoopOperation observeStatus;
    std::function<void()> readStatus;
    std::function<bool()> isOn;
    std::function<void()> clearFailure;
    // Absent until read (observed).
    std::function<std::optional<LoginItemStatus>()> status;
    std::function<LoginItemSettingsSection::ViewState()> viewState;
    std::function<void(LoginItemSettingsSection::ViewAction)> perform;
};

struct PopoverNeighbours {
    PopoverFilter filter;
    PopoverOnboarding onboarding;
    PopoverUpdates updates;
    PopoverLoginItem loginItem;
    // After every status read: whether onboarding is finished, and whether the first block may show (asked only
    // when the tour needs it).
    std::function<void(bool finished, const std::function<bool()>& firstBlockCanShow)> setupRead;
    // Whether the first block's end card has something to show.
    std::function<bool(std::optional<FirstBlockEnd> end, std::optional<bool> schedulesEmpty, bool loginItemOn)>
        endCardShows;
    // The phrases the shortcut tip offers for these lists, or none.
    std::function<std::optional<std::vector<std::string>>(const std::vector<Blocklist>& lists)> siriPhrases;

    // Onboarding ready, the filter unknown and idle, and every other part quiet.
    [[nodiscard]] static PopoverNeighbours quiet();
    // On the main queue.
    [[nodiscard]] static PopoverNeighbours live(const platform::DependencyValues& values);
    // `base` with first-run guidance's neighbours from the registry: the one onboarding model, the one tour
    // model and a login-item model of its own. On the main queue.
    [[nodiscard]] static PopoverNeighbours withFirstRun(PopoverNeighbours base,
                                                        const platform::DependencyValues& values);

    static constexpr bool isShared = true;
    using Value = PopoverNeighbours;
    [[nodiscard]] static Value liveValue(const platform::DependencyValues& values) { return live(values); }
    [[nodiscard]] static Value testValue(const platform::DependencyValues&) { return quiet(); }
    [[nodiscard]] static Value previewValue(const platform::DependencyValues&) { return quiet(); }
};
inline constexpr platform::Dependency<PopoverNeighbours> popoverNeighbours;

} // namespace mirelund::app
