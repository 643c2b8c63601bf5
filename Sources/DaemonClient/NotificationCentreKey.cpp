/*
 * Builds the live notification centre and the queue its server calls run on as one object, and
 * hands out a pointer to the centre that keeps both alive.
 */
#include "DaemonClient/NotificationCentreKey.h"

#include "DaemonClient/WordingKey.h"
#include "Platform/Notifications/SessionBusNotificationServer.h"
#include "Platform/Runtime/LiveSerialQueue.h"

#include <chrono>
#include <utility>

namespace mirelund::app {

namespace {

// The bus queue must outlive the centre, whose server calls it runs.
struct LiveCentre {
    // Must stay declared above the centre: members are built in order and destroyed in reverse.
    platform::LiveSerialQueue bus{"com.example.mirelund.app.notifications"};

    LiveCentre(platform::SerialQueue& main, WordingKey::Value wording)
        : centre({std::make_shared<platform::SessionBusNotificationServer>("Mirelund"), bus, main,
                  [] {
                      const auto now = std::chrono::system_clock::now().time_since_epoch();
                      return Date::fromUnixSeconds(std::chrono::duration<double>(now).count());
                  },
                  [] { return Calendar::current(); }, std::move(wording)}) {}

    platform::NotificationCentre centre;
};

} // namespace

NotificationCentreKey::Value NotificationCentreKey::liveValue(const platform::DependencyValues& values) {
    auto live = std::make_shared<LiveCentre>(values.mainQueue(), values[wording]);
    // The pointer aims at the centre but shares ownership of the whole LiveCentre, so the queue
    // lasts while anyone holds the centre.
    return {live, &live->centre};
}

} // namespace mirelund::app
