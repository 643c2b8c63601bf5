/*
 * Decides, one event at a time, which running apps to cover or hide. reduce passes the event to
 * the matching Reducer overload, which edits the State in place and returns the effects to carry
 * out. A changed block or a fresh listing is decided again as a whole by settle; the other events
 * judge just the app they concern. A dismissal marks the screen down before its outcome is known,
 * and HideFailed corrects that if the app stayed.
 */
#include "AppFeature/BlockedApps/BlockedApps.h"

#include <algorithm>

namespace mirelund::app::BlockedApps {
namespace {

// Looks at the rules alone, not at whether a block is running, so callers that act on a match also
// ask inForce.
[[nodiscard]] bool matches(const State& state, const RunningApp& app) {
    std::optional<std::string_view> signingID;
    std::optional<std::string_view> teamID;
    if (app.signingID) signingID = *app.signingID;
    if (app.teamID) teamID = *app.teamID;
    return AppRules::matches(state.rules, signingID, teamID);
}

[[nodiscard]] bool inForce(const State& state) { return state.isBlocking && !state.rules.empty(); }

// Gives null both for no pid and for one not listed. The pointer leads into state.apps and must
// not be used after that entry is erased.
[[nodiscard]] const RunningApp* find(const State& state, std::optional<Pid> pid) {
    if (!pid) return nullptr;
    const auto found = state.apps.find(*pid);
    return found == state.apps.end() ? nullptr : &found->second;
}

// The whole-picture decision: at most one cover-or-uncover, then at most one hide.
[[nodiscard]] std::vector<Effect> settle(State& state) {
    std::vector<Effect> effects;
    // When the block ends only the cover is taken away; apps hidden earlier are not shown again.
    if (!inForce(state)) {
        if (state.screen.isUp()) {
            state.screen = Screen::down();
            effects.emplace_back(Effects::Uncover{});
        }
        return effects;
    }
    if (state.front && *state.front == state.ownPID) {
        // This application in front: the cover stays as it is.
    } else if (const auto* front = find(state, state.front); front && matches(state, *front)) {
        // Settling again with the same app in front emits no second Cover.
        if (state.screen != Screen::up(front->pid)) {
            state.screen = Screen::up(front->pid);
            effects.emplace_back(Effects::Cover{*front});
        }
    } else if (state.screen.isUp()) {
        state.screen = Screen::down();
        effects.emplace_back(Effects::Uncover{});
    }
    // Runs after the screen is updated, because the covered app is exempt. If the cover just moved
    // from pid 10 to pid 20, 10 is no longer exempt and is hidden here.
    std::vector<Pid> hiding;
    for (const auto& [pid, app] : state.apps) {
        if (!matches(state, app) || app.isHidden || pid == state.ownPID || state.front == pid ||
            state.screen.over == pid)
            continue;
        hiding.push_back(pid);
    }
    if (!hiding.empty()) effects.emplace_back(Effects::Hide{std::move(hiding)}); // the map keeps them ascending
    return effects;
}

struct Reducer {
    State& state;

    std::vector<Effect> operator()(const Events::BlockChanged& event) const {
        state.rules = event.rules;
        state.isBlocking = event.isBlocking;
        return settle(state);
    }

    std::vector<Effect> operator()(const Events::Listed& event) const {
        state.apps.clear();
        for (const auto& app : event.apps) state.apps.insert_or_assign(app.pid, app);
        state.front = event.front;
        // The previous app is replaced only by one the rules do not match; otherwise the older
        // choice stands.
        if (const auto* front = find(state, event.front);
            front && front->pid != state.ownPID && !matches(state, *front))
            state.previous = front->pid;
        return settle(state);
    }

