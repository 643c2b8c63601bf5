#pragma once

#include "AppFeature/Filter/FilterRemoval.h"
#include "AppFeature/Filter/FilterRequest.h"
#include "AppFeature/Filter/FilterStep.h"
#include "AppFeature/Filter/NetworkFilterClient.h"
#include "AppFeature/Filter/SystemExtensionClient.h"
#include "DaemonClient/ApplicationClient.h"
#include "DaemonClient/DaemonRegistrarClient.h"
#include "DaemonClient/DaemonSessionClient.h"
#include "MirelundCore/Date.h"
#include "Platform/Log/Logger.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Preferences/SharedValues.h"
#include "Platform/Runtime/TaskGroup.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirelund::app {

// The application's one owner of the content filter: the system extension and the configuration that routes
// traffic through it. It keeps an observable picture of both (the request in flight, the installed extension and
// its enabled version, the configuration and the last configuration error) and the step the person sees; carries
// out the person's filter actions, each as the installer's one request task; switches filtering and confirms
// through the daemon's health answer that the filter really started, switching it off again when no start is
// reported within 10 s; asks, at most once per process and only while filtering is on and no session runs, for
// the filter build inside the application; reads everything again on every change of the configuration, the
// extension or the application's activation; asks the application to come forward when an approved request the
// person started completes; and removes the filter for the uninstaller.
//
// Main thread only. At most one request task runs: a new action cancels the previous one without waiting, and
// while the uninstaller's removal runs, actions and the update check start nothing. Cancellation is
// cooperative: an effect under way finishes, a start confirmation stops before its next health read without
// switching filtering off, and a request awaiting its next answer keeps its last state.
class FilterInstaller : public std::enable_shared_from_this<FilterInstaller> {
public:
    struct Dependencies {
        NetworkFilterClient filter;
        SystemExtensionClient systemExtension;
        DaemonSessionClient daemon;
        std::function<Date()> now;
        // Its sleeps: the pause between health reads and the limit on one.
        const platform::TaskQueue& clock;
        DaemonRegistrarClient registrar;
        ApplicationClient application;
        platform::SharedValues& sharedValues;
        platform::Logger log;
    };

    explicit FilterInstaller(Dependencies dependencies);

    // Observed state.
    [[nodiscard]] bool offerDeclined() const { return offerDeclined_.get(); }
    [[nodiscard]] const FilterRequest& request() const { return request_.get(); }
    [[nodiscard]] FilterExtension installedExtension() const { return installedExtension_.get(); }
    [[nodiscard]] const std::optional<std::string>& installedVersion() const { return installedVersion_.get(); }
    [[nodiscard]] FilterConfiguration configuration() const { return configuration_.get(); }
    [[nodiscard]] const std::optional<std::string>& configurationError() const { return configurationError_.get(); }
    [[nodiscard]] FilterStep step() const;

    // The configuration, then the extension, then whether an update is due.
    [[nodiscard]] boost::asio::awaitable<void> refresh();
    [[nodiscard]] boost::asio::awaitable<void> refreshConfiguration();
    // The three reads `refresh` makes, for a reader that makes them one by one (the popover's model): a failed
    // configuration read keeps the configuration and shows its error; a failed extension read makes the extension
    // unknown; the update check asks the daemon only when an update would otherwise be due.
    [[nodiscard]] boost::asio::awaitable<void> readConfiguration();
    [[nodiscard]] boost::asio::awaitable<void> readExtension();
    [[nodiscard]] boost::asio::awaitable<void> askForUpdateIfNeeded();
    // Reads everything again on each change of the configuration, the extension and the application's
    // activation; returns when all three streams have ended.
    [[nodiscard]] boost::asio::awaitable<void> observeChanges();
    // A new stream, the only one fed from now on; the previous one ends.
    [[nodiscard]] platform::AsyncStream<std::monostate> comeForwardRequests();

