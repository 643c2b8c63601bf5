/*
 * Puts a real status item on a private session bus and looks at it from both sides. The item works
 * on its own bus queue and reports to a second queue that stands for the application's main one,
 * where TrayReports collects the calls under a lock. TrayPeer acts as the tray on the test's
 * thread: it reads properties, calls methods and gathers signals over its own connection. Most
 * waits have a time limit, so a missing event tends to show as a wrong value and not as a hang.
 * The last test needs no bus and checks how content is cut to its bounds.
 */
#include "Fixtures/PrivateSessionBus.h"
#include "Fixtures/StatusNotifierWatcherOnBus.h"
#include "HangGuard.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"
#include "Platform/Tray/StatusItem.h"

#include <gtest/gtest.h>
#include <png.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <future>
#include <mutex>

namespace mirelund::platform {
namespace {

using mirelund::testing::PrivateSessionBus;
using mirelund::testing::StatusNotifierWatcherOnBus;
using testing::CaptureLogSink;

// The process id and a running number, as tray items name themselves. Each test has its own bus,
// so the same name can be taken again in the next one.
const std::string kItemName = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
// One pixel is four bytes, in the order alpha, red, green, blue.
const StatusItemContent kFirstShown{"Mirelund",
                                    "Nothing blocked",
                                    {"com.example.mirelund.app", {IconPixmap{1, 1, {0xff, 0x10, 0x20, 0x30}}}},
                                    StatusItemStatus::active};

// What a tray host sees of the item, read over a connection of the test's own on the test's thread. It hears
// the item's signals from the moment it is made.
class TrayPeer {
public:
    explicit TrayPeer(const std::string& address) {
        sd_bus_new(&bus_);
        // Address and client mode must be set before the start. As a bus client the connection
        // says hello and gets a unique name, without which a message bus would not serve it.
        sd_bus_set_address(bus_, address.c_str());
        sd_bus_set_bus_client(bus_, 1);
        // The match is added without a slot, so it lasts as long as the connection. It keeps a
        // pointer to this object, which therefore must not be copied or moved.
        started_ =
            sd_bus_start(bus_) >= 0 &&
            sd_bus_add_match(bus_, nullptr, "type='signal',interface='org.kde.StatusNotifierItem'", heard, this) >= 0;
    }
    ~TrayPeer() { sd_bus_flush_close_unref(bus_); }

    [[nodiscard]] bool started() const { return started_; }

