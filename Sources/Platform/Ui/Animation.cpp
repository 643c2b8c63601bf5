#include "Platform/Ui/Animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mirelund::platform::ui {
namespace {

// The y of the timing curve through (0,0), (x1,y1), (x2,y2), (1,1) at `x`, found by bisection on the curve's
// parameter, which is monotonic in x for the eases.
double cubicTiming(double x1, double y1, double x2, double y2, double x) {
    auto at = [](double a, double b, double t) {
        double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    double lo = 0, hi = 1, t = x;
    for (int i = 0; i < 48; ++i) {
        t = (lo + hi) / 2;
        if (at(x1, x2, t) < x) lo = t;
        else hi = t;
    }
    return at(y1, y2, t);
}

// A unit step response of a damped spring whose undamped period is `response`.
double springStep(double response, double damping, double t) {
    double omega = 2 * std::numbers::pi / std::max(response, 1e-6);
    if (damping >= 1) return 1 - std::exp(-omega * t) * (1 + omega * t);
    double decay = damping * omega;
    double omegaD = omega * std::sqrt(1 - damping * damping);
    return 1 - std::exp(-decay * t) * (std::cos(omegaD * t) + decay / omegaD * std::sin(omegaD * t));
}

// When a spring has come within a thousandth of its target for good.
double springSettlingTime(double response, double damping) {
    double omega = 2 * std::numbers::pi / std::max(response, 1e-6);
    double decay = std::max(damping, 1e-3) * omega;
    double t = std::log(1000.0) / decay;
    // Critically damped and overdamped springs carry a linear factor; give them the time it takes.
    while (damping >= 1 && std::abs(1 - springStep(response, damping, t)) > 1e-3) t *= 1.1;
    return t;
}

} // namespace

Animation Animation::spring(double response, double dampingFraction) {
    Animation a{Curve::spring};
    a.response = response;
    a.dampingFraction = dampingFraction;
    a.duration = springSettlingTime(response, dampingFraction);
    return a;
}

double Animation::fraction(Seconds elapsed) const {
    double t = elapsed.count() - delay;
    if (t <= 0) return 0;
    if (isComplete(elapsed)) return 1;
    double x = duration > 0 ? t / duration : 1;
    switch (curve) {
    case Curve::linear: return x;
    case Curve::easeIn: return cubicTiming(0.42, 0, 1, 1, x);
    case Curve::easeOut: return cubicTiming(0, 0, 0.58, 1, x);
    case Curve::easeInOut: return cubicTiming(0.42, 0, 0.58, 1, x);
    case Curve::spring: return springStep(response, dampingFraction, t);
    }
    return 1;
}

Transition Transition::combined(const Transition& other) const {
    auto combine = [](const TransitionState& a, const TransitionState& b) {
        return TransitionState{
            a.opacity * b.opacity, {a.offset.x + b.offset.x, a.offset.y + b.offset.y}, a.scale * b.scale};
    };
    return {combine(insertion, other.insertion), combine(removal, other.removal)};
}

namespace {
TransitionState between(const TransitionState& off, double onShare) {
    double offShare = 1 - onShare;
    return {off.opacity + (1 - off.opacity) * onShare,
            {off.offset.x * offShare, off.offset.y * offShare},
            off.scale + (1 - off.scale) * onShare};
}
} // namespace

TransitionState Transition::inserting(double progress) const { return between(insertion, progress); }
TransitionState Transition::removing(double progress) const { return between(removal, 1 - progress); }

double detail::hermite(double p0, double p1, double p2, double p3, bool startsTrack, bool endsTrack, double t) {
    double m1 = startsTrack ? 0 : (p2 - p0) / 2;
    double m2 = endsTrack ? 0 : (p3 - p1) / 2;
    double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * p1 + (t3 - 2 * t2 + t) * m1 + (-2 * t3 + 3 * t2) * p2 + (t3 - t2) * m2;
}

} // namespace mirelund::platform::ui
