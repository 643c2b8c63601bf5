#pragma once

// The covers over a blocked app: one panel per screen, all showing the blocked-app screen, kept above other
// applications' windows, the main screen's panel holding the keyboard. Panels are made once per set of screens
// (`prepare`, or the first `show`) and reused by every `show` and `close`; a change of the screens rebuilds them
// and returns to showing or hidden as it found them; `tearDown` drops them.
//
// When a cover loses the keyboard, a decision 0.2 s later (a newer loss replaces a pending one) takes it back
// unless KeyHold says to yield; `holdKey` decides at once and never counts retakes. The screen's OK, Return,
// Escape and keypad Enter all reach the handler of the last `show` as `okTapped`, and nothing once it is torn
// down. Logs under "screen", at info level.
//
// Main queue only: every operation, every notice, the re-check. Any order of calls is fine.

#include "AppFeature/BlockedApps/BlockedAppScreen.h"
#include "AppFeature/BlockedApps/KeyHold.h"
#include "Platform/Log/Logger.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/SequenceChecker.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/WindowServer/WindowServer.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mirelund::app {

class CoverPanels : public std::enable_shared_from_this<CoverPanels> {
public:
    using OnAction = std::function<void(BlockedAppScreen::ViewAction)>;

    struct Settings {
        std::shared_ptr<platform::WindowServer> server;
        std::shared_ptr<platform::PanelMaker> panels;
        platform::SerialQueue& main;
        // Seconds of a clock that counts through sleep.
        std::function<double()> uptime;
        platform::Logger log;
    };
    static constexpr platform::Duration kRecheckDelay = std::chrono::milliseconds(200);

    explicit CoverPanels(Settings settings);

    void prepare();
    void show(const BlockedAppScreen::ViewState& viewState, OnAction onAction);
    void update(const BlockedAppScreen::ViewState& viewState);
    void close();
    void tearDown();
    void decide(bool fromEvent);

    // What every panel's page shows, observed by the cover scene.
    [[nodiscard]] const BlockedAppScreen::ViewState& viewState() const { return viewState_.get(); }
    // The page's OK and its confirming keys.
    void confirm() const;
    [[nodiscard]] bool isShowing() const { return isShowing_; }
    [[nodiscard]] std::size_t panelCount() const { return panels_.size(); }
    [[nodiscard]] const std::optional<KeyHold::Decision>& lastDecision() const { return lastDecision_; }

private:
    void makePanels();
    void screensChanged();
    [[nodiscard]] std::set<std::uint32_t> windowsAbove(platform::WindowNumber window);
    void watchResign();
    void stopWatchingResign();
    void keyChanged();
    void resigned();
    [[nodiscard]] platform::PanelWindow* keyPanel() const;

    Settings settings_;
    std::vector<std::unique_ptr<platform::PanelWindow>> panels_;
    platform::Observed<BlockedAppScreen::ViewState> viewState_;
    OnAction onAction_;
    bool isShowing_ = false;
    std::optional<platform::HostObservation> screensObserver_;
    std::optional<std::size_t> keyPanel_;
    KeyHold hold_;
    std::optional<KeyHold::Decision> lastDecision_;
    std::optional<double> heldOffSince_;
    std::optional<platform::HostObservation> resignObserver_;
    std::optional<platform::WindowNumber> lastKey_;
    platform::Cancellable recheck_;
    platform::SequenceChecker mainQueueOnly_;
};

// The page a panel shows: the cover's blocked-app screen, whose OK and Escape confirm. The browser's own keys
// that would close, quit or leave the page are the page's, and it drops them.
struct CoverPanelView {
    std::shared_ptr<CoverPanels> panels;

    bool operator==(const CoverPanelView& other) const { return panels == other.panels; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