    [[nodiscard]] std::string text(const char* property) {
        char* value = nullptr;
        // A failed read gives a text that no property has, so it shows up as a mismatch in the
        // expectation. On success the string is allocated for the caller, hence the copy and the
        // free.
        if (sd_bus_get_property_string(bus_, kItemName.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                       property, nullptr, &value) < 0) {
            return "(unreadable)";
        }
        std::string read = value;
        std::free(value);
        return read;
    }
    [[nodiscard]] int itemIsMenu() {
        // Stays at -1 when the read fails, which differs from both answers. The bus library writes
        // a boolean as an int, so a bool here would be too small.
        int value = -1;
        sd_bus_get_property_trivial(bus_, kItemName.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                    "ItemIsMenu", nullptr, 'b', &value);
        return value;
    }
    // The tooltip as its icon name, title and text, and the item's pixmaps as the tooltip carries them.
    [[nodiscard]] std::tuple<std::string, std::string, std::string, std::vector<IconPixmap>> toolTip() {
        sd_bus_message* reply = nullptr;
        std::tuple<std::string, std::string, std::string, std::vector<IconPixmap>> read;
        if (sd_bus_get_property(bus_, kItemName.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ToolTip",
                                nullptr, &reply, "(sa(iiay)ss)") < 0) {
            return read;
        }
        // These will point into the reply, so they are copied into strings before the reply is
        // released.
        const char *icon = nullptr, *title = nullptr, *text = nullptr;
        // A message is read strictly in order: icon name, pixmaps, title, text. Leaving out or
        // swapping a read would make the following ones fail.
        sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss");
        sd_bus_message_read(reply, "s", &icon);
        std::get<3>(read) = readPixmaps(reply);
        sd_bus_message_read(reply, "ss", &title, &text);
        std::get<0>(read) = icon ? icon : "";
        std::get<1>(read) = title ? title : "";
        std::get<2>(read) = text ? text : "";
        sd_bus_message_unref(reply);
        return read;
    }
    [[nodiscard]] std::vector<IconPixmap> iconPixmap() {
        sd_bus_message* reply = nullptr;
        if (sd_bus_get_property(bus_, kItemName.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                "IconPixmap", nullptr, &reply, "a(iiay)") < 0) {
            return {};
        }
        auto read = readPixmaps(reply);
        sd_bus_message_unref(reply);
        return read;
    }
    // The owner of the item's name, as the bus tells it.
    [[nodiscard]] std::string owner() {
        sd_bus_message* reply = nullptr;
        const char* unique = nullptr;
        std::string read;
        if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetNameOwner", nullptr, &reply, "s", kItemName.c_str()) >= 0 &&
            sd_bus_message_read(reply, "s", &unique) >= 0) {
            read = unique;
        }
        // The reply is still null if the call failed; releasing null is allowed.
        sd_bus_message_unref(reply);
        return read;
    }
    // Calls one of the item's methods with the arguments `types` describes; the result of the call.
    template <typename... Arguments>
    int call(const char* method, const char* types, Arguments... arguments) {
        // The arguments go through a C variadic call with no check against `types`: an "i" needs
        // an int and an "s" a C string. The call blocks until the item has answered, and an error
        // is a negative number.
        return sd_bus_call_method(bus_, kItemName.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                                  nullptr, nullptr, types, arguments...);
    }
    // Every signal of the item heard so far, once `member` is among them or a bound has passed.
    [[nodiscard]] std::vector<std::string> signalsUntil(std::string_view member) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The list is never cleared, so a signal heard earlier ends the wait at once; to wait for
        // a second one of the same name, drain the bus queue instead.
        while (std::ranges::find(heard_, member) == heard_.end() && std::chrono::steady_clock::now() < deadline) {
            // Handles one message at a time and goes on without waiting while there are more.
            // Otherwise the wait below lasts at most a tenth of a second, so the deadline is
            // looked at regularly.
            if (sd_bus_process(bus_, nullptr) > 0) continue;
            sd_bus_wait(bus_, 100'000);
        }
        return heard_;
    }

private:
    static std::vector<IconPixmap> readPixmaps(sd_bus_message* reply) {
        std::vector<IconPixmap> read;
        if (sd_bus_message_enter_container(reply, 'a', "(iiay)") < 0) return read;
        // Entering gives a positive number for each further element and zero at the end of the
        // array, which ends the loop.
        while (sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
            IconPixmap pixmap;
            const void* bytes = nullptr;
            std::size_t size = 0;
            sd_bus_message_read(reply, "ii", &pixmap.width, &pixmap.height);
            sd_bus_message_read_array(reply, 'y', &bytes, &size);
            // The bytes belong to the message, so they are copied while it is still alive.
            const auto* first = static_cast<const std::uint8_t*>(bytes);
            pixmap.argb.assign(first, first + size);
            read.push_back(std::move(pixmap));
            sd_bus_message_exit_container(reply);
        }
        // Leaves the reader behind the array, where the tooltip's title and text follow.
        sd_bus_message_exit_container(reply);
        return read;
    }
    static int heard(sd_bus_message* signal, void* self, sd_bus_error*) {
        // Runs inside sd_bus_process, so on the test's thread, and the list needs no lock.
        static_cast<TrayPeer*>(self)->heard_.emplace_back(sd_bus_message_get_member(signal));
        return 0;
    }

    sd_bus* bus_ = nullptr;
    bool started_ = false;
    std::vector<std::string> heard_;
};

// What the item told the application, on the application's main queue.
class TrayReports {
public:
    void hostChanged(TrayHost host) {
        record([&] { hosts_.push_back(host); });
    }
    void activated(std::optional<ScreenPoint> point) {
        record([&] { activations_.push_back(point); });
    }

