/*
 * Builds the sets of closures through which the popover reaches its neighbours without knowing
 * their models. The sets are layered: quiet() fills every operation with a harmless default,
 * withFirstRun() replaces those for onboarding, login item and tour, and live() adds the filter,
 * the Siri phrases and the updates. Each closure holds its model by a copied handle, so reads
 * reach the shared model's current state and not a snapshot.
 */
#include "AppFeature/MenuBar/PopoverNeighbours.h"

#include "AppFeature/Filter/FilterInstaller.h"
#include "AppFeature/Intents/SiriPhrases.h"
#include "AppFeature/Onboarding/OnboardingModel.h"
#include "AppFeature/Tour/TourModel.h"
#include "AppFeature/Updates/UpdatesModel.h"
#include "Platform/AppHost/DesktopSettings.h"

#include <memory>

namespace mirelund::app {

namespace {

boost::asio::awaitable<void> nothingToDo() { co_return; }

// Makes a new awaitable on every call, because an awaitable can be awaited only once while the
// operation may be run repeatedly.
[[nodiscard]] LoopOperation returning() {
    return [] { return nothingToDo(); };
}

// The onboarding model's operations; the approval opens the desktop's startup settings where it has a known
// settings program.
[[nodiscard]] PopoverOnboarding onboardingOf(std::shared_ptr<OnboardingModel> model) {
    // The desktop's settings program is looked up once, when the closures are built, and the
    // result is reused for every later press.
    const auto settings = platform::DesktopSettings::installed({"/usr/bin"});
    // Shared by openLoginItemsSettings and by the openLoginItemsTapped action, so both routes do
    // the same. The model is always told; the desktop's startup panel opens only if a settings
    // program was found.
    const auto openSettings = [model, settings] {
        model->openLoginItemsSettings();
        if (settings) settings->open(platform::SettingsPanel::startup);
    };
    // Ready means that the onboarding step is finished. The model is asked on each call, so the
    // popover leaves onboarding as soon as the step changes.
    return {
        .isReady = [model] { return model->step().isFinished(); },
        .refresh = [model] { model->refresh(); },
        .install = [model] { model->install(); },
        .openLoginItemsSettings = openSettings,
        .step = [model] { return model->step(); },
        .perform =
            [model, openSettings](OnboardingView::ViewAction action) {
                using Kind = OnboardingView::ViewAction::Kind;
                // Covers all of the view's actions. MenuBarContentViewModel::perform handles the
                // install and login item presses itself, so those two cases serve callers that use
                // this neighbour directly.
                switch (action.kind) {
                case Kind::setTermsAccepted: model->setTermsAccepted(action.accepted); break;
                case Kind::moveTapped: model->moveToApplications(); break;
                case Kind::openExistingInstallTapped: model->openExistingInstall(); break;
                case Kind::installTapped: model->install(); break;
                case Kind::openLoginItemsTapped: openSettings(); break;
                }
            },
    };
}

} // namespace

// The defaults describe a popover with nothing going on: onboarding is ready, so content() does
// not stop at the onboarding page, the filter is unknown, and no update is waiting. The end card
// is the exception, since it shows once the first block has ended, without regard to schedules or
// login item.
PopoverNeighbours PopoverNeighbours::quiet() {
    return {
        .filter = {.step = [] { return FilterStep::of(FilterStep::Case::unknown); },
                   .configuration = [] { return FilterConfiguration::unknown; },
                   .offerDeclined = [] { return false; },
                   .readConfiguration = returning(),
                   .readExtension = returning(),
                   .askForUpdateIfNeeded = returning(),
                   .perform = [](FilterStep::Action) {},
                   .declineOffer = [] {},
                   .awaitRequest = returning(),
                   .configurationError = [] { return std::optional<std::string>(); }},
        .onboarding = {.isReady = [] { return true; },
                       .refresh = [] {},
                       .install = [] {},
                       .openLoginItemsSettings = [] {},
                       .step = [] { return OnboardingStep::of(OnboardingStep::Kind::ready); },
                       .perform = [](OnboardingView::ViewAction) {}},
        .updates = {.waiting = [] { return std::optional<PopoverUpdates::Waiting>(); },
                    .announces = [] { return false; },
                    .bannerAnnounced = [] {},
                    .waitsForSession = [] { return false; },
                    .checkForUpdates = [] {}},
        .loginItem = {.observeStatus = returning(),
                      .readStatus = [] {},
                      .isOn = [] { return false; },
                      .clearFailure = [] {},
                      .status = [] { return std::optional<LoginItemStatus>(); },
                      .viewState = [] { return LoginItemSettingsSection::ViewState{}; },
                      .perform = [](LoginItemSettingsSection::ViewAction) {}},
        .setupRead = [](bool, const std::function<bool()>&) {},
        .endCardShows = [](std::optional<FirstBlockEnd> end, std::optional<bool>,
                           bool) { return end == FirstBlockEnd::ended; },
        .siriPhrases = [](const std::vector<Blocklist>&) { return std::optional<std::vector<std::string>>(); },
    };
}

// Takes the set by value and returns it changed, so the operations not replaced here, such as the
// filter's and the updates', stay as the caller supplied them.
PopoverNeighbours PopoverNeighbours::withFirstRun(PopoverNeighbours neighbours,
                                                  const platform::DependencyValues& values) {
    neighbours.onboarding = onboardingOf(values[app::onboarding]);
    // One login item model is made per call and captured by all closures below, the end card's
    // included. A failure or status change made through one is therefore seen by the others;
    // separate models could disagree.
    auto login = LoginItemSettingsModel::make(values);
    neighbours.loginItem = {
        .observeStatus = [login] { return login->observeStatus(); },
        .readStatus = [login] { login->readStatus(); },
        .isOn = [login] { return login->status() == LoginItemStatus::on; },
        .clearFailure = [login] { login->clearFailure(); },
        .status = [login] { return login->status(); },
        .viewState = [login] { return login->viewState(); },
        .perform = [login](LoginItemSettingsSection::ViewAction action) { login->perform(action); },
    };
    // The last argument, whether the login item is on, goes unused because the fuller status is
    // read from the model itself. Using the same firstBlockEndCard() as the view model keeps the
    // answer in line with the card that is drawn.
    neighbours.endCardShows = [login](std::optional<FirstBlockEnd> end, std::optional<bool> schedulesEmpty, bool) {
        return firstBlockEndCard(end, schedulesEmpty, login->status(), login->viewState()).has_value();
    };
    // The check is handed on as a function and not as a value, so the tour model can decide
    // whether to evaluate it.
    neighbours.setupRead = [tour = values[app::tour]](bool finished, const std::function<bool()>& firstBlockCanShow) {
        tour->setupRead(finished, firstBlockCanShow);
    };
    return neighbours;
}

PopoverNeighbours PopoverNeighbours::live(const platform::DependencyValues& values) {
    // The first-run operations must be laid over the quiet set before the assignments below, which
    // then replace whole groups. An operation not named in a replaced group would be left empty
    // and not fall back to its quiet default.
    auto neighbours = withFirstRun(quiet(), values);
    auto installer = values[filterInstaller];
    // The two reads return the installer's own awaitables, so the caller waits until the work is
    // done. askForUpdateIfNeeded has nothing to do here and finishes at once.
    neighbours.filter = {
        .step = [installer] { return installer->step(); },
        .configuration = [installer] { return installer->configuration(); },
        .offerDeclined = [installer] { return installer->offerDeclined(); },
        .readConfiguration = [installer] { return installer->refreshConfiguration(); },
        .readExtension = [installer] { return installer->refresh(); },
        .askForUpdateIfNeeded = returning(),
        .perform = [installer](FilterStep::Action action) { installer->perform(action); },
        .declineOffer = [installer] { installer->declineOffer(); },
        .awaitRequest = [installer] { return installer->awaitRequest(); },
        .configurationError = [installer] { return installer->configurationError(); },
    };
    neighbours.siriPhrases = [](const std::vector<Blocklist>& lists) { return SiriPhrases::tip(lists); };
    // The banner shows the shared updates model's waiting update; its press shows the update.
    auto updatesModel = values[app::updates];
    // checkForUpdates leads to showUpdate(), so the press brings up the update and is not a
    // separate search.
    neighbours.updates = {
        .waiting =
            [updatesModel] {
                const auto waiting = updatesModel->waiting();
                // Only the headline and whether it can be shown are copied into the popover's own
                // type, which keeps the updates model's type out of the view model. No waiting
                // update stays absent, and updateBanner() then shows no banner.
                return waiting ? std::optional(PopoverUpdates::Waiting{waiting->headline, waiting->canShow})
                               : std::nullopt;
            },
        .announces = [updatesModel] { return updatesModel->announces(); },
        .bannerAnnounced = [updatesModel] { updatesModel->bannerAnnounced(); },
        .waitsForSession = [updatesModel] { return updatesModel->waitsForSession(); },
        .checkForUpdates = [updatesModel] { updatesModel->showUpdate(); },
    };
    return neighbours;
}

} // namespace mirelund::app
