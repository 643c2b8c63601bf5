/*
 * Keeps one panel for each screen and guards the keyboard for the first of them. `show` orders the
 * panels front, makes the first key, notes which windows already lie above it and starts listening
 * for key-window changes. When a panel loses the key, `keyChanged` and `resigned` lead to a
 * delayed `decide`, which gathers the situation, lets KeyHold judge it and acts on the answer. The
 * pages read the shared view state and send their confirmation back through `confirm`.
 */
#include "AppFeature/BlockedApps/CoverPanels.h"

#include "DesignSystem/UnseenKey.h"

#include <fmt/format.h>

#include <algorithm>

namespace mirelund::app {

using Decision = KeyHold::Decision;

CoverPanels::CoverPanels(Settings settings) : settings_(std::move(settings)) {}

// Appends without clearing, so callers make sure the list is empty first. Otherwise a screen would
// get two panels.
void CoverPanels::makePanels() {
    const auto screens = settings_.server->screens();
    for (std::size_t index = 0; index < screens.size(); ++index)
        panels_.push_back(settings_.panels->makePanel(screens[index], index));
}

void CoverPanels::prepare() {
    mainQueueOnly_.check();
    // Closing comes first even when the panels exist, so this always leaves them hidden; `show`
    // therefore sets `isShowing_` only after calling it.
    close();
    if (!panels_.empty()) return;
    makePanels();
    // The observer outlives a rebuild of the panels, so it is made only when there is none. It
    // holds a weak pointer because this object owns it, and a strong one would keep both alive.
    if (!screensObserver_) {
        screensObserver_ = settings_.server->observeScreens([weak = weak_from_this()] {
            if (auto panels = weak.lock()) panels->screensChanged();
        });
    }
}

void CoverPanels::show(const BlockedAppScreen::ViewState& viewState, OnAction onAction) {
    mainQueueOnly_.check();
    prepare();
    onAction_ = std::move(onAction);
    update(viewState);
    isShowing_ = true;
    for (const auto& panel : panels_) panel->orderFront();
    // With no screens there is nothing to make key, but `isShowing_` is already true, so the cover
    // appears when `screensChanged` finds a screen again.
    if (panels_.empty()) return;
    // The main screen is listed first.
    keyPanel_ = 0;
    panels_.front()->makeKey();
    const auto window = panels_.front()->windowNumber();
    // Each `show` starts a fresh hold from the windows above the panel at this moment, so a
    // renewed cover forgets earlier retakes and decisions. A panel without a window number starts
    // with an empty set.
    hold_ = KeyHold{window ? windowsAbove(*window) : std::set<std::uint32_t>{}, {}};
    lastDecision_.reset();
    heldOffSince_.reset();
    // Watching starts after `makeKey`, so that the key window it records first is the one from
    // after the panel asked for the keyboard.
    watchResign();
}

void CoverPanels::update(const BlockedAppScreen::ViewState& viewState) {
    mainQueueOnly_.check();
    viewState_.set(viewState);
}

void CoverPanels::close() {
    mainQueueOnly_.check();
    isShowing_ = false;
    // Stops before the panels are ordered out; otherwise their own loss of the key would schedule
    // a retake for a cover that is going away.
    stopWatchingResign();
    for (const auto& panel : panels_) panel->orderOut();
}

void CoverPanels::tearDown() {
    mainQueueOnly_.check();
    close();
    for (const auto& panel : panels_) panel->close();
    panels_.clear();
    keyPanel_.reset();
    onAction_ = nullptr;
    // Without the observer a later change of screens rebuilds nothing; the next `prepare` makes
    // the panels and the observer again.
    screensObserver_.reset();
}

void CoverPanels::confirm() const {
    mainQueueOnly_.check();
    if (onAction_) onAction_(BlockedAppScreen::ViewAction::okTapped);
}

void CoverPanels::screensChanged() {
    stopWatchingResign();
    // Remembered before the rebuild, because `show` passes through `close`, which clears the flag.
    // The old panels go out unwatched, so their loss of the key is not taken for a resignation.
    const bool wasShowing = isShowing_;
    for (const auto& panel : panels_) {
        panel->orderOut();
        panel->close();
    }
    panels_.clear();
    keyPanel_.reset();
    makePanels();
    if (wasShowing && onAction_) show(viewState_.get(), onAction_);
    else isShowing_ = false;
}

// Returns the windows above the given one, less the covers' own panels. If the server lists 40, 41
// and 52 and 41 is a panel, the result is 40 and 52.
std::set<std::uint32_t> CoverPanels::windowsAbove(platform::WindowNumber window) {
    std::set<std::uint32_t> above;
    for (const auto number : settings_.server->windowsAbove(window)) above.insert(number);
    for (const auto& panel : panels_) {
        if (const auto own = panel->windowNumber()) above.erase(*own);
    }
    return above;
}

void CoverPanels::watchResign() {
    stopWatchingResign();
    lastKey_ = settings_.server->keyWindow();
    resignObserver_ = settings_.server->observeKeyWindow([weak = weak_from_this()] {
        if (auto panels = weak.lock()) panels->keyChanged();
    });
}

void CoverPanels::stopWatchingResign() {
    // Also drops a re-check that is still waiting, so none fires after the cover has closed.
    recheck_.cancel();
    resignObserver_.reset();
}

void CoverPanels::keyChanged() {
    // The notice does not say who lost the key, so the window recorded last time is compared with
    // the present one. Only a change away from one of the panels goes on to `resigned`; a first
    // key window or a repeated notice does not.
    const auto previous = std::exchange(lastKey_, settings_.server->keyWindow());
    if (!previous || previous == lastKey_) return;
    const bool wasPanel =
        std::ranges::any_of(panels_, [&](const auto& panel) { return panel->windowNumber() == previous; });
    if (wasPanel) resigned();
}

void CoverPanels::resigned() {
    recheck_.cancel();
    recheck_ = settings_.main.postAfter(kRecheckDelay, [weak = weak_from_this()] {
        if (auto panels = weak.lock()) panels->decide(true);
    });
}

platform::PanelWindow* CoverPanels::keyPanel() const {
    // The index is checked against the list because the panels can be replaced or gone by the time
    // a delayed decision runs.
    if (!keyPanel_ || *keyPanel_ >= panels_.size()) return nullptr;
    return panels_[*keyPanel_].get();
}

void CoverPanels::decide(bool fromEvent) {
    mainQueueOnly_.check();
    auto* panel = keyPanel();
    if (!isShowing_ || !panel) return;
    const auto onConsole = settings_.server->isOnConsole();
    const auto window = panel->windowNumber();
    KeyHold::Situation situation;
    situation.above = window ? windowsAbove(*window) : std::set<std::uint32_t>{};
    situation.now = settings_.uptime();
    // The key on any of the panels counts as held, not just on the first one.
    situation.ownKey = std::ranges::any_of(panels_, [](const auto& each) { return each->isKey(); });
    const auto key = settings_.server->keyWindow();
    situation.appKey = key && settings_.server->ownerOf(*key) == settings_.server->ownPID();
    // Only a definite false counts as being away from the console.
    situation.away = onConsole == false;
    situation.fromEvent = fromEvent;
    const auto decision = hold_.decide(situation);
    if (decision == Decision::leave(KeyHold::Reason::windowAbove)) {
        // A repeated verdict returns early, so the log gets one line per hold-off and
        // `heldOffSince_` keeps the time it began.
        if (lastDecision_ == decision) return;
        heldOffSince_ = situation.now;
        settings_.log.info(fmt::format("a window above, not taking the keyboard: {} above, {} known",
                                       situation.above.size(), hold_.baseline.size()));
        lastDecision_ = decision;
        return;
    }
    if (heldOffSince_) {
        // The cast drops the fraction: held off at 100.0 and released at 112.9, the log says 12 s.
        settings_.log.info(
            fmt::format("the window above went after {} s", static_cast<long>(situation.now - *heldOffSince_)));
        heldOffSince_.reset();
    }
    if (decision == Decision::retake()) {
        panel->makeKey();
        settings_.log.info("took the keyboard back");
    } else if (decision == Decision::leave(KeyHold::Reason::tooOften) && lastDecision_ != decision) {
        settings_.log.info("taken back too often, leaving it to the tick");
    }
    // Recorded for every other outcome too, so a window above that returns later counts as a new
    // hold-off and is logged again.
    lastDecision_ = decision;
}

namespace {

using platform::ui::KeyModifier;
constexpr unsigned kCommand = static_cast<unsigned>(KeyModifier::command);
constexpr unsigned kShift = static_cast<unsigned>(KeyModifier::shift);
constexpr unsigned kOption = static_cast<unsigned>(KeyModifier::option);

// The browser's own keys that would close the cover's window, quit the browser, open another window over the
// cover or take the page elsewhere: the page takes them and drops them.
constexpr std::pair<unsigned, std::string_view> kSwallowedKeys[] = {
    {kCommand, "w"},          {kCommand | kShift, "w"}, {kCommand, "f4"},
    {kOption, "f4"},                                    // close
    {kCommand, "q"},          {kCommand | kShift, "q"}, // quit
    {kCommand, "n"},          {kCommand | kShift, "n"}, {kCommand, "t"},
    {kCommand | kShift, "t"}, // new windows
    {kCommand, "o"},          {kCommand, "p"},          {kCommand, "s"},
    {kCommand, "h"},          {kCommand, "j"}, // dialogs, pages
    {kCommand, "u"},          {kCommand, "l"},          {kCommand | kShift, "i"},
    {kCommand | kShift, "j"}, {kCommand | kShift, "c"}, {kOption, "arrowleft"},
    {kOption, "arrowright"},  {kOption, "home"}, // elsewhere
};

} // namespace

platform::ui::Node CoverPanelView::body(platform::ui::ViewContext& context) const {
    using namespace platform::ui;
    // The page's actions hold the panels weakly, so a page left over after they are gone confirms
    // nothing. The OK button and Escape share this one action.
    auto confirm = [weak = std::weak_ptr(panels)] {
        if (auto live = weak.lock()) live->confirm();
    };
    BlockedAppScreen screen{panels->viewState(), [confirm](BlockedAppScreen::ViewAction) { confirm(); }};
    std::vector<Node> layers{screen.body(context), design::unseenKey("", KeyboardShortcut::cancelAction(), confirm)};
    // Each listed key becomes an unseen shortcut with an empty action: the page claims the key and
    // nothing follows.
    for (const auto& [modifiers, key] : kSwallowedKeys)
        layers.push_back(design::unseenKey("", {KeyboardShortcut::Key::character, std::string(key), modifiers}, [] {}));
    return zstack(Alignment::center(), std::move(layers));
}

} // namespace mirelund::app
