/*
 * Builds the client that reads, switches and removes the saved filter configuration and signals
 * its changes. Reading goes straight to the file through read(), while switching and removing run
 * the services tool; these steps block, so they are wrapped in blockingCall and awaited. The
 * operations share one immutable wiring held by shared_ptr and cache no answer: each call goes to
 * the file or the tool again.
 */
#include "AppFeature/Filter/NetworkFilter.h"

#include "AppFeature/Filter/FilterStep.h"
#include "AppFeature/Filter/ServicesToolWiring.h"
#include "MirelundCore/FileWatcher.h"
#include "MirelundCore/Identities.h"
#include "Platform/Runtime/BlockingCall.h"
#include "Platform/Services/FilteringConfiguration.h"
#include "Platform/Services/ServicesToolVerbs.h"
#include "Platform/Services/SystemdServiceManager.h"

#include <fmt/format.h>

#include <limits>

namespace mirelund::app::NetworkFilter {
namespace {

using namespace std::chrono_literals;
using Verb = platform::ServicesToolVerb;

// The domain of a configuration that cannot be read.
constexpr std::string_view kErrorDomain = "com.example.mirelund.app.filter.configuration";

using Wiring = ServicesToolWiring;

[[nodiscard]] std::filesystem::path configurationFile(const Wiring& wiring) {
    return platform::FilteringConfiguration::path(wiring.root);
}

// Blocks until the tool has ended, so callers wrap it in blockingCall. Domain and code are copied
// unchanged, which lets them tell the tool's failures apart.
[[nodiscard]] std::expected<void, ErrorObject> runTool(const Wiring& wiring, Verb verb) {
    platform::SystemdServiceManager tool({.contents = wiring.contents, .root = wiring.root});
    const auto ran = tool.runTool(platform::argument(verb));
    if (ran) return {};
    return std::unexpected(ErrorObject{ran.error().domain, ran.error().code, ran.error().description});
}

NetworkFilterClient::Answer<FilterConfiguration> configuration(std::shared_ptr<const Wiring> wiring) {
    // The qualified name is needed: the local `read` is already in scope inside its own
    // initializer and would hide the function.
    auto read = platform::blockingCall<std::expected<FilterConfiguration, ErrorObject>>(
        [wiring] { return NetworkFilter::read(configurationFile(*wiring)); });
    auto found = co_await std::move(read);
    if (found) {
        // A configuration saved but off logs provider=true enabled=false; a failed read logs
        // nothing and is returned as it came.
        const bool provider = *found != FilterConfiguration::absent;
        wiring->log.notice(
            fmt::format("configuration read: provider={} enabled={}", provider, *found == FilterConfiguration::on));
    }
    co_return found;
}

NetworkFilterClient::Answer<void> setEnabled(std::shared_ptr<const Wiring> wiring, bool enabled) {
    auto switching = platform::blockingCall<std::expected<void, ErrorObject>>(
        [wiring, enabled] { return runTool(*wiring, enabled ? Verb::enableFiltering : Verb::disableFiltering); });
    co_return co_await std::move(switching);
}

// Checks the file and runs the tool within one blocking call. With nothing saved the tool is not
// started, so nobody has to authenticate for a removal with nothing to do.
NetworkFilterClient::Answer<void> remove(std::shared_ptr<const Wiring> wiring) {
    auto removing =
        platform::blockingCall<std::expected<void, ErrorObject>>([wiring]() -> std::expected<void, ErrorObject> {
            const auto found = read(configurationFile(*wiring));
            if (!found) return std::unexpected(found.error());
            if (*found == FilterConfiguration::absent) {
                wiring->log.notice("configuration not removed: macOS shows this app none to remove");
                return {};
            }
            auto removed = runTool(*wiring, Verb::removeFiltering);
            if (removed) wiring->log.notice("configuration removed");
            return removed;
        });
    co_return co_await std::move(removing);
}

[[nodiscard]] platform::AsyncStream<SystemExtensionClient::Signal> changes(const Wiring& wiring) {
    auto [stream, feed] = platform::makeStream<SystemExtensionClient::Signal>(std::numeric_limits<std::size_t>::max());
    auto watcher = std::make_shared<FileWatcher>(
        configurationFile(wiring), *wiring.mainQueue, 0ns, [feed] { feed.yield({}); }, wiring.logSink);
    watcher->start();
    // The handler's share keeps the watcher alive after this function returns. The watcher's
    // callback holds the feed in turn, so the reset is what lets go of the watcher when the stream
    // ends.
    feed.onTermination([watcher]() mutable { watcher.reset(); });
    return std::move(stream);
}

} // namespace

// `saved` has two layers: an error when the file could not be read, and an empty value when
// nothing is saved. Only the first fails, with code 1; the second is the ordinary answer `absent`.
std::expected<FilterConfiguration, ErrorObject> read(const std::filesystem::path& path) {
    const auto saved = platform::FilteringConfiguration::read(path);
    if (!saved) return std::unexpected(ErrorObject{std::string(kErrorDomain), 1, saved.error().description});
    if (!*saved) return FilterConfiguration::absent;
    return filterConfiguration(true, (*saved)->enabled);
}

NetworkFilterClient live(const platform::DependencyValues& values) {
    auto wiring = Wiring::live(values);
    return {
        .configuration = [wiring] { return configuration(wiring); },
        .setEnabled = [wiring](bool enabled) { return setEnabled(wiring, enabled); },
        .remove = [wiring] { return remove(wiring); },
        .changes = [wiring] { return changes(*wiring); },
    };
}

} // namespace mirelund::app::NetworkFilter