    // Waits, boundedly, for `count` reports of each kind, and returns them all.
    [[nodiscard]] std::vector<TrayHost> hosts(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The count is a minimum and the condition also sees reports that came before the wait.
        // When time runs out the list is returned as it is, and the caller's comparison fails.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return hosts_.size() >= count; });
        return hosts_;
    }
    [[nodiscard]] std::vector<std::optional<ScreenPoint>> activations(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return activations_.size() >= count; });
        return activations_;
    }

private:
    void record(const std::function<void()>& change) {
        {
            std::lock_guard lock(mutex_);
            // The change is made under the lock that the waiting side holds while it looks; waking
            // it afterwards spares it from waiting for the lock again.
            change();
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TrayHost> hosts_;
    std::vector<std::optional<ScreenPoint>> activations_;
};

// Waits until what `queue` holds now has run.
void drainTrayQueue(SerialQueue& queue) {
    std::promise<void> drained;
    auto done = drained.get_future();
    // A serial queue runs its work in order, so this runs after everything posted before it.
    queue.post([&drained] { drained.set_value(); });
    ASSERT_TRUE(arrives(done));
}

// The item on a private session bus, served on a queue of its own, reporting to a stand-in main queue.
class TrayItem : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves out the test's body but not TearDown, which therefore has to cope
        // with an item that was never started.
        if (!bus.running()) GTEST_SKIP() << "no " << PrivateSessionBus::program << " to start a bus with";
    }
    void TearDown() override {
        // The order counts. The item goes first so that it starts nothing new, then the bus queue
        // runs empty, which may still post reports, and then the main queue. The reports call back
        // into this fixture, so none may be left when its members are destroyed.
        item.reset();
        drainTrayQueue(busQueue);
        drainTrayQueue(mainQueue);
    }
    void startItem(std::string address, std::filesystem::path iconTheme = {}, StatusItemContent content = kFirstShown) {
        item = std::make_unique<StatusItem>(StatusItem::Settings{
            busQueue, mainQueue, std::move(address), "com.example.mirelund.app", std::move(iconTheme),
            std::move(content), [this](std::optional<ScreenPoint> point) { reports.activated(point); },
            [this](TrayHost host) { reports.hostChanged(host); }, Logger(log, "com.example.mirelund.app", "tray")});
    }
    void startRegistered(StatusNotifierWatcherOnBus& watcher) {
        // The watcher has to hold its name before the item starts; otherwise the first report
        // would be absent instead of registered.
        ASSERT_TRUE(watcher.ready());
        startItem(bus.address());
        ASSERT_EQ(reports.hosts(1), std::vector{TrayHost::registered});
    }

    PrivateSessionBus bus;
    std::shared_ptr<CaptureLogSink> log = std::make_shared<CaptureLogSink>();
    LiveSerialQueue busQueue{"tray bus"};
    LiveSerialQueue mainQueue{"main"};
    TrayReports reports;
    std::unique_ptr<StatusItem> item;
};

TEST_F(TrayItem, RegistersUnderItsNameAndServesWhatItShows) {
    StatusNotifierWatcherOnBus watcher(bus.address());
    startRegistered(watcher);
    TrayPeer peer(bus.address());
    ASSERT_TRUE(peer.started());
    const auto registrations = watcher.registrations(1);
    ASSERT_EQ(registrations.size(), 1u);
    // The owner is asked of the bus and not of the item, which ties the registration to the
    // connection that really holds the name.
    EXPECT_EQ(registrations[0], (mirelund::testing::WatcherRegistration{kItemName, peer.owner()}));

    struct Read {
        const char* property;
        const char* value;
    };
    constexpr Read kTexts[] = {
        {"Category", "ApplicationStatus"},
        {"Id", "com.example.mirelund.app"},
        {"Title", "Mirelund"},
        {"Status", "Active"},
        {"IconName", "com.example.mirelund.app"},
    };
    for (const auto& read : kTexts) {
        SCOPED_TRACE(read.property);
        EXPECT_EQ(peer.text(read.property), read.value);
    }
    EXPECT_EQ(peer.itemIsMenu(), 0);
    EXPECT_EQ(peer.iconPixmap(), kFirstShown.icon.pixmaps);
    EXPECT_EQ(peer.toolTip(), std::make_tuple(std::string("com.example.mirelund.app"), std::string("Mirelund"),
                                              std::string("Nothing blocked"), kFirstShown.icon.pixmaps));
    EXPECT_EQ(log->messages(), std::vector<std::string>{});
}

