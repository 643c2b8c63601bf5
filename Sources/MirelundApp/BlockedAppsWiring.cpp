/*
 * Connects blocking of apps to the desktop: who owns the front window, what covers it and the
 * units that keep the application running. The constructor tries to reach an X server and makes
 * the cover panels only if that works; `install` then puts live clients into the registry, or
 * preview ones without a server. Process identities come from an index shared by the clients and
 * built on first use. Several clients and the model's factory reach back into this object, so it
 * has to outlive their use.
 */
#include "MirelundApp/BlockedAppsWiring.h"

#include "AppFeature/BlockedApps/BlockedAppsModel.h"
#include "AppFeature/Blocklists/AppIdentityClient.h"
#include "AppFeature/Blocklists/BlocklistStoreKey.h"
#include "DaemonClient/Bundle.h"
#include "DaemonClient/DaemonRegistrar.h"
#include "DaemonClient/LifetimeLoops.h"
#include "DaemonClient/SessionMonitor.h"
#include "MirelundCore/Identities.h"
#include "Platform/AppIdentity/DesktopAppIdentity.h"
#include "Platform/AppIdentity/InstalledAppsWatch.h"
#include "Platform/Observation/Observer.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Services/KeeperUserUnits.h"
#include "Platform/WindowServer/BrowserPanels.h"
#include "Platform/WindowServer/PowerOffNotice.h"
#include "Platform/WindowServer/X11WindowServer.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace mirelund::app {
namespace {

namespace fs = std::filesystem;

constexpr auto kAppsDebounce = std::chrono::seconds(2);

// Seconds since boot, with time spent suspended included, and unmoved when someone sets the clock.
// The struct starts zeroed, so a failed read gives 0.
[[nodiscard]] double uptime() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

// The installed apps' index, made at the first question: indexing reads every app's executables.
struct BlockedAppsWiring::Identities {
    platform::SystemRoot root;
    platform::Logger log;
    // The digests and the queue are handed to the watch, and the watch to the identity reader.
    // Members are destroyed in reverse order, so the users go before what they were given; keep
    // the declarations in this order.
    platform::ExecutableDigests digests;
    platform::LiveSerialQueue queue{std::string(AppIdentity::bundleID) + ".installed-apps-watch"};
    std::once_flag started;
    std::unique_ptr<platform::InstalledAppsWatch> watch;
    std::unique_ptr<platform::DesktopAppIdentity> identity;

    Identities(platform::SystemRoot given, platform::Logger logger) : root(std::move(given)), log(std::move(logger)) {}

    [[nodiscard]] std::optional<platform::SigningIdentity> of(pid_t pid) {
        // Callers that arrive together wait here until one of them has built both objects. If
        // building throws, the flag stays unset and the next call tries again.
        std::call_once(started, [this] {
            watch = std::make_unique<platform::InstalledAppsWatch>(
                root, digests, queue, kAppsDebounce, [log = log](const std::string& line) { log.info(line); });
            watch->start();
            identity = std::make_unique<platform::DesktopAppIdentity>(*watch, digests);
        });
        // Looked up after the index is made, so even a question about a process without a token
        // starts the watch.
        const auto token = platform::ProcessToken::ofProcess(pid);
        if (!token) return std::nullopt;
        return identity->identityOf(*token);
    }

