#include "AppFeature/MenuBar/PopoverNeighbours.h"

#include "AppFeature/Filter/FilterInstaller.h"
#include "DaemonClient/DaemonRegistrarClient.h"
#include "Platform/Observation/Observed.h"

#include <memory>

namespace mirelund::app {

namespace {

boost::asio::awaitable<void> nothingToDo() { co_return; }

[[nodiscard]] LoopOperation returning() {
    return [] { return nothingToDo(); };
}

// Whether the component is installed and approved, as the registrar last said; observed, so the popover turns
// from its onboarding card to its content when a read finds the component enabled.
class RegistrarReadiness {
public:
    explicit RegistrarReadiness(DaemonRegistrarClient registrar) : registrar_(std::move(registrar)) {}

    [[nodiscard]] bool isReady() const { return ready_.get(); }
    void refresh() { ready_.set(registrar_.currentStatus().isInstalled()); }
    void install() {
        (void)registrar_.register_();
        refresh();
    }
    void openLoginItemsSettings() const { registrar_.openLoginItemsSettings(); }

private:
    DaemonRegistrarClient registrar_;
    platform::Observed<bool> ready_{false};
};

} // namespace

std::string_view firstBlockEndText(FirstBlockEnd end) {
    switch (end) {
    case FirstBlockEnd::waiting: return "waiting";
    case FirstBlockEnd::ended: return "ended";
    case FirstBlockEnd::done: return "done";
    }
    return {};
}

std::optional<FirstBlockEnd> firstBlockEnd(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    for (const auto end : {FirstBlockEnd::waiting, FirstBlockEnd::ended, FirstBlockEnd::done})
        if (*text == firstBlockEndText(end)) return end;
    return std::nullopt;
}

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
                       .openLoginItemsSettings = [] {}},
        .updates = {.waiting = [] { return std::optional<PopoverUpdates::Waiting>(); },
                    .announces = [] { return false; },
                    .bannerAnnounced = [] {},
                    .waitsForSession = [] { return false; },
                    .checkForUpdates = [] {}},
        .loginItem = {.observeStatus = returning(), .readStatus = [] {}, .isOn = [] { return false; }, .clearFailure = [] {}},
        .setupRead = [](bool, const std::function<bool()>&) {},
        .endCardShows = [](std::optional<FirstBlockEnd> end, std::optional<bool>, bool) {
            return end == FirstBlockEnd::ended;
        },
        .siriPhrases = [](const std::vector<Blocklist>&) { return std::optional<std::vector<std::string>>(); },
    };
}

PopoverNeighbours PopoverNeighbours::live(const platform::DependencyValues& values) {
    auto neighbours = quiet();
    auto readiness = std::make_shared<RegistrarReadiness>(values[daemonRegistrar]);
    readiness->refresh();
    neighbours.onboarding = {.isReady = [readiness] { return readiness->isReady(); },
                             .refresh = [readiness] { readiness->refresh(); },
                             .install = [readiness] { readiness->install(); },
                             .openLoginItemsSettings = [readiness] { readiness->openLoginItemsSettings(); }};
    auto installer = values[filterInstaller];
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
    return neighbours;
}

} // namespace mirelund::app
