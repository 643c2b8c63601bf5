#pragma once

#include "MirelundCore/BreakPattern.h"
#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/Uuid.h"

#include <optional>
#include <string>
#include <vector>

namespace mirelund {

// One block list as the start widget draws it.
struct WidgetList {
    Uuid id;
    std::string name;
    // The system symbol that stands for the list.
    std::string symbol;
    // The list's tint by name ("blue", "indigo", …).
    std::string tint;

    bool operator==(const WidgetList&) const = default;
};

// A session the widget can start. `digest` is the lower-case hex SHA-256 of the chosen lists' contents when the
// application offered them; the application refuses a widget start whose lists no longer give that digest, so
// a press never blocks other contents than the widget showed.
struct WidgetSetup {
    std::vector<WidgetList> lists;
    double duration = 0;
    // Absent for a session without breaks.
    std::optional<BreakPattern> breaks;
    std::string digest;

    bool operator==(const WidgetSetup&) const = default;
};

MIRELUND_JSON_CODEC(WidgetList);
MIRELUND_JSON_CODEC(WidgetSetup);

} // namespace mirelund
