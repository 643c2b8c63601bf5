#pragma once

// The two-press rules over the press record, shared by the widget host and the application so that both apply
// the same rules to the one record in the widgets' app group. Pure: the caller passes the time, a fresh
// identifier and a random source, and reads and writes the record itself.
//
// A press record is confirmable for an arm identifier at `now` when it holds an armed press with that
// identifier, `now` is before its `until`, and at least `doubleClick` has passed since it was armed. `live`,
// `take` and `wake` accept exactly those cases. Nothing here removes an element because its time has passed;
// a lapsed element stops counting and stays until a later rule replaces it.

#include "MirelundCore/Date.h"
#include "MirelundCore/Uuid.h"
#include "MirelundCore/WidgetPress.h"
#include "MirelundCore/WidgetSnapshot.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace mirelund::widget {

namespace WidgetPressFlow {

// How long an armed press waits for its confirmation.
inline constexpr double armLength = 15;
// How long the application gives a taken press to start.
inline constexpr double startLength = 15;
// The shortest gap between the arming press and an accepted confirmation, so a double click starts nothing.
inline constexpr double doubleClick = 1;
// How long a notice shows.
inline constexpr double noticeLength = 15;

struct Taken {
    // The record as it must be written back: without its armed press, notice and wake kept.
    WidgetPress press;
    WidgetPress::Armed armed;

    bool operator==(const Taken&) const = default;
};

// The first press: unchanged while a block runs or while an armed press still counts, or without a set-up;
// a notice when the application refuses; otherwise a fresh armed press and nothing else.
[[nodiscard]] WidgetPress arm(const WidgetSnapshot& snapshot, const WidgetPress& press, Uuid id, Date now);
[[nodiscard]] WidgetPress notice(std::string text, const WidgetPress& press, Date now);
[[nodiscard]] std::optional<WidgetPress::Armed> live(const WidgetPress& press, Uuid armID, Date now);
[[nodiscard]] std::optional<Taken> take(const WidgetPress& press, Uuid armID, Date now);
// Adds (or replaces) the wake record; it never outlives the armed press it confirms.
[[nodiscard]] std::optional<WidgetPress> wake(const WidgetPress& press, Uuid armID, std::string token, Date now);
// The record without its wake, when the wake is unexpired and carries exactly this token and arm.
[[nodiscard]] std::optional<WidgetPress> useWake(const WidgetPress& press, const std::string& token, Uuid armID,
                                                 Date now);

// 32 lower-case hex digits from 16 bytes drawn one after another, first byte first.
[[nodiscard]] std::string tokenOf(const std::array<std::uint8_t, 16>& bytes);
template <class Generator>
[[nodiscard]] std::string token(Generator& generator) {
    std::array<std::uint8_t, 16> bytes{};
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator() & 0xFF);
    return tokenOf(bytes);
}

} // namespace WidgetPressFlow

} // namespace mirelund::widget
