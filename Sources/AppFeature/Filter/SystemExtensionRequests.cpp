/*
 * Carries out filter activations and deactivations by running the services tool, and reports the
 * installed copies, their changes and the bundled version. A submitted request gets its own
 * thread, which feeds events into a stream: perhaps a notice that approval is needed, then one
 * final event made by eventOf, then the end. Property reads race a time limit on the main queue,
 * and changes come from a file watcher on the installed record. The shared wiring is immutable, so
 * these paths need no lock on it.
 */
#include "AppFeature/Filter/SystemExtensionRequests.h"

#include "AppFeature/Filter/ServicesToolWiring.h"
#include "MirelundCore/FileWatcher.h"
#include "MirelundCore/Files/FileSystem.h"
#include "MirelundCore/Identities.h"
#include "Platform/CodeSigning/EmbeddedIdentity.h"
#include "Platform/Process/Subprocess.h"
#include "Platform/Runtime/BlockingCall.h"
#include "Platform/Runtime/Within.h"
#include "Platform/Services/InstalledFilter.h"
#include "Platform/Services/ServicesToolVerbs.h"
#include "Platform/Services/SystemdServiceManager.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace mirelund::app::SystemExtensionRequests {
namespace {

using namespace std::chrono_literals;
using Event = FilterRequest::Event;

// Used twice for each read: as the limit given to InstalledFilter::read and as the limit of the
// race around it. Changing it moves both.
constexpr auto kPropertiesLimit = 5s;
constexpr auto kSecondSignal = 1s;
constexpr std::string_view kPolkitAction = "com.example.mirelund.services";
// pkcheck's status when the person could be authorised by authenticating.
constexpr int kChallenge = 2;
constexpr std::size_t kInfoLimit = 1 << 20;

using Wiring = ServicesToolWiring;

// Whether polkit will ask the person to authenticate before the tool runs.
[[nodiscard]] bool asksForApproval() {
    const std::vector<std::string> arguments{"--action-id", std::string(kPolkitAction), "--process",
                                             std::to_string(::getpid())};
    auto process = platform::Subprocess::spawn("/usr/bin/pkcheck", arguments);
    // A check that cannot start or does not end in time counts as no approval needed. That only
    // drops the notice; the tool runs either way.
    if (!process) return false;
    const auto ended = process->pumpUntil(platform::PumpGoal::exited, std::chrono::steady_clock::now() + 5s);
    if (!ended || !*ended) {
        (void)process->signal(SIGKILL);
        (void)process->pumpUntil(platform::PumpGoal::exited, std::chrono::steady_clock::now() + 5s);
        return false;
    }
    // Reached only after the exit was seen, so there is a termination to dereference. The reason
    // is tested as well, so only a normal exit with status 2 counts as a challenge.
    const auto& end = *process->termination();
    return end.reason == platform::TerminationReason::exit && end.status == kChallenge;
}

void request(const Wiring& wiring, FilterRequest::Kind kind, platform::StreamFeed<Event> feed) {
    const bool activation = kind == FilterRequest::Kind::activate;
    if (activation && asksForApproval()) {
        wiring.log.notice("waiting for approval in System Settings");
        // Must come before runTool, which blocks while the person is asked; afterwards the notice
        // would be too late to show.
        feed.yield(Event::of(Event::Case::needsApproval));
    }
    platform::SystemdServiceManager tool({.contents = wiring.contents, .root = wiring.root});
    const auto verb =
        activation ? platform::ServicesToolVerb::activateFilter : platform::ServicesToolVerb::deactivateFilter;
    const auto ended = tool.runTool(platform::argument(verb));
    if (ended) wiring.log.notice("request finished: 0");
    else wiring.log.error(fmt::format("request failed: {}", ended.error().description));
    feed.yield(eventOf(kind, ended));
    feed.finish();
}

[[nodiscard]] SystemExtensionClient::Copies readCopies(const platform::SystemRoot& root) {
    const auto copies = platform::InstalledFilter::read({.root = root, .limit = kPropertiesLimit});
    if (!copies) return std::unexpected(ErrorObject{std::string(kErrorDomain), 2, copies.error().description});
    std::vector<FilterExtensionProperties> read;
    for (const auto& copy : *copies) {
        read.push_back({copy.version.shortVersion, copy.version.build, copy.isEnabled, copy.isAwaitingApproval, false});
    }
    return read;
}

boost::asio::awaitable<SystemExtensionClient::Copies> properties(const platform::TaskQueue& main,
                                                                 platform::SystemRoot root) {
    auto read = platform::blockingCall<SystemExtensionClient::Copies>([root] { return readCopies(root); });
    auto race = platform::within(main, kPropertiesLimit, std::move(read));
    auto answered = co_await std::move(race);
    // An empty `answered` means the limit won the race. Otherwise it holds the read's own result,
    // which may itself be an error with code 2, and that is passed on unchanged.
    if (!answered) co_return std::unexpected(SystemExtensionClient::readTimedOut());
    co_return std::move(*answered);
}

// The watcher of the record, and the second signal it has planned, for as long as the stream is read.
struct Following {
    std::unique_ptr<FileWatcher> watcher;
    platform::Cancellable secondSignal;
};

[[nodiscard]] platform::AsyncStream<SystemExtensionClient::Signal> changes(const Wiring& wiring) {
    auto [stream, feed] = platform::makeStream<SystemExtensionClient::Signal>(std::numeric_limits<std::size_t>::max());
    // Made before the watcher so that the callback can point back to it. That pointer is weak
    // because Following owns the watcher, and a strong one would keep both alive for good. Once
    // the stream has ended the lock fails and no second signal is planned.
    auto following = std::make_shared<Following>();
    auto& queue = *wiring.mainQueue;
    following->watcher = std::make_unique<FileWatcher>(
        wiring.root.place(platform::InstalledFilter::kRecordPath), queue, 0ns,
        [feed, &queue, weak = std::weak_ptr<Following>(following)] {
            feed.yield({});
            if (auto live = weak.lock()) {
                live->secondSignal = queue.schedule({.delay = kSecondSignal}, [feed] { feed.yield({}); });
            }
        },
        wiring.logSink);
    following->watcher->start();
    feed.onTermination([following]() mutable { following.reset(); });
    return std::move(stream);
}

} // namespace

