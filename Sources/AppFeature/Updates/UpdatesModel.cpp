/*
 * Turns the updater's events into one observed status and answers the banners and the About pane
 * from it. Events flow from the stream taken at construction through `observe` into `apply`, which
 * sets the status and the last check; `waiting` and `announces` are derived from that status on
 * each call. Presses go the other way, through `start` to the updater, whose answer comes back as
 * events. The session monitor is asked afresh each time, so the end of a session needs no event
 * here.
 */
#include "AppFeature/Updates/UpdatesModel.h"

#include "DaemonClient/AppBuildKey.h"

#include <fmt/format.h>

namespace mirelund::app {

std::string UpdatesModel::Waiting::text() const { return canShow ? headline : headline + " — after this session"; }

std::string UpdatesModel::Waiting::help() const {
    return canShow ? std::string("Show the update") : std::string(whenSessionEnds);
}

UpdatesModel::UpdatesModel(Dependencies dependencies) : dependencies_(std::move(dependencies)) {
    events_.emplace(dependencies_.updater.events());
}

UpdatesModel::UpdatesModel(const platform::DependencyValues& values)
    : UpdatesModel(Dependencies{values[updater], values[sessionMonitor], values[appVersion], values[appBuild]}) {}

void UpdatesModel::start() {
    mainQueueOnly_.check();
    if (started_) return;
    started_ = true;
    dependencies_.updater.start();
    automaticallyChecks_.set(dependencies_.updater.automaticallyChecks());
    lastChecked_.set(dependencies_.updater.lastCheckDate());
    // A known last check gives a first status before any event has come; with none the status is
    // left as it was.
    if (lastChecked_.get()) status_.set(Status::upToDate());
}

boost::asio::awaitable<void> UpdatesModel::observe() {
    mainQueueOnly_.check();
    if (!events_) co_return;
    // Moving the stream into the coroutine and emptying the member before the first wait is what
    // makes a second call return at once.
    auto events = std::move(*events_);
    events_.reset();
    while (auto event = co_await events.next()) apply(*event);
}

void UpdatesModel::apply(const UpdaterEvent& event) {
    mainQueueOnly_.check();
    using Kind = UpdaterEvent::Kind;
    switch (event.kind) {
    case Kind::updateWaiting:
    case Kind::putOff:
        // An event without an entry leaves the status alone, since an available status with no
        // entry could show no version.
        if (event.entry) status_.set(Status::available(*event.entry));
        return;
    case Kind::upToDate:
        status_.set(Status::upToDate());
        lastChecked_.set(event.at);
        return;
    case Kind::failed:
        status_.set(Status::failed(event.text));
        lastChecked_.set(event.at);
        return;
    case Kind::skipped: status_.set(settled()); return;
    case Kind::sessionFinished:
        // Only a check still in progress is settled here. An update found or an error reported
        // before the session finished stays visible.
        if (status_.get().kind == Status::Kind::checking) status_.set(settled());
        return;
    }
}

UpdatesModel::Status UpdatesModel::settled() const {
    return lastChecked_.get() ? Status::upToDate() : Status::neverChecked();
}

bool UpdatesModel::waitsForSession() const {
    mainQueueOnly_.check();
    // Without a monitor no session is ever seen, so updates are never held back.
    return dependencies_.monitor && dependencies_.monitor->session().has_value();
}

std::optional<UpdatesModel::Waiting> UpdatesModel::waiting() const {
    mainQueueOnly_.check();
    const auto& current = status_.get();
    if (current.kind != Status::Kind::available || !current.entry) return std::nullopt;
    const auto& entry = *current.entry;
    auto headline = entry.isSecurityUpdate ? "Security update " + entry.version + " is available"
                                           : "Mirelund " + entry.version + " is available";
    return Waiting{std::move(headline), !waitsForSession()};
}

bool UpdatesModel::announces() const {
    mainQueueOnly_.check();
    const auto& current = status_.get();
    if (current.kind != Status::Kind::available || !current.entry || waitsForSession()) return false;
    // An empty `announcedBuild_` differs from every build, so the first update is announced. After
    // build 230 is marked, 230 answers false and 231 answers true.
    return announcedBuild_.get() != current.entry->build;
}

void UpdatesModel::bannerAnnounced() {
    mainQueueOnly_.check();
    // The check guarantees the entry read here, and keeps a build seen during a session unmarked,
    // so its arrival can still play afterwards.
    if (announces()) announcedBuild_.set(status_.get().entry->build);
}

void UpdatesModel::showUpdate() {
    mainQueueOnly_.check();
    if (waitsForSession()) return;
    start();
    dependencies_.updater.checkForUpdates();
}

void UpdatesModel::checkNow() {
    mainQueueOnly_.check();
    if (status_.get().kind == Status::Kind::checking || waitsForSession()) return;
    start();
    // This comes after `start`, which may set `upToDate` and would overwrite `checking`. An
    // available update keeps its status during the check, so its banner does not vanish.
    if (status_.get().kind != Status::Kind::available) status_.set(Status::checking());
    dependencies_.updater.checkForUpdates();
}

bool UpdatesModel::canCheckNow() const {
    mainQueueOnly_.check();
    return status_.get().kind != Status::Kind::checking && !waitsForSession();
}

void UpdatesModel::setAutomaticallyChecks(bool on) {
    mainQueueOnly_.check();
    automaticallyChecks_.set(on);
    dependencies_.updater.setAutomaticallyChecks(on);
}

std::string UpdatesModel::versionLine() const {
    mainQueueOnly_.check();
    return fmt::format("Mirelund {} ({})", dependencies_.appVersion, dependencies_.appBuild);
}

UpdateFeed UpdatesModel::feed() const {
    mainQueueOnly_.check();
    return dependencies_.updater.feed();
}

UpdatesModelKey::Value UpdatesModelKey::liveValue(const platform::DependencyValues& values) {
    return std::make_shared<UpdatesModel>(values);
}

UpdatesModelKey::Value UpdatesModelKey::testValue(const platform::DependencyValues& values) {
    // The issue is reported first and a working model is still returned, so the test can run on.
    values.reportIssue("A test that touches the updates model injects one. The shared one keeps the dependencies of "
                       "whoever resolved it first, so two worlds in one test would silently share the first world's "
                       "updater.");
    return std::make_shared<UpdatesModel>(values);
}

UpdatesModelKey::Value UpdatesModelKey::previewValue(const platform::DependencyValues& values) {
    return std::make_shared<UpdatesModel>(values);
}

} // namespace mirelund::app
