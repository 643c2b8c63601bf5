/*
 * Converts a case to its stored name and back. The reverse search compares with `rawValue`, so
 * each name is spelled once, but a new case must join both the switch and the search list.
 */
#include "AppFeature/Shell/NotificationAsk.h"

namespace mirelund::app {

std::string_view rawValue(NotificationAsk ask) {
    switch (ask) {
    case NotificationAsk::afterStart: return "afterStart";
    case NotificationAsk::afterSave: return "afterSave";
    case NotificationAsk::answered: return "answered";
    }
    return "answered";
}

std::optional<NotificationAsk> notificationAskNamed(std::string_view raw) {
    for (const auto ask : {NotificationAsk::afterStart, NotificationAsk::afterSave, NotificationAsk::answered})
        if (rawValue(ask) == raw) return ask;
    return std::nullopt;
}

} // namespace mirelund::app