    // The Name of the installed app with this identity, as a person knows it; asked only after `of`.
    [[nodiscard]] std::optional<std::string> nameOf(const platform::SigningIdentity& code) const {
        // Answers nothing when no index exists yet, and does not build one.
        if (!watch) return std::nullopt;
        const auto apps = watch->current();
        // A binary search, which relies on the list being sorted by `bundleID`.
        const auto found =
            std::ranges::lower_bound(apps->apps(), code.identifier, {}, &platform::InstalledApp::bundleID);
        // The search gives the first entry not below the identifier: asked for "b" among "a" and
        // "c" it stops at "c", so equality has to be checked as well.
        if (found == apps->apps().end() || found->bundleID != code.identifier) return std::nullopt;
        return found->name;
    }
};

BlockedAppsWiring::BlockedAppsWiring(Settings settings)
    : settings_(std::move(settings)), log_(settings_.logSink, std::string(AppIdentity::bundleID), "blockedApps"),
      identities_(std::make_shared<Identities>(settings_.root, log_)),
      observation_(std::make_unique<platform::ObservationScheduler>(settings_.main)) {
    auto connected = platform::X11WindowServer::connect({
        .main = settings_.main,
        .log = platform::Logger(settings_.logSink, std::string(AppIdentity::bundleID), "windowServer"),
        .isOwnProcess = [windows = settings_.windows](pid_t pid) { return windows->isWindowProcess(pid); },
    });
    // A failed connection is an ordinary state and not an error of the constructor: `server_` and
    // `covers_` stay empty, and the other methods test for that.
    if (!connected) {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // A variable that is set but empty counts as no Wayland session.
        if (wayland && *wayland)
            log_.notice("a Wayland session without X: no app window can be covered here, so blocked apps are held "
                        "back by the filter's cut alone");
        else log_.notice(fmt::format("blocked apps are not covered: {}", connected.error()));
        return;
    }
    server_ = std::move(*connected);
    // The address of the cover page is asked for when a panel needs it. `page_` is not set during
    // construction, and until it is the answer is nothing.
    covers_ = std::make_shared<CoverPanels>(CoverPanels::Settings{
        .server = server_,
        .panels = std::make_shared<platform::BrowserPanels>(
            settings_.windows, server_, [this] { return page_ ? page_() : std::nullopt; },
            platform::Logger(settings_.logSink, std::string(AppIdentity::bundleID), "screen")),
        .main = settings_.main,
        .uptime = uptime,
        .log = platform::Logger(settings_.logSink, std::string(AppIdentity::bundleID), "screen"),
    });
}

BlockedAppsWiring::~BlockedAppsWiring() {
    // The covers hold the server, so they are taken down while it is still following windows.
    if (covers_) covers_->tearDown();
    // The server's threads post to the main queue, which ends with the program, while what the server was
    // handed to may hold it past that.
    if (server_) server_->stopFollowing();
}

platform::ui::Node BlockedAppsWiring::coverPage() const {
    if (!covers_) return platform::ui::empty();
    return platform::ui::view(CoverPanelView{covers_});
}

platform::DependencyValues BlockedAppsWiring::install(platform::DependencyValues values) {
    // The folders are worked out once and copied into the functions below, which run long after
    // this call has returned.
    const auto bundle = Bundle::main().url;
    const auto applications = platform::applicationsFolder(settings_.root);
    const auto userUnits = platform::userUnitsFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    values = values.with(
        keeperAgent,
        KeeperAgentClient::live({
            .preferences = settings_.preferences,
            .isInApplications =
                [bundle, applications] {
                    // Checked at each question, so moving the bundle's folder contents while the
                    // program runs is seen by the existence test.
                    return DaemonRegistrar::isInApplicationsFolder(
                        bundle.string(), applications, [](const fs::path& path) { return fs::exists(path); });
                },
            .registerAgent = [bundle, userUnits]() -> std::expected<void, platform::ServiceError> {
                // Registering needs the folder and fails without it, while unregistering below
                // reports success, as there is no place a unit could be removed from.
                if (!userUnits)
                    return std::unexpected(platform::ServiceError{"systemd", 0, "no user configuration folder"});
                // The bundle keeps the user's units apart from the system's.
                auto registered =
                    platform::registerKeeperUnits(bundle / "Contents" / platform::kBundleUnitsFolder / "user",
                                                  *userUnits, platform::runUserSystemctl);
                if (!registered)
                    return std::unexpected(platform::ServiceError{"systemd", 0, registered.error().describe()});
                return {};
            },
            .unregisterAgent = [userUnits]() -> std::expected<void, platform::ServiceError> {
                if (!userUnits) return {};
                auto removed = platform::unregisterKeeperUnits(*userUnits, platform::runUserSystemctl);
                if (!removed) return std::unexpected(platform::ServiceError{"systemd", 0, removed.error().describe()});
                return {};
            },
            .watchPowerOff =
                [this](std::function<void()> handler) {
                    auto notice = platform::PowerOffNotice::start(std::move(handler));
                    // The notice is kept in a member so that it goes on listening after this
                    // function returns; a later call replaces it.
                    if (notice) powerOff_ = std::move(*notice);
                    else log_.error("power-off goes unheard: " + notice.error());
                },
            .now =
                [] {
                    // Wall-clock seconds since the epoch, which can jump when the clock is set,
                    // unlike the `uptime` given to the cover panels.
                    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
                },
            .log = platform::Logger(settings_.logSink, std::string(AppIdentity::bundleID), "keeper"),
        }));
    // One test is enough for both clients, because the constructor makes `covers_` whenever it has
    // a server.
    if (server_) {
        values = values.with(
            frontApp,
            FrontAppClient::live({
                .server = server_,
                .launchDate = [](BlockedApps::Pid pid) -> std::optional<std::uint64_t> {
                    // The number is the version in the process token and not a calendar date;
                    // without a token there is none.
                    const auto token = platform::ProcessToken::ofProcess(pid);
                    if (!token) return std::nullopt;
                    return token->pidVersion();
                },
                .identityOf = [identities = identities_](BlockedApps::Pid pid) { return identities->of(pid); },
                .clock = values.main(),
                .nameOf = [identities = identities_](
                              const platform::SigningIdentity& identity) { return identities->nameOf(identity); },
            }));
        values = values.with(screenWindow, ScreenWindowClient::live(covers_));
    } else {
        values = values.with(frontApp, FrontAppClient::preview()).with(screenWindow, ScreenWindowClient::preview());
    }
    // Copied before the factory is added, so the factory holds a registry that does not contain
    // itself.
    const auto installed = values;
    return values.with(makeBlockedAppsModel, [this, installed] {
        const auto icons = installed[appIdentity];
        auto source = BlockedAppsClient::live({
            .monitor = installed[sessionMonitor],
            .lists = installed[blocklists],
            .shared = settings_.shared,
            .scheduler = *observation_,
            .icon = [icons](const std::string& signingID) { return icons.icon(signingID); },
        });
        // The client goes into a copy of the registry made for this model; the registry returned
        // to the caller does not get it from here.
        const auto model = BlockedAppsModel::fromRegistry(installed.with(blockedApps, source));
        // The loop's function holds the model, which therefore lives at least as long as the loop
        // keeps that function.
        return std::make_shared<BlockedAppsLoop>([model] { return model->run(); });
    });
}

} // namespace mirelund::app
