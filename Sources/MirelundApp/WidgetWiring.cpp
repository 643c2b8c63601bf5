/*
 * Adds the widget entries to the registry, some of which need the finished registry themselves.
 * That circle is closed with a shared registry object: the closures capture the pointer first, and
 * the object is overwritten with the complete values at the end. One widget client serves both the
 * lifetime's loop and the press client's `reload`.
 */
#include "MirelundApp/WidgetWiring.h"

#include "AppFeature/Shell/MirelundAppDelegate.h"
#include "AppFeature/Widget/WidgetClient.h"
#include "AppFeature/Widget/WidgetStarter.h"
#include "DaemonClient/AppEnvironment.h"
#include "DaemonClient/LifetimeLoops.h"
#include "DaemonClient/TimeSourceKey.h"
#include "MirelundCore/Identities.h"
#include "WidgetFeature/WidgetPressClient.h"

#include <memory>
#include <optional>

namespace mirelund::app {

namespace {

// Taking the pointer by value keeps the registry alive in the coroutine's frame while `start` is
// suspended, since `start` is passed only the object it points to.
boost::asio::awaitable<std::optional<std::string>> startingIn(std::shared_ptr<platform::DependencyValues> registry,
                                                              Uuid armID) {
    co_return co_await WidgetStarter::start(*registry, armID);
}

} // namespace

platform::DependencyValues withWidgets(platform::DependencyValues values, platform::SharedValues& shared,
                                       platform::NotificationCenter& center, widget::WidgetPlaces places) {
    // Filled with the finished registry below, before any operation can run.
    auto registry = std::make_shared<platform::DependencyValues>(values);
    const auto client = WidgetClient::live(values, shared, places);
    auto& main = values.mainQueue();
    values = values.with(widgetClient, client);
    values = values.with(widget, WidgetLoop{[client, &center, &main] { return client.run(center, main); }});
    // `start` and `open` look into the shared registry when pressed, whereas the time source and
    // log sink are taken from `values` now.
    values = values.with(
        widget::widgetPress,
        widget::WidgetPressClient{
            .store = [container = places.container]() -> std::optional<WidgetStore> { return WidgetStore{container}; },
            .start = [registry](Uuid armID) { return startingIn(registry, armID); },
            .open = [registry] { WidgetStarter::openWindow(*registry); },
            .reload = client.reload,
            .now = [time = values[timeSource]] { return time->wallClock(); },
            .newID = [] { return Uuid::random(); },
            .randomBytes = widget::systemRandomBytes,
            .log = platform::Logger(values[appEnvironment].logSink, LogSubsystem::widget(), "press"),
        });
    values = values.with(widgetStarterOpen,
                         [registry](std::string url) { return WidgetStarter::open(*registry, std::move(url)); });
    *registry = values;
    // An entry added after the assignment above would reach the caller but not the closures, so
    // new entries belong before it.
    return values;
}

} // namespace mirelund::app
