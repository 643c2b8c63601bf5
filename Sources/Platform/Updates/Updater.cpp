/*
 * Runs update checks as coroutines, on a schedule or when asked. A cycle downloads and parses the
 * feed, picks an item, has the user driver offer it, then downloads, verifies and installs the
 * archive and relaunches. `checking_` lets one cycle run at a time, and the stored time of the
 * last check ties the schedule to checks of both kinds. Steps return an error to end the cycle
 * early or nothing when it ended without one, and `cycle` reports either to the delegate.
 */
#include "Platform/Updates/Updater.h"

#include "Platform/Runtime/BlockingCall.h"
#include "Platform/Updates/HttpsFetch.h"
#include "Platform/Updates/UpdateSignature.h"

#include <fmt/format.h>

#include <algorithm>

namespace mirelund::platform {

namespace {

[[nodiscard]] UpdateError nothingNewer() { return {UpdateError::Code::noUpdateFound, "You're up to date."}; }

} // namespace

// `cycles_` is built from `settings_.log`, so `settings_` must stay declared before it in the
// class.
Updater::Updater(const TaskQueue& tasks, UpdaterSettings settings)
    : tasks_(tasks), settings_(std::move(settings)), cycles_(tasks, settings_.log) {}

// A download still blocking on its thread sees the flag and ends as `cancelled`.
Updater::~Updater() { stopDownloads_->store(true); }

void Updater::start() {
    if (started_) return;
    started_ = true;
    planSchedule();
}

// A preference that was never set counts as on.
bool Updater::automaticallyChecks() const { return settings_.store.automaticallyChecks().value_or(true); }

void Updater::setAutomaticallyChecks(bool on) {
    settings_.store.setAutomaticallyChecks(on);
    // Before `start` the choice is only stored; `start` reads it when it plans the schedule.
    if (started_) planSchedule();
}

std::optional<double> Updater::lastCheck() const { return settings_.store.lastCheck(); }

void Updater::checkForUpdates() { beginCycle(Kind::asked); }

// The pointer is a parameter so that the coroutine's frame owns it, which keeps the updater alive
// while its member coroutine runs; `runningCycle` does the same.
boost::asio::awaitable<void> Updater::followingSchedule(std::shared_ptr<Updater> updater) {
    co_await updater->schedule();
}

boost::asio::awaitable<void> Updater::runningCycle(std::shared_ptr<Updater> updater, Kind kind) {
    co_await updater->cycle(kind);
}

// The former group is replaced even when checks are now off, which leaves an empty one.
// `shared_from_this` needs the updater to be owned by a shared pointer already.
void Updater::planSchedule() {
    schedule_ = std::make_unique<TaskGroup>(tasks_, settings_.log);
    if (!automaticallyChecks()) return;
    schedule_->spawn("update schedule", followingSchedule(shared_from_this()));
}

boost::asio::awaitable<void> Updater::schedule() {
    const auto interval = static_cast<double>(settings_.checkInterval.count());
    while (true) {
        const auto last = lastCheck();
        const auto due = last ? *last + interval : settings_.wallClock();
        // With an interval of 86400, a last check at 1000 and the clock at 50000, the next is due
        // at 87400 and the wait is 37400. An overdue check waits 0, and a clock set far back
        // cannot stretch the wait past one interval.
        const auto wait = std::clamp(due - settings_.wallClock(), 0.0, interval);
        co_await tasks_.sleep(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(wait)));
        // A check the person asked for in the meantime moved the next one on.
        const auto now = settings_.wallClock();
        if (const auto latest = lastCheck(); latest && now < *latest + interval) continue;
        // A placeholder feed never answers: retrying it each minute would only wake the application to log that.
        if (namesReservedHost(settings_.delegate.feedURL())) {
            co_await tasks_.sleep(std::chrono::duration_cast<Duration>(settings_.checkInterval));
            continue;
        }
        if (!checking_) beginCycle(Kind::scheduled);
        // The last check is stored only once a feed was parsed, so after a failed one the check is
        // still due and is tried again after this pause. After a good one, the top of the loop
        // waits out the interval.
        co_await tasks_.sleep(std::chrono::duration_cast<Duration>(std::chrono::seconds(60)));
    }
}

// The flag is set before the coroutine is spawned, so a second request does nothing even if the
// first has not begun to run.
void Updater::beginCycle(Kind kind) {
    if (checking_) return;
    checking_ = true;
    cycles_.spawn("update check", runningCycle(shared_from_this(), kind));
}

