#pragma once

#include "AppFeature/Launch/LaunchEvent.h"
#include "Platform/AppHost/AppHost.h"
#include "Platform/Log/Logger.h"

#include <optional>
#include <string>

namespace mirelund::app {

// One line at each launch stage, under the application's bundle identifier and category "launch", so that a
// launch that opened a window it should not have (or none it should) can be read back from the log:
//
//     launch: stage=didFinishLaunching event=oapp property=lgit sender=1234 systemd active=false hidden=false
//             policy=2 default=absent loginItem=0
//
// The event is "oapp" for an open, "GURL" for a link, "none" for nothing; the property "lgit" marks a
// login-item launch. The sender is the process that started this one: "0 -" without an event, "?" for a name
// the kernel would not give. The policy is 0 regular, 1 accessory, 2 prohibited. This desktop hands a launch
// no is-default flag, so "default" is always "absent".
struct LaunchLog {
    LaunchLog() = delete;

    struct Facts {
        LaunchStage stage = LaunchStage::willFinishLaunching;
        LaunchEvent event;
        int sender = 0;
        std::optional<std::string> senderName; // the kernel's name of `sender`; nothing when unreadable
        bool active = false;
        bool hidden = false;
        platform::ActivationPolicy policy = platform::ActivationPolicy::prohibited;
        int loginItem = 0; // the login item's registration, as its integer value
    };

    // The nine fields, without the "launch: " that `record` puts before them.
    [[nodiscard]] static std::string line(const Facts& facts);
    // Writes the line at the default level.
    static void record(const platform::Logger& log, const Facts& facts);
};

} // namespace mirelund::app
