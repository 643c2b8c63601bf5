#pragma once

// Motion as pure functions of the time since a trigger, so that the host and tests compute every frame from
// (trigger time, now) on the virtual clock and never from a running timer.
//
// - `Animation`: a timing curve (linear, the three eases, or a spring) with a delay. `fraction(elapsed)` is
//   the progress from the old value (0) to the new one (1); a spring may overshoot 1 before it settles.
// - `Transition`: how a view comes and goes: the state it is in while absent (faded, moved, offset, scaled),
//   from which it enters and towards which it leaves; `presented(progress)` interpolates that state.
// - `ContentTransition`: how a text's content changes in place (numeric text counting up or down).
// - `SymbolEffect`: a one-shot effect a symbol plays when a value changes (a bounce).
// - `KeyframeTrack<T>`: a timeline of keyframes for one value; `value(elapsed)` is the value at that time,
//   the first keyframe taking effect at once and the last holding once it is reached.
//
//     Animation swap = Animation::easeOut(0.2);
//     double p = swap.fraction(std::chrono::milliseconds(100));     // about 0.8
//     KeyframeTrack<double> opacity(0);
//     opacity.linear(1, 0.2).spring(1, 0.3);
//     double o = opacity.value(std::chrono::milliseconds(100));     // 0.5

#include "Platform/Ui/Geometry.h"

#include <chrono>
#include <optional>
#include <vector>

namespace mirelund::platform::ui {

using Seconds = std::chrono::duration<double>;

struct Animation {
    enum class Curve { linear, easeIn, easeOut, easeInOut, spring };

    Curve curve = Curve::easeInOut;
    double duration = 0.35;     // seconds; for a spring, the time it is taken to have settled
    double response = 0.5;      // spring: the period of the undamped oscillation, in seconds
    double dampingFraction = 1; // spring: 1 is critically damped, below 1 overshoots
    double delay = 0;

    [[nodiscard]] static Animation linear(double seconds) { return {Curve::linear, seconds}; }
    [[nodiscard]] static Animation easeIn(double seconds) { return {Curve::easeIn, seconds}; }
    [[nodiscard]] static Animation easeOut(double seconds) { return {Curve::easeOut, seconds}; }
    [[nodiscard]] static Animation easeInOut(double seconds) { return {Curve::easeInOut, seconds}; }
    [[nodiscard]] static Animation spring(double response, double dampingFraction);
    [[nodiscard]] Animation delayed(double seconds) const {
        Animation a = *this;
        a.delay = seconds;
        return a;
    }

    // Progress at `elapsed` after the trigger: 0 before the delay has passed, 1 once the animation is done.
    [[nodiscard]] double fraction(Seconds elapsed) const;
    // Whether it has finished at `elapsed`: past the delay and the duration (a spring's settling time).
    [[nodiscard]] bool isComplete(Seconds elapsed) const { return elapsed.count() >= delay + duration; }

    bool operator==(const Animation&) const = default;
};

// The state a view is in while it is off screen; the identity is the on-screen state.
struct TransitionState {
    double opacity = 1;
    Point offset;
    double scale = 1;
    bool operator==(const TransitionState&) const = default;
};

struct Transition {
    TransitionState insertion; // the state a view enters from
    TransitionState removal;   // the state a view leaves towards

    [[nodiscard]] static Transition identity() { return {}; }
    [[nodiscard]] static Transition opacity() { return {{0, {}, 1}, {0, {}, 1}}; }
    [[nodiscard]] static Transition offset(Point by) { return {{1, by, 1}, {1, by, 1}}; }
    [[nodiscard]] static Transition scale(double from) { return {{1, {}, from}, {1, {}, from}}; }
    // Insertion from one transition, removal towards another.
    [[nodiscard]] static Transition asymmetric(const Transition& insertion, const Transition& removal) {
        return {insertion.insertion, removal.removal};
    }
    // Both effects at once: opacities and scales multiply, offsets add.
    [[nodiscard]] Transition combined(const Transition& other) const;

