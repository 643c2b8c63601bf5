#pragma once

// The named animations every view passes to its animated changes, so one kind of change moves alike
// everywhere: `swap` (ease-out, 0.2 s) for content that replaces other content, `step` (ease-out, 0.25 s) for a
// step of a flow, `digits` (a spring, response 0.2, damping 0.85) for counting digits. Each is made once, on
// first use, from any thread.

#include "Platform/Ui/Animation.h"

namespace mirelund::design {

struct Motion {
    Motion() = delete;
    [[nodiscard]] static const platform::ui::Animation& swap();
    [[nodiscard]] static const platform::ui::Animation& step();
    [[nodiscard]] static const platform::ui::Animation& digits();
};

} // namespace mirelund::design
