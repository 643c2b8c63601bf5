/*
 * Builds fixed widget records with their optional parts filled in, so that a test can remove or
 * damage one part and compare the rest. The values are constants because the encoded text is
 * compared literally; changing one here means changing the expected JSON too.
 */
#pragma once

#include "MirelundCore/WidgetPress.h"
#include "MirelundCore/WidgetSnapshot.h"

namespace mirelund::testing {

inline WidgetList socialList() {
    return {*Uuid::parse("00000000-0000-0000-0000-00000000000A"), "Social", "bubble.left", "blue"};
}

inline WidgetSetup hourWithBreaks() {
    return {.lists = {socialList()},
            .duration = 3'600,
            .breaks = BreakPattern::shortBreaks,
            .digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"};
}

// Every field present, two windows.
inline WidgetSnapshot fullSnapshot() {
    return {.setup = hourWithBreaks(),
            .session = WidgetSnapshot::Session{{"Social"}, {socialList()}, Date{700'000'000}, Date{700'003'600.5}},
            .windows = {{{"Mornings"}, Date{700'086'400}, Date{700'090'000}},
                        {{"Evenings"}, Date{700'120'000}, Date{700'123'600}}},
            .refusal = "Set up a list first."};
}

// Every element present, each lapsing at its own time.
inline WidgetPress fullPress() {
    const auto armID = *Uuid::parse("00000000-0000-0000-0000-0000000000B1");
    // The wake carries the ID of the armed element. The end times 115, 130 and 145 are spread out
    // so that at 120 the armed element has lapsed while the notice has not.
    return {.armed = WidgetPress::Armed{armID, hourWithBreaks(), Date{100}, Date{115}},
            .notice = WidgetPress::Notice{"Started.", Date{130}},
            .wake = WidgetPress::Wake{"0123456789abcdef0123456789abcdef", armID, Date{145}}};
}

} // namespace mirelund::testing
