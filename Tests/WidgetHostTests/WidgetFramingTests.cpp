// The widgets' framing on a desktop of the test's own (Xvfb with openbox). The windows are the test's own X
// windows standing in for the browser's: of our class, made by this process, which stands for the widget's. The framing's queue
// runs on the virtual clock, which never moves: whatever it does, it does on the display's events.

#include "Fixtures/VirtualDesktop.h"
#include "MirelundWidgets/WidgetFraming.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/X11/XcbDisplay.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mirelund::widget {
namespace {

using platform::testing::ManualClock;
using namespace std::chrono_literals;

constexpr auto kBound = 20s;
const std::vector<std::uint32_t> kUndecorated{2, 0, 0, 0, 0};

// A mapped top-level window of `windowClass` on `connection`, which says `pid` made it.
xcb_window_t makeWindow(xcb_connection_t* connection, const std::string& windowClass, pid_t pid) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 40, 40, 160, 160, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const std::string wmClass = "widget" + std::string(1, '\0') + windowClass + '\0';
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
    const auto pidValue = static_cast<std::uint32_t>(pid);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, platform::internAtom(connection, "_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pidValue);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
    xcb_map_window(connection, window);
    return window;
}

class WidgetFramingOnADesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop.skipReason().empty()) GTEST_SKIP() << desktop.skipReason();
        auto opened = platform::XcbDisplay::open();
        ASSERT_TRUE(opened) << opened.error();
        display = std::move(*opened);
        framing = std::make_unique<WidgetFraming>(*queue, platform::Logger(sink, "test", "framing"),
                                                  [this](pid_t process) { return process == widgetProcess; });
    }
    void TearDown() override {
        framing.reset();
        if (claimant > 0) {
            ::kill(claimant, SIGKILL);
            ::waitpid(claimant, nullptr, 0);
        }
    }

    xcb_connection_t* connection() const { return display->connection(); }

    xcb_window_t openWindow(const char* windowClass, pid_t pid) {
        const auto window = makeWindow(connection(), windowClass, pid);
        sync();
        return window;
    }

    // A window of our class that says the widget's process made it, though another process did: a child of the
    // test's own, which shows it until it is ended.
    void openClaimingWindow() {
        const pid_t claimed = widgetProcess;
        claimant = ::fork();
        if (claimant != 0) return;
        xcb_connection_t* own = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(own)) ::_exit(1);
        makeWindow(own, "Mirelund", claimed);
        xcb_flush(own);
        while (xcb_generic_event_t* event = xcb_wait_for_event(own)) std::free(event);
        ::_exit(0);
    }

    void sync() {
        (void)platform::own(xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr));
    }

    xcb_atom_t atom(const char* name) { return platform::internAtom(connection(), name); }

    std::vector<std::uint32_t> words(xcb_window_t window, const char* property) {
        const auto read = platform::readProperty(connection(), window, atom(property));
        return {read.words().begin(), read.words().end()};
    }

    std::vector<std::uint32_t> listed() { return words(display->root(), "_NET_CLIENT_LIST"); }
    bool isListed(xcb_window_t window) {
        const auto all = listed();
        return std::ranges::find(all, window) != all.end();
    }

    bool hasState(xcb_window_t window, const char* state) {
        const auto held = words(window, "_NET_WM_STATE");
        return std::ranges::find(held, atom(state)) != held.end();
    }

    bool framed(xcb_window_t window) {
        return words(window, "_MOTIF_WM_HINTS") == kUndecorated && hasState(window, "_NET_WM_STATE_ABOVE") &&
               hasState(window, "_NET_WM_STATE_SKIP_TASKBAR") && hasState(window, "_NET_WM_STATE_SKIP_PAGER");
    }

    bool untouched(xcb_window_t window) {
        return words(window, "_MOTIF_WM_HINTS").empty() && !hasState(window, "_NET_WM_STATE_ABOVE");
    }

    // Runs the framing's queue as the display's events come, until `done` holds or the bound passes; each wait
    // ends at the next event of the test's own windows.
    bool until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (std::chrono::steady_clock::now() < deadline) {
            clock.runReady();
            sync();
            if (done()) return true;
            pollfd events{xcb_get_file_descriptor(connection()), POLLIN, 0};
            (void)::poll(&events, 1, 50);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection())) std::free(event);
        }
        return false;
    }

    void askToDrop(xcb_window_t window, const char* state) {
        auto& ewmh = display->ewmh();
        xcb_ewmh_request_change_wm_state(&ewmh, display->screenNumber(), window, XCB_EWMH_WM_STATE_REMOVE, atom(state),
                                         XCB_NONE, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
        sync();
    }

    mirelund::testing::VirtualDesktop desktop;
    std::unique_ptr<platform::XcbDisplay> display;
    ManualClock clock;
    std::unique_ptr<platform::SerialQueue> queue = clock.makeQueue("main");
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    const pid_t widgetProcess = ::getpid();
    pid_t claimant = 0;
    std::unique_ptr<WidgetFraming> framing;
};