// A square PNG of one colour, `side` pixels wide, at `file`.
void writeSquare(const std::filesystem::path& file, int side, std::array<std::uint8_t, 4> argb) {
    std::filesystem::create_directories(file.parent_path());
    // libpng rejects an image whose version is not set. The ARGB format matches the byte order of
    // the colours here, and a row stride of 0 means rows without gaps: a side of 16 makes 16 * 16
    // * 4 = 1024 bytes.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = side;
    image.height = side;
    image.format = PNG_FORMAT_ARGB;
    std::vector<std::uint8_t> pixels;
    for (int each = 0; each < side * side; ++each) pixels.insert(pixels.end(), argb.begin(), argb.end());
    ASSERT_NE(png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr), 0);
}

TEST_F(TrayItem, AnIconWithoutPixelsTakesTheThemesRenderingsOfItsName) {
    const testing::TempRoot theme;
    const std::array<std::uint8_t, 4> blue{0xff, 0x3a, 0x6d, 0xf0};
    writeSquare(theme / "hicolor/22x22/status/shield.png", 22, blue);
    writeSquare(theme / "hicolor/16x16/status/shield.png", 16, blue);
    writeSquare(theme / "hicolor/24x24/status/shield.png", 10, blue); // not the size its folder names
    testing::writeFile(theme / "hicolor/32x32/status/shield.png", "not a picture");
    writeSquare(theme / "hicolor/48x48/apps/shield.png", 48, blue); // another context
    writeSquare(theme / "hicolor/16x16/status/cup.png", 16, {0xff, 0xf0, 0xa0, 0x30});
    // The pixmap expected for a file written by writeSquare with the same side and colour.
    const auto square = [](int side, std::array<std::uint8_t, 4> argb) {
        IconPixmap pixmap{side, side, {}};
        for (int each = 0; each < side * side; ++each) pixmap.argb.insert(pixmap.argb.end(), argb.begin(), argb.end());
        return pixmap;
    };

    StatusNotifierWatcherOnBus watcher(bus.address());
    ASSERT_TRUE(watcher.ready());
    startItem(bus.address(), theme.path(), {"Mirelund", "", {"shield", {}}, StatusItemStatus::active});
    ASSERT_EQ(reports.hosts(1), std::vector{TrayHost::registered});
    TrayPeer peer(bus.address());
    EXPECT_EQ(peer.text("IconThemePath"), theme.path().string());
    // Of the five shield files two remain. The one in the 24 folder is 10 pixels wide, the one in
    // 32 is no picture and the one in 48 belongs to another context. The smaller comes first,
    // although the larger was written first.
    EXPECT_EQ(peer.iconPixmap(), (std::vector{square(16, blue), square(22, blue)}));

    // show returns before the bus queue has taken up the new content, so the signal is awaited
    // before the pixels are read.
    item->show({"Mirelund", "", {"cup", {}}, StatusItemStatus::active});
    (void)peer.signalsUntil("NewIcon");
    EXPECT_EQ(peer.iconPixmap(), std::vector{square(16, {0xff, 0xf0, 0xa0, 0x30})});
    // Pixels the application gives are its own choice; a name the theme lacks has none.
    item->show(kFirstShown);
    // NewIcon has been heard already, so waiting for it again would return at once; draining the
    // queue makes sure the content is in place.
    drainTrayQueue(busQueue);
    EXPECT_EQ(peer.iconPixmap(), kFirstShown.icon.pixmaps);
    item->show({"Mirelund", "", {"lock", {}}, StatusItemStatus::active});
    drainTrayQueue(busQueue);
    EXPECT_EQ(peer.iconPixmap(), std::vector<IconPixmap>{});
}