boost::asio::awaitable<void> Updater::cycle(Kind kind) {
    std::optional<UpdateError> ended;
    try {
        ended = co_await check(kind);
    } catch (...) {
        // Without this reset an exception would leave the flag set and block every later check.
        // The delegate is not told in this case.
        checking_ = false;
        throw;
    }
    // Cleared before the delegate is called, so that it can ask for a new check from there.
    checking_ = false;
    if (ended) settings_.log.info(fmt::format("update cycle ended: {} ({})", ended->description, ended->number()));
    settings_.delegate.didFinishUpdateCycle(ended);
    settings_.delegate.willFinishUpdateSession();
}

boost::asio::awaitable<std::optional<UpdateError>> Updater::check(Kind kind) {
    // Each awaited call takes names only (Platform/Runtime/CoroutineShape.h).
    auto feedURL = settings_.delegate.feedURL();
    auto feed = co_await download(std::move(feedURL), settings_.feedLimits, UpdateError::Code::feedUnreachable);
    if (!feed) co_return feed.error();
    auto items = parseAppcast(*feed);
    if (!items) co_return items.error();
    // Stored after parsing, so an unreachable or unreadable feed does not count as a check.
    settings_.store.setLastCheck(settings_.wallClock());
    // A skipped version is held back from scheduled checks only; a person who asks is still
    // offered it.
    const auto skipped = kind == Kind::scheduled ? settings_.store.skippedVersion() : std::nullopt;
    const auto item = bestAppcastItem(*items, settings_.currentVersion, settings_.delegate.allowedChannels(), skipped);
    if (!item) co_return nothingNewer();
    // The delegate may take over showing a scheduled find; the cycle then ends without an error
    // and without an offer.
    if (kind == Kind::scheduled && !settings_.delegate.showsScheduledUpdate()) {
        settings_.delegate.willHandleShowingUpdate(false, *item);
        co_return std::nullopt;
    }
    settings_.delegate.willHandleShowingUpdate(true, *item);
    co_return co_await offer(*item);
}

boost::asio::awaitable<std::optional<UpdateError>> Updater::offer(const AppcastItem& item) {
    const auto choice = co_await settings_.userDriver.offer(item);
    settings_.delegate.userDidMakeChoice(choice, item);
    switch (choice) {
    // Only a skip is remembered. After "later" nothing is stored, so a later check can offer the
    // same version again.
    case UpdateChoice::skip: settings_.store.setSkippedVersion(item.versionString); co_return std::nullopt;
    case UpdateChoice::later: co_return std::nullopt;
    case UpdateChoice::install: break;
    }
    co_return co_await install(item);
}

boost::asio::awaitable<std::optional<UpdateError>> Updater::install(const AppcastItem& item) {
    auto archiveURL = item.archiveURL;
    auto archive = co_await download(std::move(archiveURL), settings_.archiveLimits, UpdateError::Code::downloadFailed);
    if (!archive) co_return archive.error();
    // Checked here as well as by the installer, so that a bad download never asks an administrator.
    if (auto verified = verifyUpdateSignature(*archive, item.signature, settings_.publicKeyBase64); !verified)
        co_return verified.error();
    // The archive is moved into the package, so it has to be verified before this line.
    UpdatePackage package{item.versionString, item.signature, std::move(*archive)};
    auto installing = settings_.install(std::move(package));
    auto installed = co_await std::move(installing);
    if (!installed) co_return installed.error();
    settings_.log.info(fmt::format("update {} installed at {}", item.versionString, installed->bundle.string()));
    settings_.delegate.willRelaunch();
    // The new bundle is already in place here, so a failed relaunch is reported but the
    // installation stays.
    if (auto relaunched = settings_.relaunch(installed->bundle); !relaunched) co_return relaunched.error();
    co_return std::nullopt;
}

boost::asio::awaitable<std::expected<std::string, UpdateError>> Updater::download(std::string url, FetchLimits limits,
                                                                                  UpdateError::Code failure) {
    // fetchBody blocks, so it runs through `blockingCall`. The lambda holds its own copies, the
    // shared stop flag included, and no pointer to the updater, so it does not depend on the
    // updater's lifetime.
    return blockingCall<std::expected<std::string, UpdateError>>(
        [url = std::move(url), limits, fetch = settings_.fetch, failure, stop = stopDownloads_] {
            return fetchBody(url, limits, fetch, failure, stop.get());
        });
}

} // namespace mirelund::platform