TEST_F(WidgetFramingOnADesktop, FramesOnlyTheWidgetsWindowsAsTheyAreListed) {
    framing->follow();
    const auto widget = openWindow("Mirelund", widgetProcess);
    const auto otherClass = openWindow("Other", widgetProcess);
    openClaimingWindow();
    ASSERT_TRUE(until([&] { return framed(widget); }));

    // Once the window manager lists them all, the framing has heard of them.
    xcb_window_t claiming = XCB_NONE;
    ASSERT_TRUE(until([&] {
        for (const auto window : listed()) {
            if (window != widget && window != otherClass && platform::windowClass(connection(), window) == "Mirelund")
                claiming = window;
        }
        return claiming != XCB_NONE && isListed(otherClass);
    }));
    clock.runReady();
    sync();
    EXPECT_TRUE(untouched(otherClass)) << "a window of another class";
    EXPECT_TRUE(untouched(claiming)) << "a window that only says the widget's process made it";
    EXPECT_EQ(clock.pendingTimers(), std::vector<platform::testing::PendingTimer>{}) << "nothing looks by a timer";
}

// The browser sets its own hints and states after the window is first shown, and maps its windows again: each
// time, the window is made a widget again.
TEST_F(WidgetFramingOnADesktop, FramesTheWindowAgainWhenTheBrowserUndoesIt) {
    const auto widget = openWindow("Mirelund", widgetProcess);
    framing->follow();
    ASSERT_TRUE(until([&] { return framed(widget); })) << "a window listed before the framing began";

    const std::vector<std::uint32_t> decorated{2, 0, 1, 0, 0};
    xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, widget, atom("_MOTIF_WM_HINTS"), atom("_MOTIF_WM_HINTS"),
                        32, 5, decorated.data());
    sync();
    EXPECT_TRUE(until([&] { return framed(widget); })) << "the browser's hints";

    askToDrop(widget, "_NET_WM_STATE_ABOVE");
    ASSERT_TRUE(until([&] { return !hasState(widget, "_NET_WM_STATE_ABOVE") || framed(widget); }));
    EXPECT_TRUE(until([&] { return framed(widget); })) << "a state taken away";

    // Withdrawn, and shown again without the hints and states it had, as the browser may show a window anew.
    xcb_unmap_window(connection(), widget);
    sync();
    ASSERT_TRUE(until([&] { return !isListed(widget); }));
    xcb_delete_property(connection(), widget, atom("_MOTIF_WM_HINTS"));
    xcb_delete_property(connection(), widget, atom("_NET_WM_STATE"));
    xcb_map_window(connection(), widget);
    sync();
    EXPECT_TRUE(until([&] { return framed(widget); })) << "mapped again";
}

} // namespace
} // namespace mirelund::widget