TEST_F(TrayItem, ActivateReachesTheMainQueueOnceAtATimeAndTheOtherMethodsDoNothing) {
    StatusNotifierWatcherOnBus watcher(bus.address());
    startRegistered(watcher);
    TrayPeer peer(bus.address());
    using Seen = std::vector<std::optional<ScreenPoint>>;
    ASSERT_GE(peer.call("Activate", "ii", 640, 12), 0);
    EXPECT_EQ(reports.activations(1), (Seen{ScreenPoint{640, 12}}));
    // 1 << 20 is 1048576, too far out to be taken as a point on a screen. The activation still
    // arrives, only without its point.
    ASSERT_GE(peer.call("Activate", "ii", 1 << 20, -5), 0);
    EXPECT_EQ(reports.activations(2), (Seen{ScreenPoint{640, 12}, std::nullopt}));

    // While the main queue is busy, a flood of activations leaves one call waiting for it.
    std::promise<void> release;
    // Holds the main queue until the promise is kept. The future can only be moved, so the closure
    // owns it, and waiting changes it, hence mutable.
    mainQueue.post([held = release.get_future()]() mutable { held.wait(); });
    // Each call returns when the item has answered, so all five are handled while the main queue
    // stands still. The first one's point, 0 and 0, is the one that gets through.
    for (int each = 0; each < 5; ++each) ASSERT_GE(peer.call("Activate", "ii", each, each), 0);
    // These three are answered without an error, as a tray may send them, but must add no report.
    ASSERT_GE(peer.call("SecondaryActivate", "ii", 1, 1), 0);
    ASSERT_GE(peer.call("ContextMenu", "ii", 1, 1), 0);
    ASSERT_GE(peer.call("Scroll", "is", 120, "vertical"), 0);
    release.set_value();
    // Run empty before counting, so that a surplus activation would be in the list and fail the
    // comparison.
    drainTrayQueue(mainQueue);
    EXPECT_EQ(reports.activations(3), (Seen{ScreenPoint{640, 12}, std::nullopt, ScreenPoint{0, 0}}));
}

TEST_F(TrayItem, ShowingSignalsOnlyWhatChanged) {
    StatusNotifierWatcherOnBus watcher(bus.address());
    startRegistered(watcher);
    TrayPeer peer(bus.address());
    ASSERT_TRUE(peer.started());
    auto shown = kFirstShown;
    // The same content the item started with, so no signal is due.
    item->show(shown);
    shown.title = "Work until 10:00";
    item->show(shown);
    item->show(shown);
    shown.toolTip = "3 sites blocked";
    item->show(shown);
    shown.icon.name = "com.example.mirelund.app-symbolic";
    item->show(shown);
    shown.status = StatusItemStatus::needsAttention;
    item->show(shown);
    // The tooltip carries the title and the icon, so a new title or icon also announces a new
    // tooltip, while a status change stands alone. That makes two signals for the title, none for
    // its repetition, one for the text, two for the icon and one for the status. The status comes
    // last, so once it is heard the list is complete.
    EXPECT_EQ(peer.signalsUntil("NewStatus"),
              (std::vector<std::string>{"NewTitle", "NewToolTip", "NewToolTip", "NewIcon", "NewToolTip", "NewStatus"}));
    EXPECT_EQ(peer.text("Title"), "Work until 10:00");
    EXPECT_EQ(peer.text("IconName"), "com.example.mirelund.app-symbolic");
    EXPECT_EQ(peer.text("Status"), "NeedsAttention");
    EXPECT_EQ(std::get<2>(peer.toolTip()), "3 sites blocked");
}

