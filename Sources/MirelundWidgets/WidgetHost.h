#pragma once

// The widget host: runs the start widget's provider for every placed widget, keeps each widget's timeline on
// its own wall-clock waits, shows the current entry's face with the view layer at the widget's size, and
// carries out presses with the widget intents.
//
// - A timeline is built when a widget is placed or restored, when the application rings the reload doorbell,
//   after an intent started from one of its chips has run, when the wall clock is set, and once its last entry's
//   date has passed. Between those the host sleeps until the next entry: a widget at rest wakes it once per
//   entry and for nothing else.
// - A press on the arm chip arms (or leaves a notice), on the confirming chip writes a wake record and hands the
//   start link to the application, on the open chip hands it the "now" link.
// - Placements are kept in the placement file; closing a widget's window removes it.
//
// Main queue only; the host's tasks are its own and end with it.

#include "MirelundWidgets/WidgetHostEnvironment.h"
#include "Platform/Runtime/SequenceChecker.h"
#include "Platform/Runtime/TaskGroup.h"
#include "WidgetFeature/StartWidgetFace.h"
#include "WidgetFeature/WidgetPressClient.h"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mirelund::widget {

class WidgetHost {
public:
    explicit WidgetHost(WidgetHostEnvironment environment);
    ~WidgetHost();
    WidgetHost(const WidgetHost&) = delete;
    WidgetHost& operator=(const WidgetHost&) = delete;

    // Restores the placements and starts their timelines, and listens for reloads.
    void start();
    // Places a new widget; none when `maxPlacements` are placed already.
    std::optional<Uuid> place(WidgetFamily family);
    void remove(Uuid id);
    // Every widget's timeline anew, as after the application's reload.
    void reload();
    // Notes where each window is, for the next login.
    void keepPositions();
    // The desktop's colour scheme, as a widget's page reports it: every widget is drawn in it from now on.
    void desktopScheme(platform::ui::ColorScheme scheme);

    [[nodiscard]] std::vector<Placement> placements() const;
    [[nodiscard]] platform::ui::ViewHost* scene(Uuid id) const;
    [[nodiscard]] std::optional<StartWidgetFace> face(Uuid id) const;
    // How often a timeline wait has ended, for the tests and the benchmark of an idle host.
    [[nodiscard]] std::size_t wakeUps() const { return wakeUps_; }

    // The press client the host's intents use: the app group's store, and a confirmed press as a wake record and
    // the start link.
    [[nodiscard]] WidgetPressClient pressClient() const;

private:
    struct Widget;

    void show(Widget& widget);
    [[nodiscard]] platform::ui::EnvironmentValues environmentOf(const Placement& placement) const;
    void follow(Widget& widget);
    // A person closing the window takes the widget off the desktop. At logout the windows may end before the
    // host is told to, so a close counts only once the host has outlived it by a moment.
    void windowClosed(Uuid id);
    void setFace(Widget& widget, StartWidgetFace face);
    void press(Uuid id, const WidgetPressAction& action);
    void save();
    [[nodiscard]] boost::asio::awaitable<void> following(Uuid id);
    [[nodiscard]] boost::asio::awaitable<void> starting(Uuid id, Uuid armID);
    [[nodiscard]] Widget* find(Uuid id) const;

    WidgetHostEnvironment environment_;
    platform::Logger log_;
    PlacementFile placementFile_{environment_.placementsFile};
    std::map<Uuid, std::unique_ptr<Widget>> widgets_;
    std::vector<Uuid> order_;
    std::shared_ptr<void> reloads_;
    platform::TaskGroup presses_;
    std::size_t wakeUps_ = 0;
    // Held by what outlives a call (a window's close), which does nothing once the host is gone.
    std::vector<platform::Cancellable> closings_;
    std::shared_ptr<WidgetHost*> self_ = std::make_shared<WidgetHost*>(this);
    platform::SequenceChecker mainQueueOnly_;
};

} // namespace mirelund::widget
