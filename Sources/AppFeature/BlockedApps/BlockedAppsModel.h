#pragma once

// The owner of blocked-app enforcement for as long as `run` runs. It registers the keeper agent, follows the
// session through the block readings, watches the workspace only while the known session carries app rules
// (each watching period from a fresh reducer state, a fresh workspace list and empty caches), hands the reducer
// a new block only when the rules or the blocking phase change, and carries out the reducer's effects: covers
// through the screen-window client, hides and activations through the front-app client, dismissals through the
// exit client. Readings, workspace events and the cover's OK are handled one at a time, in arrival order, every
// effect awaited before the next input; nothing is lost meanwhile. It writes no log.
//
// Main queue only. `run` returns when the readings end or its task is cancelled, with the covers torn down.

#include "AppFeature/BlockedApps/BlockReading.h"
#include "AppFeature/BlockedApps/BlockedAppExitClient.h"
#include "AppFeature/BlockedApps/BlockedApps.h"
#include "AppFeature/BlockedApps/BlockedAppsClient.h"
#include "AppFeature/BlockedApps/FrontAppClient.h"
#include "AppFeature/BlockedApps/KeeperAgentClient.h"
#include "AppFeature/BlockedApps/ScreenWindowClient.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "Platform/Runtime/AsyncStream.h"
#include "Platform/Runtime/SequenceChecker.h"
#include "Platform/Runtime/TaskGroup.h"

#include <boost/asio/awaitable.hpp>

#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace mirelund::app {

class BlockedAppsModel : public std::enable_shared_from_this<BlockedAppsModel> {
public:
    struct Dependencies {
        BlockedAppsClient source;
        FrontAppClient frontApp;
        ScreenWindowClient screenWindow;
        BlockedAppExitClient exit;
        KeeperAgentClient keeperAgent;
        std::function<Date()> date;
        std::string locale;
        Calendar calendar;
        const platform::TaskQueue& main;
        platform::Logger log; // for its children's failures only
    };

    struct Ok {
        bool operator==(const Ok&) const = default;
    };
    using Input = std::variant<BlockReading, BlockedApps::Event, Ok>;

    explicit BlockedAppsModel(Dependencies dependencies);
    // Its dependencies from the registry, on the main queue.
    [[nodiscard]] static std::shared_ptr<BlockedAppsModel> fromRegistry(const platform::DependencyValues& values);

    [[nodiscard]] boost::asio::awaitable<void> run();

    [[nodiscard]] const BlockedApps::State& state() const { return state_; }
    [[nodiscard]] bool isRunning() const { return input_.has_value(); }

private:
    using Block = std::pair<std::vector<AppRule>, bool>;

    [[nodiscard]] boost::asio::awaitable<void> handle(const Input& input);
    [[nodiscard]] boost::asio::awaitable<void> apply(const BlockedApps::Event& event);
    [[nodiscard]] boost::asio::awaitable<void> perform(const BlockedApps::Effect& effect);
    [[nodiscard]] boost::asio::awaitable<void> blockChanged(const BlockReading& reading);
    void startWatching();
    void stopWatching();
    void refreshWords();
    [[nodiscard]] BlockedAppScreen::ViewState words(const RunningApp& app);

    Dependencies dependencies_;
    BlockedApps::State state_;
    BlockReading reading_;
    std::optional<Block> block_;
    std::optional<BlockedAppScreen::ViewState> shown_;
    // Each running app's icon, or that it has none, until it quits.
    std::map<BlockedApps::Pid, std::optional<IconImage>> icons_;
    std::optional<platform::StreamFeed<Input>> input_;
    std::unique_ptr<platform::TaskGroup> watching_;
    platform::SequenceChecker mainQueueOnly_;
};

} // namespace mirelund::app