TEST_F(TrayItem, RegistersWithEachWatcherThatTakesTheName) {
    startItem(bus.address());
    // No watcher is on the bus yet. The item reports that and stays ready for one.
    ASSERT_EQ(reports.hosts(1), std::vector{TrayHost::absent});
    // Nothing tells the item to try again; it has to notice by itself that the name has been
    // taken.
    auto first = std::make_unique<StatusNotifierWatcherOnBus>(bus.address());
    ASSERT_TRUE(first->ready());
    EXPECT_EQ(first->registrations(1).size(), 1u);
    EXPECT_EQ(reports.hosts(2), (std::vector{TrayHost::absent, TrayHost::registered}));

    // Taking the watcher down gives up its name, which the item must report as absent.
    first.reset();
    EXPECT_EQ(reports.hosts(3), (std::vector{TrayHost::absent, TrayHost::registered, TrayHost::absent}));
    StatusNotifierWatcherOnBus restarted(bus.address());
    ASSERT_TRUE(restarted.ready());
    const auto registrations = restarted.registrations(1);
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].service, kItemName);
    EXPECT_EQ(reports.hosts(4),
              (std::vector{TrayHost::absent, TrayHost::registered, TrayHost::absent, TrayHost::registered}));
    // One message for each time the host was absent, with its own reason; registering is not
    // logged at this point or later.
    EXPECT_EQ(log->messages(),
              (std::vector<std::string>{"No tray host on the session bus: org.freedesktop.DBus.Error.ServiceUnknown: "
                                        "The name org.kde.StatusNotifierWatcher was not provided by any .service files",
                                        "No tray host on the session bus: the watcher left"}));
}

TEST_F(TrayItem, WithoutABusSaysSoOnce) {
    const testing::TempRoot folder;
    // The folder exists but holds no such socket, so connecting fails at once with the system's
    // "No such file or directory".
    startItem("unix:path=" + (folder / "no-bus").string());
    ASSERT_EQ(reports.hosts(1), std::vector{TrayHost::absent});
    // Showing something on an item without a bus has to be harmless and must not bring a second
    // message. The drain lets that work run before the log is read.
    item->show({"Work until 10:00", "", {}, StatusItemStatus::active});
    drainTrayQueue(busQueue);
    EXPECT_EQ(
        log->messages(LogLevel::notice),
        std::vector<std::string>{"No tray host on the session bus: open the session bus: No such file or directory"});
}

TEST(StatusItemContent, KeepsWhatIsShownWithinBounds) {
    // The last letter takes two bytes in UTF-8, so the text is one byte over the bound. Cutting
    // exactly at the bound would leave half a character, so the whole letter goes and the bound
    // less one byte remains.
    const std::string longTitle = std::string(kStatusItemMaxText - 1, 'a') + "é";
    const IconPixmap dot{1, 1, {1, 2, 3, 4}};
    // Its bytes fit its size exactly, so it can be turned down only for its width.
    const IconPixmap tooWide{kStatusItemMaxPixmapSide + 1, 1,
                             std::vector<std::uint8_t>(4 * (kStatusItemMaxPixmapSide + 1))};
    struct Case {
        const char* name;
        StatusItemContent given;
        StatusItemContent kept;
    };
    // Bad parts are dropped or replaced and the rest is kept: the byte ff becomes the replacement
    // character, a name with slashes becomes empty while its pixmap stays. A 2 by 2 pixmap needs
    // 16 bytes, so the one with 4 goes, as does the one of size 0.
    const Case cases[] = {
        {"within bounds", kFirstShown, kFirstShown},
        {"a long text cut before the character that crosses the bound",
         {longTitle, longTitle, {}, {}},
         {std::string(kStatusItemMaxText - 1, 'a'), std::string(kStatusItemMaxText - 1, 'a'), {}, {}}},
        {"malformed text", {"Work\xff", "", {}, {}}, {"Work\xef\xbf\xbd", "", {}, {}}},
        {"an icon name that is a path", {"", "", {"../../icon", {dot}}, {}}, {"", "", {"", {dot}}, {}}},
        {"pixmaps of wrong sizes",
         {"", "", {"x", {IconPixmap{0, 0, {}}, IconPixmap{2, 2, {1, 2, 3, 4}}, dot, tooWide}}, {}},
         {"", "", {"x", {dot}}, {}}},
        {"too many pixmaps",
         {"", "", {"x", std::vector(kStatusItemMaxPixmaps + 3, dot)}, {}},
         {"", "", {"x", std::vector(kStatusItemMaxPixmaps, dot)}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boundedContent(c.given), c.kept);
    }
}

} // namespace
} // namespace mirelund::platform
