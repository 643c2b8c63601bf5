// The widgets' framing on a desktop of the test's own (Xvfb with openbox). The windows are the test's own X
// windows standing in for the browser's: of our class, and marked with this process's pid. The framing's queue
// runs on the virtual clock, which never moves: whatever it does, it does on the display's events.

#include "Fixtures/VirtualDesktop.h"
#include "MirelundWidgets/WidgetFraming.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mirelund::widget {
namespace {

using platform::testing::ManualClock;
using namespace std::chrono_literals;

constexpr auto kBound = 20s;
const std::vector<long> kUndecorated{2, 0, 0, 0, 0};

class WidgetFramingOnADesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop.skipReason().empty()) GTEST_SKIP() << desktop.skipReason();
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        framing = std::make_unique<WidgetFraming>(*queue, platform::Logger(sink, "test", "framing"),
                                                  [this](pid_t process) { return process == widgetProcess; });
    }
    void TearDown() override {
        framing.reset();
        if (display) XCloseDisplay(display);
    }

    // A mapped top-level window of `windowClass`, which says `pid` made it.
    Window openWindow(const char* windowClass, pid_t pid) {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40, 160, 160, 0, 0, 0);
        std::string name = "widget", klass = windowClass;
        XClassHint hint{name.data(), klass.data()};
        XSetClassHint(display, window, &hint);
        const long pidValue = pid;
        XChangeProperty(display, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pidValue), 1);
        XSelectInput(display, window, PropertyChangeMask);
        XMapWindow(display, window);
        XSync(display, False);
        return window;
    }

    Atom atom(const char* name) { return XInternAtom(display, name, False); }

    std::vector<long> longs(Window window, const char* property, Atom type) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, atom(property), 0, 64, False, type, &actual, &format, &count,
                               &remaining, &data) != Success ||
            !data)
            return {};
        const auto* items = reinterpret_cast<const long*>(data);
        std::vector<long> values(items, items + count);
        XFree(data);
        return values;
    }

    bool hasState(Window window, const char* state) {
        const auto held = longs(window, "_NET_WM_STATE", XA_ATOM);
        return std::ranges::find(held, static_cast<long>(atom(state))) != held.end();
    }

    bool framed(Window window) {
        return longs(window, "_MOTIF_WM_HINTS", atom("_MOTIF_WM_HINTS")) == kUndecorated &&
               hasState(window, "_NET_WM_STATE_ABOVE") && hasState(window, "_NET_WM_STATE_SKIP_TASKBAR") &&
               hasState(window, "_NET_WM_STATE_SKIP_PAGER");
    }

    // Runs the framing's queue as the display's events come, until `done` holds or the bound passes; each wait
    // ends at the next event of the test's own windows.
    bool until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (std::chrono::steady_clock::now() < deadline) {
            clock.runReady();
            XSync(display, False);
            if (done()) return true;
            pollfd events{ConnectionNumber(display), POLLIN, 0};
            (void)::poll(&events, 1, 50);
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
            }
        }
        return false;
    }

    void askToDrop(Window window, const char* state) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom("_NET_WM_STATE");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 0; // remove
        event.xclient.data.l[1] = static_cast<long>(atom(state));
        event.xclient.data.l[3] = 1;
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XSync(display, False);
    }

    mirelund::testing::VirtualDesktop desktop;
    Display* display = nullptr;
    ManualClock clock;
    std::unique_ptr<platform::SerialQueue> queue = clock.makeQueue("main");
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    const pid_t widgetProcess = ::getpid();
    std::unique_ptr<WidgetFraming> framing;
};

TEST_F(WidgetFramingOnADesktop, FramesOnlyTheWidgetsWindowsAsTheyAreListed) {
    framing->follow();
    const Window widget = openWindow("Mirelund", widgetProcess);
    const Window otherProcess = openWindow("Mirelund", widgetProcess + 1);
    const Window otherClass = openWindow("Other", widgetProcess);
    ASSERT_TRUE(until([&] { return framed(widget); }));

    // Once the window manager lists them, the framing has heard of them.
    ASSERT_TRUE(until([&] {
        const auto listed = longs(DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW);
        return std::ranges::find(listed, static_cast<long>(otherProcess)) != listed.end() &&
               std::ranges::find(listed, static_cast<long>(otherClass)) != listed.end();
    }));
    clock.runReady();
    XSync(display, False);
    for (const Window left : {otherProcess, otherClass}) {
        EXPECT_EQ(longs(left, "_MOTIF_WM_HINTS", atom("_MOTIF_WM_HINTS")), std::vector<long>{});
        EXPECT_FALSE(hasState(left, "_NET_WM_STATE_ABOVE"));
    }
    EXPECT_EQ(clock.pendingTimers(), std::vector<platform::testing::PendingTimer>{}) << "nothing looks by a timer";
}

// The browser sets its own hints and states after the window is first shown, and maps its windows again: each
// time, the window is made a widget again.
TEST_F(WidgetFramingOnADesktop, FramesTheWindowAgainWhenTheBrowserUndoesIt) {
    const Window widget = openWindow("Mirelund", widgetProcess);
    framing->follow();
    ASSERT_TRUE(until([&] { return framed(widget); })) << "a window listed before the framing began";

    const std::vector<long> decorated{2, 0, 1, 0, 0};
    XChangeProperty(display, widget, atom("_MOTIF_WM_HINTS"), atom("_MOTIF_WM_HINTS"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(decorated.data()), 5);
    XSync(display, False);
    EXPECT_TRUE(until([&] { return framed(widget); })) << "the browser's hints";

    askToDrop(widget, "_NET_WM_STATE_ABOVE");
    ASSERT_TRUE(until([&] { return !hasState(widget, "_NET_WM_STATE_ABOVE") || framed(widget); }));
    EXPECT_TRUE(until([&] { return framed(widget); })) << "a state taken away";

    // Withdrawn, and shown again without the hints and states it had, as the browser may show a window anew.
    XUnmapWindow(display, widget);
    XSync(display, False);
    ASSERT_TRUE(until([&] {
        const auto listed = longs(DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW);
        return std::ranges::find(listed, static_cast<long>(widget)) == listed.end();
    }));
    XDeleteProperty(display, widget, atom("_MOTIF_WM_HINTS"));
    XDeleteProperty(display, widget, atom("_NET_WM_STATE"));
    XMapWindow(display, widget);
    XSync(display, False);
    EXPECT_TRUE(until([&] { return framed(widget); })) << "mapped again";
}

} // namespace
} // namespace mirelund::widget
