/*
 * Formats the facts of one launch stage as a single line of key=value fields and writes it to the
 * log as a notice.
 */
#include "AppFeature/Launch/LaunchLog.h"

#include <fmt/format.h>

namespace mirelund::app {

namespace {

[[nodiscard]] std::string_view launchEventCode(const LaunchEvent& event) {
    switch (event.kind) {
    case LaunchEvent::Kind::openApplication: return "oapp";
    case LaunchEvent::Kind::other: return "GURL";
    case LaunchEvent::Kind::none: return "none";
    }
    return "none";
}

[[nodiscard]] std::string_view launchFlag(bool value) { return value ? "true" : "false"; }

} // namespace

std::string LaunchLog::line(const Facts& facts) {
    const bool hasEvent = facts.event.kind != LaunchEvent::Kind::none;
    // Without an event there is no sender to name, so the parent is left out: sender 812 prints "0
    // -". With an event, 812 is kept, and "?" stands in when its name could not be read.
    const int sender = hasEvent ? facts.sender : 0;
    const std::string senderName = sender <= 0 ? "-" : facts.senderName.value_or("?");
    const bool loginItemMark = facts.event == LaunchEvent::openApplication(LaunchEvent::AsLoginItem::yes);
    // `default=absent` is fixed text, and the policy is printed as its number.
    return fmt::format("stage={} event={} property={} sender={} {} active={} hidden={} policy={} default=absent "
                       "loginItem={}",
                       stageName(facts.stage), launchEventCode(facts.event), loginItemMark ? "lgit" : "none", sender,
                       senderName, launchFlag(facts.active), launchFlag(facts.hidden), static_cast<int>(facts.policy),
                       facts.loginItem);
}

void LaunchLog::record(const platform::Logger& log, const Facts& facts) { log.notice("launch: " + line(facts)); }

} // namespace mirelund::app