    // The person's actions: they change the flags at once and leave the work to a request task.
    void turnOn();
    void coverSafari();
    void remove();
    void declineOffer();
    void perform(const FilterStep::Action& action);
    // Records the declined offer and switches filtering off; cancels an activation still under way first, so that
    // it cannot later report having switched filtering back off. A failure shows in `configurationError`.
    [[nodiscard]] boost::asio::awaitable<void> turnOff();
    // Suspends until the running request task, if any, has ended.
    [[nodiscard]] boost::asio::awaitable<void> awaitRequest();

    // Switches filtering off and removes the extension (or the configuration alone), starting no other request
    // meanwhile; returns once every effect is done.
    [[nodiscard]] boost::asio::awaitable<FilterRemoval> removeForUninstall();

private:
    // What a request task carries out.
    struct Operation {
        enum class Kind { turnOn, coverSafari, remove, update };
        Kind kind = Kind::turnOn;
        std::string version; // of update
    };

    void run(Operation operation);
    static boost::asio::awaitable<void> requesting(std::weak_ptr<FilterInstaller> installer, Operation operation,
                                                   std::uint64_t number);
    [[nodiscard]] boost::asio::awaitable<void> carryOut(Operation operation);
    // The sequences the request tasks run.
    [[nodiscard]] boost::asio::awaitable<void> performCoverSafari();
    [[nodiscard]] boost::asio::awaitable<void> perform(FilterRequest::Kind kind, bool enablesWhenInstalled);
    [[nodiscard]] boost::asio::awaitable<void> performUpdate(std::string version);
    [[nodiscard]] boost::asio::awaitable<void> readAll();
    [[nodiscard]] boost::asio::awaitable<FilterUpdate::Session> sessionAnswer();
    [[nodiscard]] boost::asio::awaitable<bool> setFiltering(bool on);
    [[nodiscard]] boost::asio::awaitable<void> confirmStarted(Date askedAt, std::optional<std::string> requiredVersion);
    [[nodiscard]] boost::asio::awaitable<std::optional<FilterStatus>> filterStatus();
    [[nodiscard]] boost::asio::awaitable<void> removeConfiguration();
    [[nodiscard]] boost::asio::awaitable<void> removalSequence();
    [[nodiscard]] boost::asio::awaitable<void> perform(FilterRequest::Effect effect, bool& gaveUp);
    template <typename Stream>
    [[nodiscard]] boost::asio::awaitable<void> follow(Stream (*open)(const FilterInstaller&));
    [[nodiscard]] boost::asio::awaitable<FilterRemoval> removing();
    void setConfigurationError(const ErrorObject& error, std::string_view logLine);

    Dependencies dependencies_;
    platform::Shared<bool> offerDeclined_;
    platform::Observed<FilterRequest> request_;
    platform::Observed<FilterExtension> installedExtension_{FilterExtension::unknown};
    platform::Observed<std::optional<std::string>> installedVersion_;
    platform::Observed<FilterConfiguration> configuration_{FilterConfiguration::unknown};
    platform::Observed<std::optional<std::string>> configurationError_;

    std::shared_ptr<platform::TaskGroup> requestTask_;
    std::uint64_t requestNumber_ = 0;
    // The number of the request task that runs an activation, until it ends; 0 for none.
    std::uint64_t activationNumber_ = 0;
    bool startGaveUp_ = false;
    bool askedForUpdate_ = false;
    bool personStartedRequest_ = false;
    std::optional<platform::StreamFeed<std::monostate>> comeForward_;
    bool isRemovingForUninstall_ = false;
};

// An installer over the registry's clients, its main queue and clock, and the application's preferences.
[[nodiscard]] std::shared_ptr<FilterInstaller> makeFilterInstaller(const platform::DependencyValues& values,
                                                                   platform::SharedValues& sharedValues);

// The one shared installer. The program's wiring puts it in place, made on the main queue over the
// application's preferences; unplaced, it reports so and keeps its declined offer in memory.
struct FilterInstallerKey {
    static constexpr bool isShared = true;
    using Value = std::shared_ptr<FilterInstaller>;
    static Value liveValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<FilterInstallerKey> filterInstaller;

} // namespace mirelund::app
