#pragma once

// Blocked-app enforcement's live objects: the X11 window server (with the browsers of the application's own
// windows counted as its own), the covers as kiosk browser windows on a page of their own, the identity of
// running apps from the installed apps' index (read when it is first needed), the keeper's user units and the
// power-off mark. Without an X display (a Wayland session without XWayland, or none at all) apps are not
// covered: that is said once in the log, and blocked apps are then held back by the filter's cut alone.
//
// Built and used on the main queue; everything given must outlive it.

#include "AppFeature/BlockedApps/CoverPanels.h"
#include "Platform/AppHost/BrowserWindows.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Preferences/PreferencesDomain.h"
#include "Platform/Preferences/SharedValues.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirelund::platform {
class X11WindowServer;
class PowerOffNotice;
class ObservationScheduler;
} // namespace mirelund::platform

namespace mirelund::app {

class BlockedAppsWiring {
public:
    struct Settings {
        platform::SerialQueue& main;
        std::shared_ptr<platform::BrowserWindows> windows;
        platform::SharedValues& shared;
        platform::PreferencesDomain& preferences;
        platform::SystemRoot root;
        std::shared_ptr<platform::LogSink> logSink;
    };
    // The name of the covers' page.
    static constexpr std::string_view coverPageID = "cover";

    explicit BlockedAppsWiring(Settings settings);
    ~BlockedAppsWiring();
    BlockedAppsWiring(const BlockedAppsWiring&) = delete;
    BlockedAppsWiring& operator=(const BlockedAppsWiring&) = delete;

    // `values` with the clients of blocked-app enforcement and the maker of its model in place.
    [[nodiscard]] platform::DependencyValues install(platform::DependencyValues values);
    // What the covers' page shows.
    [[nodiscard]] platform::ui::Node coverPage() const;
    // The application's one connection to the display, which its own panels go through too; nothing without a
    // display.
    [[nodiscard]] std::shared_ptr<platform::X11WindowServer> windowServer() const { return server_; }
    // Where the covers' page is served, once it is.
    void coverPageAt(std::function<std::optional<std::string>()> page) { page_ = std::move(page); }

private:
    struct Identities;

    Settings settings_;
    platform::Logger log_;
    std::shared_ptr<platform::X11WindowServer> server_;
    std::shared_ptr<CoverPanels> covers_;
    std::function<std::optional<std::string>()> page_;
    std::shared_ptr<Identities> identities_;
    std::unique_ptr<platform::PowerOffNotice> powerOff_;
    std::unique_ptr<platform::ObservationScheduler> observation_;
};

} // namespace mirelund::app
