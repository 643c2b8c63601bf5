#pragma once

// What the keeper agent, the application and the daemon agree on about keeping the application open while a
// session that blocks apps is in force, and the one decision the keeper agent takes on every check. The policy
// is pure: it reads no file, clock or preference and starts nothing; the agent gathers the facts, asks `step`
// and carries out the answer.

#include "MirelundCore/Date.h"
#include "MirelundCore/Identities.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace mirelund::Keeper {

// An empty file that exists exactly while a running session blocks apps. Only the daemon creates and removes
// it; the keeper agent only tests whether it exists.
inline constexpr std::string_view markerPath = "/Library/Application Support/com.example.mirelund.keeper/apps-blocked";
// The one argument with which the keeper agent opens the application, by which the application knows it.
inline constexpr std::string_view keptArgument = "--kept";
// The application the keeper agent watches and reopens.
inline constexpr std::string_view appBundleID = AppIdentity::bundleID;
// The launch-agent property list under which the application registers the keeper agent.
inline constexpr std::string_view agentPlistName = "com.example.mirelund.keeper.plist";
static_assert(markerPath.find(KeeperIdentity::bundleID) != std::string_view::npos);
static_assert(agentPlistName.starts_with(KeeperIdentity::bundleID) &&
              agentPlistName.substr(KeeperIdentity::bundleID.size()) == ".plist");

// Keys in the application's preferences domain. `updateRelaunchKey` holds a Boolean set just before an update
// relaunches the application; `poweringOffKey` holds the moment the application last heard that the machine is
// about to power off, as seconds since 1970-01-01 00:00:00 UTC (`Date::fromUnixSeconds` reads it).
inline constexpr std::string_view updateRelaunchKey = "updateRelaunch";
inline constexpr std::string_view poweringOffKey = "keeperPoweringOff";

// How long the keeper holds back after it first saw an update relaunch marked, and after a power-off mark.
inline constexpr double updateWait = 30;
inline constexpr double powerOffWait = 120;

// The reopen back-off: after n consecutive quick exits of the application the keeper waits 2^n seconds (at
// most `longest`) after the last exit before opening it again; a run of `cleanRun` or longer resets the count.
// The agent keeps one for its whole life, so a newly started agent begins from the initial back-off.
class Backoff {
public:
    static constexpr double cleanRun = 60;
    static constexpr double longest = 300;

    // Records that the keeper asked the system to open the application.
    void opened(Date now);
    // Records that a watched instance exited. An exit before the keeper ever opened the application leaves
    // no trace. A quick exit is measured from the last open.
    void ended(Date now);
    // Tells the back-off that the application was found running: a run of `cleanRun` since the last open is
    // clean.
    void running(Date now);

    // The current wait, measured from the last exit: 0, or 2^quickExits seconds up to `longest`.
    [[nodiscard]] double delay() const;
    [[nodiscard]] bool allowsOpening(Date now) const;

    // Consecutive exits that came less than `cleanRun` after the last open.
    [[nodiscard]] std::int64_t quickExits() const { return quickExits_; }
    // When the keeper last asked the system to open the application; never cleared once set.
    [[nodiscard]] std::optional<Date> lastOpen() const { return lastOpen_; }
    // When the keeper last saw the application exit after having opened it at least once.
    [[nodiscard]] std::optional<Date> lastExit() const { return lastExit_; }

    bool operator==(const Backoff&) const = default;

private:
    std::int64_t quickExits_ = 0;
    std::optional<Date> lastOpen_;
    std::optional<Date> lastExit_;
};

enum class Step {
    exit,  // end the keeper
    watch, // the application runs: watch its process
    wait,  // do nothing until the next check
    open,  // open the application now, with `keptArgument`
};

// What the keeper agent knows at one check.
struct Facts {
    // Whether a file exists at `markerPath`.
    bool markerExists = false;
    // Whether an instance of `appBundleID` runs that the agent has not already seen exit.
    bool mirelundRunning = false;
    // When the agent first saw `updateRelaunchKey` true while the application was not running; kept while
    // both stay so, absent otherwise.
    std::optional<Date> updatingSince;
    // The time stored under `poweringOffKey`; absent when no number is stored there.
    std::optional<Date> poweringOffSince;
    Date keeperStartedAt;
    Backoff backoff;
    Date now;
};

// The first that holds: no marker, exit; the application runs, watch; a power-off mark from this keeper's
// life younger than `powerOffWait`, an update mark younger than `updateWait`, or a back-off that does not
// allow opening, wait; otherwise open. A power-off mark dated after `now` holds nothing: the mark lives where
// the user can write, and a far-future value must not keep the keeper off for ever.
[[nodiscard]] Step step(const Facts& facts);

} // namespace mirelund::Keeper
