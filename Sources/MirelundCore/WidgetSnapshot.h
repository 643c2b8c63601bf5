#pragma once

#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/WidgetSetup.h"

#include <optional>
#include <string>
#include <vector>

namespace mirelund {

// What the start widget shows, as the application last wrote it. Reading is forgiving field by field: a field
// that is missing, null or damaged reads as absent (`windows` as empty) without spoiling the others, and only
// a top level that is not an object is refused.
struct WidgetSnapshot {
    struct Session {
        std::vector<std::string> names;
        std::vector<WidgetList> lists;
        Date startedAt;
        // As the application reckoned it when it wrote the snapshot.
        Date endsAt;

        bool operator==(const Session&) const = default;
    };

    // A scheduled block under way or starting within the next day.
    struct Window {
        std::vector<std::string> names;
        Date startsAt;
        Date endsAt;

        bool operator==(const Window&) const = default;
    };

    // What the start button would start now; absent when the application has no list to offer.
    std::optional<WidgetSetup> setup;
    std::optional<Session> session;
    // In order of their start; always written, even when empty.
    std::vector<Window> windows;
    // Why no session can be started from the widget at present.
    std::optional<std::string> refusal;

    static const WidgetSnapshot empty;

    bool operator==(const WidgetSnapshot&) const = default;
};

inline const WidgetSnapshot WidgetSnapshot::empty{};

MIRELUND_JSON_CODEC(WidgetSnapshot::Session);
MIRELUND_JSON_CODEC(WidgetSnapshot::Window);
MIRELUND_JSON_CODEC(WidgetSnapshot);

} // namespace mirelund
