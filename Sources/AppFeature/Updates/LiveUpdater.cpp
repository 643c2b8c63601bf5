/*
 * Joins the update engine to the application in both directions. `delegate()` builds the callbacks
 * the engine calls, which answer from the settings or put events on the hub; `client()` builds the
 * operations the application calls, which act on the engine or read that hub. Both work on one
 * adapter, but the delegate holds it weakly and the client strongly, so the client's copies decide
 * how long it lives. The engine exists only once the client's `start` has run.
 */
#include "AppFeature/Updates/LiveUpdater.h"

namespace mirelund::app {

std::optional<UpdaterEvent> cycleEndEvent(const std::optional<UpdateCycleError>& error, Date now) {
    if (!error) return std::nullopt;
    // The domain is compared as well as the code, because a number means something only within its
    // own domain.
    if (error->domain == platform::UpdateError::domain &&
        error->code == static_cast<int>(platform::UpdateError::Code::noUpdateFound))
        return UpdaterEvent::upToDate(now);
    return UpdaterEvent::failed(error->description, now);
}

std::optional<AppcastEntry> entryOf(const platform::AppcastItem& item) {
    return AppcastEntry::reading(item.versionString, item.displayVersionString, item.isCritical);
}

UpdaterAdapter::UpdaterAdapter(Settings settings) : settings_(std::move(settings)) {}

std::string UpdaterAdapter::feedURL() const {
    mainQueueOnly_.check();
    return UpdateFeed::choosing(settings_.feedOverride()).url();
}

std::set<std::string> UpdaterAdapter::allowedChannels() const {
    mainQueueOnly_.check();
    // The set is built at each call, so a changed preference counts the next time the engine asks.
    return settings_.stagingUpdates() ? std::set<std::string>{"staging"} : std::set<std::string>{};
}

platform::UpdaterDelegate UpdaterAdapter::delegate() {
    mainQueueOnly_.check();
    // The adapter owns the engine, which is made with this delegate; a strong pointer here could
    // close a cycle that keeps both alive. `shared_from_this` also requires that a `shared_ptr`
    // already owns the adapter.
    const std::weak_ptr<UpdaterAdapter> weak = shared_from_this();
    // Wraps a function that makes an optional event into a callback that returns nothing. The
    // adapter stays locked while the event is made and sent; an adapter that is gone, or an empty
    // event, sends nothing.
    const auto sending = [weak](auto make) {
        return [weak, make](auto&&... arguments) {
            if (const auto adapter = weak.lock()) {
                if (auto event = make(*adapter, arguments...)) adapter->hub_.send(*event);
            }
        };
    };
    return {
        .feedURL =
            [weak] {
                const auto adapter = weak.lock();
                // With the adapter gone the engine still gets an answer: the built-in address
                // here, and no extra channels below.
                return adapter ? adapter->feedURL() : std::string(UpdateFeed::ourURL());
            },
        .allowedChannels =
            [weak] {
                const auto adapter = weak.lock();
                return adapter ? adapter->allowedChannels() : std::set<std::string>{};
            },
        // Scheduled finds are the application's to announce, with its own banner.
        .showsScheduledUpdate = [] { return false; },
        .willHandleShowingUpdate = sending([](UpdaterAdapter&, bool handled, const platform::AppcastItem& item) {
            // Nothing is announced when the engine handles the showing itself, or when the item's
            // version cannot be read as a number.
            const auto entry = handled ? std::nullopt : entryOf(item);
            return entry ? std::optional(UpdaterEvent::updateWaiting(*entry)) : std::nullopt;
        }),
        .userDidMakeChoice =
            sending([](UpdaterAdapter&, platform::UpdateChoice choice, const platform::AppcastItem& item) {
                switch (choice) {
                case platform::UpdateChoice::skip: return std::optional(UpdaterEvent::skipped());
                case platform::UpdateChoice::later: {
                    const auto entry = entryOf(item);
                    return entry ? std::optional(UpdaterEvent::putOff(*entry)) : std::nullopt;
                }
                // Installing sends no event from here; the relaunch mark is written separately, in
                // `willRelaunch`.
                case platform::UpdateChoice::install: break;
                }
                return std::optional<UpdaterEvent>();
            }),
        .willRelaunch =
            [weak] {
                if (const auto adapter = weak.lock()) adapter->settings_.markRelaunch();
            },
        .didFinishUpdateCycle = sending([](UpdaterAdapter& adapter, const std::optional<platform::UpdateError>& error) {
            std::optional<UpdateCycleError> ended;
            // The engine's error is restated with its domain, which `cycleEndEvent` needs to
            // recognise "no update found". Without an error `ended` stays empty and no event
            // follows.
            if (error)
                ended =
                    UpdateCycleError{std::string(platform::UpdateError::domain), error->number(), error->description};
            return cycleEndEvent(ended, adapter.settings_.now());
        }),
        .willFinishUpdateSession =
            sending([](UpdaterAdapter&) { return std::optional(UpdaterEvent::sessionFinished()); }),
    };
}

UpdaterClient UpdaterAdapter::client() {
    mainQueueOnly_.check();
    // Each operation copies this pointer, so the adapter lives as long as any one of them does.
    const auto self = shared_from_this();
    return {
        .start =
            [self] {
                // A second `start` does nothing. The engine is stored before it is started, so a
                // client call made during its start already finds it.
                if (self->controller_) return;
                self->controller_ = self->settings_.makeController(self->delegate());
                self->controller_->start();
            },
        .checkForUpdates =
            [self] {
                self->settings_.activate();
                if (self->controller_) self->controller_->checkForUpdates();
            },
        .events = [self] { return self->hub_.stream(); },
        .automaticallyChecks = [self] { return self->controller_ ? self->controller_->automaticallyChecks() : true; },
        .setAutomaticallyChecks =
            [self](bool on) {
                if (self->controller_) self->controller_->setAutomaticallyChecks(on);
            },
        .lastCheckDate =
            [self] {
                const auto last = self->controller_ ? self->controller_->lastCheck() : std::nullopt;
                // The engine's plain number is wrapped as a `Date`; no engine and no check yet
                // both come out as nothing.
                return last ? std::optional(Date{*last}) : std::nullopt;
            },
        .feed = [self] { return UpdateFeed::choosing(self->settings_.feedOverride()); },
    };
}

namespace LiveUpdater {

UpdaterClient client(UpdaterAdapter::Settings settings) {
    // The pointer made here ends with the statement; from then on only the returned operations
    // keep the adapter.
    return std::make_shared<UpdaterAdapter>(std::move(settings))->client();
}

} // namespace LiveUpdater

} // namespace mirelund::app