FilterRequest::Event eventOf(FilterRequest::Kind kind, const std::expected<void, platform::ServiceError>& ended) {
    if (ended) return Event::of(Event::Case::completed);
    const auto& error = ended.error();
    // The codes are compared only within the tool's own domain; the same number from another
    // domain falls through to the general failure.
    if (error.domain == platform::SystemdServiceManager::kToolErrorDomain) {
        if (error.code == platform::kNoFilterInBundle) return Event::of(Event::Case::notInstalled);
        if (error.code == platform::kFilterNotOurs)
            return Event::failed(FilterRequest::reason(kind, true, error.description));
    }
    return Event::failed(FilterRequest::reason(kind, false, error.description));
}

std::optional<std::string> bundledVersion(const std::filesystem::path& contents) {
    const auto program = contents / "MacOS" / platform::InstalledFilter::kProgram;
    // O_NOFOLLOW makes a symbolic link in the program's place fail to open, which gives no
    // version. O_CLOEXEC keeps the descriptor out of processes that other threads may start
    // meanwhile.
    const int fd = ::open(program.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const auto identity = platform::readEmbeddedIdentity(fd, program);
    ::close(fd);
    if (!identity || identity->identifier != FilterIdentity::bundleID) return std::nullopt;
    const auto info = readWholeFile(contents / "Info.json", kInfoLimit);
    if (!info) return std::nullopt;
    // Without exceptions, malformed text yields a discarded value, which is not an object, so it
    // ends in nullopt like a valid array would.
    const auto parsed = nlohmann::json::parse(*info, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return std::nullopt;
    const auto shortVersion = parsed.find("CFBundleShortVersionString");
    const auto build = parsed.find("CFBundleVersion");
    // Both must be strings, since get<std::string> throws on other types: "1.5" with "220" gives
    // "1.5/220", but an unquoted 220 gives nothing.
    if (shortVersion == parsed.end() || build == parsed.end() || !shortVersion->is_string() || !build->is_string()) {
        return std::nullopt;
    }
    return shortVersion->get<std::string>() + "/" + build->get<std::string>();
}

SystemExtensionClient live(const platform::DependencyValues& values) {
    auto wiring = Wiring::live(values);
    const auto& main = values.main();
    return {
        .submit =
            [wiring](FilterRequest::Kind kind) {
                // Unbounded, so events yielded before the caller starts reading are kept.
                auto [stream, feed] = platform::makeStream<Event>(std::numeric_limits<std::size_t>::max());
                // The request starts at the call, not at the first read. The thread is detached
                // and owns copies of the wiring and the feed, so it can outlast the client.
                std::thread([wiring, kind, feed] { request(*wiring, kind, feed); }).detach();
                return std::move(stream);
            },
        .properties = [wiring, &main] { return properties(main, wiring->root); },
        .bundledVersion = [wiring] { return bundledVersion(wiring->contents); },
        .changes = [wiring] { return changes(*wiring); },
    };
}

} // namespace mirelund::app::SystemExtensionRequests
