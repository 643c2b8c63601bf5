#pragma once

// After each status read of the popover, decides whether a new user who has just finished onboarding is led
// into the guided first block, or whether a returning user is shown pages on what is new since the version
// they last saw, and asks the one window-opening task for the window that shows it. It keeps "tourDue",
// "firstBlockDue" and "whatsNewSeen" (the version whose news was handed on, never lowered by a downgrade) and
// holds the pages the tour window shows with its current page.
//
// Requests go to the latest stream `requests()` handed out (a new one ends the one before); a request made
// while no one listens is dropped, though the preferences and the pages are still written. Main queue only;
// `presentation()` is observed.

#include "AppFeature/Tour/WhatsNew.h"
#include "DaemonClient/LoginItemClient.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Preferences/SharedValues.h"
#include "Platform/Runtime/AsyncStream.h"
#include "Platform/Runtime/SequenceChecker.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::app {

class TourModel {
public:
    struct Presentation {
        std::vector<WhatsNew::Announcement> announcements;
        int page = 0;
        bool operator==(const Presentation&) const = default;
    };
    enum class Window { appWindow, tourWindow };

    struct Settings {
        platform::SharedValues& shared;
        // The running version, "CFBundleShortVersionString"; empty when the bundle has none.
        std::string appVersion;
        LoginItemClient loginItem;
    };

    explicit TourModel(Settings settings);

    // `finished`: onboarding is ready. `firstBlockCanShow` is asked only when the first block is handed on.
    void setupRead(bool finished, const std::function<bool()>& firstBlockCanShow);
    [[nodiscard]] platform::AsyncStream<Window> requests();
    [[nodiscard]] const Presentation& presentation() const { return presentation_.get(); }
    // Pages by `step`, kept within the pages (page 0 when there are none).
    void turn(int step);

private:
    void settle(bool finished);
    void recordSeen();
    void send(Window window);
    [[nodiscard]] bool offersOpenAtLogin() const;

    std::string appVersion_;
    LoginItemClient loginItem_;
    platform::Shared<std::optional<bool>> tourDue_;
    platform::Shared<std::optional<bool>> firstBlockDue_;
    platform::Shared<std::optional<std::string>> whatsNewSeen_;
    std::optional<platform::StreamFeed<Window>> listener_;
    platform::Observed<Presentation> presentation_;
    platform::SequenceChecker mainQueueOnly_;
};

// The running version of the bundle that holds `executable` ("CFBundleShortVersionString" of its Info.json),
// empty when there is none.
[[nodiscard]] std::string bundleShortVersion(const std::filesystem::path& executable);

// The process's one model, made on the main queue at first use; it needs the preferences, so it is put in place
// by the program's wiring (`with`), and a registry without one reports the gap and gets a model over preferences
// of its own in memory.
struct TourKey {
    static constexpr bool isShared = true;
    using Value = std::shared_ptr<TourModel>;
    [[nodiscard]] static Value liveValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<TourKey> tour;

} // namespace mirelund::app
