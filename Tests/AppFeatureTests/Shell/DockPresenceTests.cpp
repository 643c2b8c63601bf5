/*
 * Plays sequences of window openings and closings into a DockPresence and checks when it shows or
 * hides the Dock icon. A recording client takes the visibility calls, and each case compares the
 * whole list of them, so a repeated call fails as surely as a missing one. Whether an app window
 * is still open is asked once, after the last step.
 */
#include "AppFeature/Shell/DockPresence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirelund::app {
namespace {

using DockWindow = DockPresence::Window;

TEST(DockPresence, ShowsTheDockIconFromTheFirstOpenWindowUntilTheLastOneCloses) {
    struct Step {
        bool opens;
        DockWindow window;
    };
    // dockCalls lists changes, not one entry per step: app and tour opening together give a single
    // true, and false comes only when the second of them closes. Repeated opens of one window
    // count, so two opens and one close of app leave one open and hasAppWindow true.
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<bool> dockCalls;
        bool hasAppWindow;
    } cases[] = {
        {"closing what never opened", {{false, DockWindow::tour}}, {}, false},
        {"the tour outlives the app window",
         {{true, DockWindow::app}, {true, DockWindow::tour}, {false, DockWindow::app}},
         {true},
         false},
        {"both closed",
         {{true, DockWindow::app}, {true, DockWindow::tour}, {false, DockWindow::app}, {false, DockWindow::tour}},
         {true, false},
         false},
        {"an app window opened twice closes twice",
         {{true, DockWindow::app}, {true, DockWindow::app}, {false, DockWindow::app}},
         {true},
         true},
        {"open again after all closed",
         {{true, DockWindow::app}, {false, DockWindow::app}, {true, DockWindow::tour}},
         {true, false, true},
         false},
        {"a stray close after all closed",
         {{true, DockWindow::app}, {false, DockWindow::app}, {false, DockWindow::app}},
         {true, false},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> dockCalls;
        auto client = ApplicationClient::preview();
        // The callback writes to this case's own dockCalls, declared before presence and so
        // destroyed after it.
        client.setDockVisible = [&](bool visible) { dockCalls.push_back(visible); };
        DockPresence presence(std::move(client));
        for (const auto& step : c.steps) {
            if (step.opens) {
                presence.opened(step.window);
            } else {
                presence.closed(step.window);
            }
        }
        EXPECT_EQ(dockCalls, c.dockCalls);
        EXPECT_EQ(presence.hasAppWindow(), c.hasAppWindow);
    }
}

} // namespace
} // namespace mirelund::app
