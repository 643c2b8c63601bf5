// The Private Relay monitor on the virtual clock, following a real file: it reads at once, follows the file on a
// queue of its own, and reads again a quarter second after the file settles.

#include "AppFeature/Coverage/PrivateRelayMonitor.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using namespace std::chrono_literals;

struct RelayMonitorWorld {
    platform::testing::ManualClock clock;
    std::unique_ptr<platform::SerialQueue> main = clock.makeQueue("main");
    platform::testing::TempRoot home;
    std::filesystem::path file = PrivateRelay::preferencesURL(home.path());
    std::vector<std::string> queuesMade;
    std::shared_ptr<PrivateRelayMonitor> monitor = std::make_shared<PrivateRelayMonitor>(
        file, PrivateRelayMonitor::Dependencies{
                  .relay = {[file = file] { return PrivateRelay::current(file); }},
                  .mainQueue = *main,
                  .makeQueue =
                      [this](std::string label) {
                          queuesMade.push_back(label);
                          return clock.makeQueue(label);
                      },
                  .logSink = nullptr,
              });

    // A file the relay reads as running (status 1) or not, in the system's XML form.
    void write(bool active) {
        std::filesystem::create_directories(file.parent_path());
        // The archive holds "$objects": [ { status, networks } ], base64 of the inner property list.
        const std::string inner =
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>$objects</key><array><dict>"
            "<key>PrivacyProxyServiceStatus</key><integer>" +
            std::string(active ? "1" : "5") +
            "</integer><key>PrivacyProxyNetworkStatuses</key><array/></dict></array></dict></plist>";
        static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string data;
        for (std::size_t at = 0; at < inner.size(); at += 3) {
            const std::size_t taken = std::min<std::size_t>(3, inner.size() - at);
            unsigned triple = 0;
            for (std::size_t i = 0; i < 3; ++i)
                triple = triple << 8 | (i < taken ? static_cast<unsigned char>(inner[at + i]) : 0u);
            for (std::size_t digit = 0; digit < 4; ++digit)
                data += digit <= taken ? kDigits[(triple >> (18 - 6 * digit)) & 63] : '=';
        }
        platform::testing::writeFile(file, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                           "<key>NSPServiceStatusManagerInfo</key><data>" +
                                               data + "</data></dict></plist>");
    }
};

TEST(PrivateRelayMonitorFollowing, ReadsAgainOnceTheFileSettlesAndStopsWhenReleased) {
    RelayMonitorWorld world;
    EXPECT_EQ(world.monitor->status(), PrivateRelayStatus{}) << "no file: unreadable";
    world.monitor->start();
    world.monitor->start();
    EXPECT_EQ(world.queuesMade, std::vector<std::string>{"com.example.mirelund.app.relay-watch"}) << "one watcher";

    world.clock.runReady(); // the watcher starts on its queue

    world.write(true);
    // The preferences folder is missing too: the next one-second look, then the quarter second.
    for (int step = 0; step < 15; ++step) world.clock.advance(100ms);
    EXPECT_EQ(world.monitor->status(), PrivateRelayStatus::of(PrivateRelayStatus::Kind::active)) << "the file appeared";

    world.write(false);
    world.clock.advance(100ms);
    EXPECT_EQ(world.monitor->status(), PrivateRelayStatus::of(PrivateRelayStatus::Kind::active)) << "not settled yet";
    world.clock.advance(200ms);
    EXPECT_EQ(world.monitor->status(), PrivateRelayStatus::of(PrivateRelayStatus::Kind::standingDown));

    std::filesystem::remove(world.file);
    world.clock.advance(300ms);
    EXPECT_EQ(world.monitor->status(), PrivateRelayStatus{});

    world.monitor.reset();
    world.write(true);
    world.clock.advance(1500ms);
}

} // namespace
} // namespace mirelund::app
