#pragma once

#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/Uuid.h"
#include "MirelundCore/WidgetSetup.h"

#include <optional>
#include <string>

namespace mirelund {

// The two-press start that the widget extension and the application pass back and forth. Each element lapses
// at its `until`; a lapsed element stays in the record until a writer replaces it, so readers ask for the live
// ones. Read forgivingly field by field, like WidgetSnapshot.
struct WidgetPress {
    // A first press waiting for its confirming second press.
    struct Armed {
        Uuid id;
        // What gets started: the setup on offer at the first press, not a later snapshot's.
        WidgetSetup setup;
        Date at;
        Date until;

        bool operator==(const Armed&) const = default;
    };

    // A text for the widget to show until a time.
    struct Notice {
        std::string text;
        Date until;

        bool operator==(const Notice&) const = default;
    };

    // The confirming press's request that the application start the armed press. The start link must carry the
    // same `token` (32 lower-case hex characters drawn at random by the widget extension).
    struct Wake {
        std::string token;
        Uuid armID;
        Date until;

        bool operator==(const Wake&) const = default;
    };

    std::optional<Armed> armed;
    std::optional<Notice> notice;
    std::optional<Wake> wake;

    static const WidgetPress empty;

    // Each element when present and `now` is strictly before its `until`.
    [[nodiscard]] std::optional<Armed> armedAt(Date now) const;
    [[nodiscard]] std::optional<Notice> noticeAt(Date now) const;
    [[nodiscard]] std::optional<Wake> wakeAt(Date now) const;

    bool operator==(const WidgetPress&) const = default;
};

inline const WidgetPress WidgetPress::empty{};

MIRELUND_JSON_CODEC(WidgetPress::Armed);
MIRELUND_JSON_CODEC(WidgetPress::Notice);
MIRELUND_JSON_CODEC(WidgetPress::Wake);
MIRELUND_JSON_CODEC(WidgetPress);

} // namespace mirelund
