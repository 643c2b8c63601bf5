#pragma once

// The keeper agent: while the apps-blocked marker exists it keeps the application running, reopening it with
// the kept argument whenever no instance runs, within the holds of the core's keeper policy (an update
// relaunch, a power-off, quick exits); at its first check without the marker it ends the process with status
// 0, leaving the application as it is. It checks at once when started and then every second, and follows the
// running instance through its exit, so a quit is counted when it happens rather than at the next check.
//
// The application runs while it answers on its control socket, and also while the process the keeper follows
// lives: one just opened answers only once it has started, and must not be opened again meanwhile.
//
// The keeper's own waits (the update hold, the back-off, an open still in flight) are measured on the
// continuous clock from the keeper's start, so setting the wall clock back or forward neither holds the keeper
// off nor lets it open early. Only the power-off mark, which the application writes as a wall-clock time, is
// read against the wall clock: the hold lasts while the wall clock is less than its wait after the mark, and
// only for a mark not older than this keeper's life.
//
// An open counts as in flight until the launcher answers, and blocks another for at most 30 s. A failed open
// counts as a quick exit; so does an opened application that has ended before its exit could be watched,
// since otherwise an application that fails at once would be opened again every second.
//
// Everything runs on the environment's main queue; the keeper writes no file and no preference. A watch that
// cannot be armed for an instance found running is left for the next check to retry.

#include "MirelundCore/Keeper.h"
#include "MirelundKeeper/KeeperEnvironment.h"

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace mirelund::keeper {

class KeeperAgent {
public:
    // How long an open may stay unanswered before another may start.
    static constexpr double openGuard = 30;

    explicit KeeperAgent(KeeperEnvironment environment);
    KeeperAgent(const KeeperAgent&) = delete;
    KeeperAgent& operator=(const KeeperAgent&) = delete;
    ~KeeperAgent();

    // On the main queue: logs the start, checks once and arms the one-second timer.
    void start();

private:
    struct Watched {
        pid_t pid = 0;
        platform::Cancellable source;
    };

    // The keeper's own time: its start by the wall clock, moved on by the continuous clock alone.
    [[nodiscard]] Date now() const;
    void tick();
    [[nodiscard]] std::optional<pid_t> runningMirelund() const;
    [[nodiscard]] std::expected<void, platform::WatchError> watch(pid_t pid);
    void exited(pid_t pid);
    void open();
    void opened(std::expected<pid_t, platform::LaunchError> outcome);
    void end();

    KeeperEnvironment environment_;
    platform::Logger log_;
    Date startedAt_;
    double startedContinuous_ = 0;
    std::optional<Date> updatingSince_;
    Keeper::Backoff backoff_;
    std::optional<Watched> watched_;
    std::set<pid_t> exited_;
    std::optional<Date> openingSince_;
    platform::Cancellable timer_;
    bool ended_ = false;
    // Dropped with the keeper, so that work still queued for it does nothing.
    std::shared_ptr<KeeperAgent*> self_;
};

// Where the application's executable lies for a keeper at `keeperExecutable`: the keeper ships in the
// application's bundle, beside the application, in "Contents/MacOS".
[[nodiscard]] std::filesystem::path applicationExecutable(const std::filesystem::path& keeperExecutable);

// The application's executable inside its bundle, by name.
inline constexpr std::string_view applicationExecutableName = "Mirelund";

} // namespace mirelund::keeper