    // The state at `progress` of an insertion (0 absent, 1 in place) or of a removal (0 in place, 1 gone).
    [[nodiscard]] TransitionState inserting(double progress) const;
    [[nodiscard]] TransitionState removing(double progress) const;

    bool operator==(const Transition&) const = default;
};

struct ContentTransition {
    enum class Kind { identity, opacity, interpolate, numericText };
    Kind kind = Kind::identity;
    std::optional<bool> countsDown; // numeric text: the direction the digits roll, absent to follow the value

    [[nodiscard]] static ContentTransition numericText(std::optional<bool> countsDown = std::nullopt) {
        return {Kind::numericText, countsDown};
    }
    bool operator==(const ContentTransition&) const = default;
};

// The one-shot effects a symbol can play: `bounce` springs it up and back once, over `duration()` seconds.
enum class SymbolEffect { bounce };
[[nodiscard]] constexpr double duration(SymbolEffect) { return 0.6; }

// How a keyframe is reached from the one before it.
enum class KeyframeKind {
    linear, // straight interpolation
    cubic,  // a smooth curve through the neighbouring keyframes, with no velocity at the track's ends
    spring, // the spring's progress over the keyframe's duration
    move,   // jumps to the value at the keyframe's start and holds it
};

template <class T>
class KeyframeTrack {
public:
    // `initial` holds until the first keyframe begins.
    explicit KeyframeTrack(T initial) : initial_(initial) {}

    KeyframeTrack& linear(T to, double seconds) { return add({KeyframeKind::linear, to, seconds}); }
    KeyframeTrack& cubic(T to, double seconds) { return add({KeyframeKind::cubic, to, seconds}); }
    KeyframeTrack& spring(T to, double seconds, double response = 0.5, double dampingFraction = 1) {
        return add({KeyframeKind::spring, to, seconds, Animation::spring(response, dampingFraction)});
    }
    KeyframeTrack& move(T to) { return add({KeyframeKind::move, to, 0}); }

    [[nodiscard]] double duration() const {
        double total = 0;
        for (const auto& k : keyframes_) total += k.seconds;
        return total;
    }
    [[nodiscard]] T value(Seconds elapsed) const;

private:
    struct Keyframe {
        KeyframeKind kind;
        T target;
        double seconds;
        Animation spring{};
    };
    KeyframeTrack& add(Keyframe k) {
        keyframes_.push_back(k);
        return *this;
    }
    T initial_;
    std::vector<Keyframe> keyframes_;
};

namespace detail {
// Catmull-Rom style Hermite segment from p1 to p2 with neighbours p0 and p3, t in 0...1.
[[nodiscard]] double hermite(double p0, double p1, double p2, double p3, bool startsTrack, bool endsTrack, double t);
} // namespace detail

template <class T>
T KeyframeTrack<T>::value(Seconds elapsed) const {
    double t = elapsed.count();
    T previous = initial_;
    for (std::size_t i = 0; i < keyframes_.size(); ++i) {
        const Keyframe& k = keyframes_[i];
        if (k.kind == KeyframeKind::move || t >= k.seconds) {
            previous = k.target;
            t -= k.seconds;
            if (t < 0) return previous;
            continue;
        }
        double p = t / k.seconds;
        switch (k.kind) {
        case KeyframeKind::linear: return previous + (k.target - previous) * p;
        case KeyframeKind::spring: return previous + (k.target - previous) * k.spring.fraction(Seconds(t));
        case KeyframeKind::cubic: {
            T before = i >= 2 ? keyframes_[i - 2].target : (i == 1 ? initial_ : previous);
            T after = i + 1 < keyframes_.size() ? keyframes_[i + 1].target : k.target;
            return T(detail::hermite(before, previous, k.target, after, i == 0,
                                     i + 1 == keyframes_.size() || keyframes_[i + 1].kind != KeyframeKind::cubic, p));
        }
        case KeyframeKind::move: break;
        }
    }
    return previous;
}

} // namespace mirelund::platform::ui