    std::vector<Effect> operator()(const Events::CameToFront& event) const {
        const auto& app = event.app;
        // Must be read before state.front is overwritten below.
        const bool ownWasInFront = state.front && *state.front == state.ownPID;
        state.apps.insert_or_assign(app.pid, app);
        state.front = app.pid;
        if (app.pid == state.ownPID) return {};
        // Kept apart from coverIt: while no block is in force, a matching app is not covered, yet
        // it is not remembered as the previous app either.
        const bool isMatch = matches(state, app);
        const bool coverIt = inForce(state) && isMatch;
        if (!state.screen.isUp()) {
            if (coverIt) {
                state.screen = Screen::up(app.pid);
                return {Effects::Cover{app}};
            }
            if (!isMatch) state.previous = app.pid;
            return {};
        }
        const Pid covered = *state.screen.over;
        if (covered == app.pid) {
            if (coverIt) {
                // The app under the cover is covered again only if this application was in front
                // in between; a plain repeat yields nothing.
                if (ownWasInFront) return {Effects::Cover{app}};
                return {};
            }
            if (!isMatch) state.previous = app.pid;
            return {};
        }
        // The cover moves straight to the new app, and the one it leaves is hidden second, so
        // there is no Uncover between them.
        if (coverIt) {
            state.screen = Screen::up(app.pid);
            return {Effects::Cover{app}, Effects::Hide{{covered}}};
        }
        state.screen = Screen::down();
        if (!isMatch) state.previous = app.pid;
        // Nothing to activate, as the new app is already in front.
        return {Effects::Dismiss{covered, std::nullopt}};
    }

    std::vector<Effect> operator()(const Events::Launched& event) const {
        const auto& app = event.app;
        state.apps.insert_or_assign(app.pid, app);
        // An app launched straight into the front is left to CameToFront, which covers instead of
        // hiding.
        if (inForce(state) && app.pid != state.ownPID && matches(state, app) && state.front != app.pid && !app.isHidden)
            return {Effects::Hide{{app.pid}}};
        return {};
    }

    std::vector<Effect> operator()(const Events::Unhidden& event) const {
        const auto found = state.apps.find(event.pid);
        if (found == state.apps.end()) return {};
        // Cleared first, since the replay below stores this entry again.
        found->second.isHidden = false;
        // A window manager can give the front app back its windows within one look at the desktop, with no change
        // of the front app to tell of: shown again in front, it is as if it came to the front.
        if (state.front == event.pid) return (*this)(Events::CameToFront{found->second});
        if (inForce(state) && event.pid != state.ownPID && matches(state, found->second))
            return {Effects::Hide{{event.pid}}};
        return {};
    }

    std::vector<Effect> operator()(const Events::Hidden& event) const {
        if (const auto found = state.apps.find(event.pid); found != state.apps.end()) found->second.isHidden = true;
        return {};
    }

    std::vector<Effect> operator()(const Events::Quit& event) const {
        state.apps.erase(event.pid);
        // The system can reuse a pid, so a stale one kept here could later bring an unrelated app
        // forward.
        if (state.previous == event.pid) state.previous.reset();
        if (state.front == event.pid) state.front.reset();
        if (state.screen.over == event.pid) {
            state.screen = Screen::down();
            return {Effects::Uncover{}};
        }
        return {};
    }

    std::vector<Effect> operator()(const Events::HideFailed& event) const {
        // The dismissal left its panels up; with the screen still down they are either put back over the app
        // that stayed in front, or closed, so that no cover is left over an app that is not blocked.
        if (state.screen.isUp()) return {};
        const auto* app = find(state, event.pid);
        if (inForce(state) && state.front == event.pid && app && app->pid != state.ownPID && matches(state, *app)) {
            state.screen = Screen::up(event.pid);
            return {Effects::Cover{*app}};
        }
        return {Effects::Uncover{}};
    }

    std::vector<Effect> operator()(const Events::Ok&) const {
        if (!state.screen.isUp()) return {};
        const Pid covered = *state.screen.over;
        state.screen = Screen::down();
        std::optional<Pid> activate;
        // Looked up and matched again, because the rules may have changed since the app was
        // remembered. If it no longer qualifies, the covered app is dismissed with nothing brought
        // forward.
        if (const auto* previous = find(state, state.previous); previous && !matches(state, *previous))
            activate = previous->pid;
        return {Effects::Dismiss{covered, activate}};
    }

    std::vector<Effect> operator()(const Events::Tick&) const {
        // While this application is in front, the covered app is not the front one and the
        // keyboard is not held.
        if (state.screen.isUp() && state.screen.over == state.front) return {Effects::HoldKeyboard{}};
        return {};
    }
};

} // namespace

// std::visit needs an overload for every event type, so a new event does not compile until Reducer
// handles it.
std::vector<Effect> reduce(State& state, const Event& event) { return std::visit(Reducer{state}, event); }

} // namespace mirelund::app::BlockedApps
