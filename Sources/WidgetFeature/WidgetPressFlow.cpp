/*
 * Computes the next press record as a new value and leaves the one passed in unchanged; a refused
 * confirmation comes back as nothing. An armed press is confirmed either by `take`, which removes
 * it, or by `wake`, whose token `useWake` later checks and removes.
 */
#include "WidgetFeature/WidgetPressFlow.h"

#include <fmt/format.h>

namespace mirelund::widget::WidgetPressFlow {

namespace {

// Armed at 100 until 115, a press is confirmable from 101 on and no longer at 115.
[[nodiscard]] bool confirmable(const WidgetPress& press, Uuid armID, Date now) {
    return press.armed && now < press.armed->until && press.armed->id == armID && now >= press.armed->at + doubleClick;
}

} // namespace

WidgetPress arm(const WidgetSnapshot& snapshot, const WidgetPress& press, Uuid id, Date now) {
    if (snapshot.session && snapshot.session->startedAt <= now && now < snapshot.session->endsAt) return press;
    // Tested before the armed press, so a refusal shows its notice even while a press is pending,
    // and that press is kept.
    if (snapshot.refusal) return notice(*snapshot.refusal, press, now);
    if (!snapshot.setup) return press;
    if (press.armed && now < press.armed->until) return press;
    // The new record drops an earlier wake too, so a link from the previous press no longer
    // matches.
    return WidgetPress{.armed = WidgetPress::Armed{id, *snapshot.setup, now, now + armLength}};
}

WidgetPress notice(std::string text, const WidgetPress& press, Date now) {
    WidgetPress changed = press;
    changed.notice = WidgetPress::Notice{std::move(text), now + noticeLength};
    return changed;
}

std::optional<WidgetPress::Armed> live(const WidgetPress& press, Uuid armID, Date now) {
    if (!confirmable(press, armID, now)) return std::nullopt;
    return press.armed;
}

std::optional<Taken> take(const WidgetPress& press, Uuid armID, Date now) {
    if (!confirmable(press, armID, now)) return std::nullopt;
    WidgetPress rest = press;
    // Without this, the record written back would let the same press be taken again until it
    // lapses.
    rest.armed.reset();
    return Taken{std::move(rest), *press.armed};
}

std::optional<WidgetPress> wake(const WidgetPress& press, Uuid armID, std::string token, Date now) {
    if (!confirmable(press, armID, now)) return std::nullopt;
    WidgetPress woken = press;
    woken.wake = WidgetPress::Wake{std::move(token), armID, press.armed->until};
    return woken;
}

std::optional<WidgetPress> useWake(const WidgetPress& press, const std::string& token, Uuid armID, Date now) {
    if (!press.wake || !(now < press.wake->until) || press.wake->token != token || press.wake->armID != armID) {
        return std::nullopt;
    }
    WidgetPress used = press;
    // A token works once, provided the caller writes this record back.
    used.wake.reset();
    return used;
}

std::string tokenOf(const std::array<std::uint8_t, 16>& bytes) {
    std::string text;
    text.reserve(32);
    for (const auto byte : bytes) text += fmt::format("{:02x}", byte);
    return text;
}

} // namespace mirelund::widget::WidgetPressFlow
