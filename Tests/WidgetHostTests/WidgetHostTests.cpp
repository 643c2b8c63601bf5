/*
 * Runs a widget host against virtual time, a temporary folder and recorded links, and checks which
 * face its widgets show, when it wakes, and what it stores. HostWorld owns these pieces and wires
 * them into the host. A typical test writes a snapshot through the world's store, calls start(),
 * places a widget, lets the queue run, then reads the face or presses text through a view driver.
 * The store and the host share one folder, so a test sees what a press saved. Time moves only when
 * a test moves it, and work queued by a change needs runReady() before its result is checked.
 */
#include "MirelundWidgets/WidgetHost.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FailingSyscall.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TempRoot.h"
#include "Platform/Ui/Testing/ViewQuery.h"
#include "WidgetFeature/WidgetLink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <sys/syscall.h>
#include <unistd.h>

namespace mirelund::widget {
namespace {

namespace ui = platform::ui;
using ui::testing::byText;

// 2026-03-02 09:00:00 UTC.
constexpr double kHostStart = 1'772'442'000;

// Goes through seconds held as a double, so a fraction of a second in the wall time is passed on,
// not cut off.
Date dateOf(platform::WallTime wall) {
    return Date::fromUnixSeconds(std::chrono::duration<double>(wall.time_since_epoch()).count());
}

// One list named Work and a length of 1'800 seconds, which the start button shows as 30 min. Each
// call builds an equal value, so tests compare stored setups with a fresh call.
WidgetSetup hostSetup() {
    return {{{*Uuid::parse("00000000-0000-0000-0000-0000000000D1"), "Work", "briefcase.fill", "teal"}},
            1'800,
            std::nullopt,
            "digest"};
}

// The host on the virtual clock, over a temp app group and placement file; links to the application recorded,
// the reload doorbell rung by hand.
struct HostWorld {
    platform::testing::ManualClock clock{
        platform::WallTime(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(kHostStart)))};
    // The host and its task queue use this queue, so it is declared before them. Members are
    // destroyed in reverse order, which ends the host while the queue, clock and store still
    // exist.
    std::unique_ptr<platform::SerialQueue> main = clock.makeQueue("main");
    platform::TaskQueue tasks{*main};
    platform::testing::TempRoot root;
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    // A second way into the folder the host gets as its container: what a test writes here the
    // host reads, and what a press saves can be read back here.
    WidgetStore store{root / "group"};
    std::vector<std::string> links;
    std::function<void()> ring;
    std::unique_ptr<WidgetHost> host;
    WidgetRenderingMode renderingMode = WidgetRenderingMode::fullColor;

    HostWorld() { std::filesystem::create_directories(root / "group"); }

    Date now() const { return dateOf(clock.wallClock()); }

    // Can be called again to imitate a restart over the same files. Reset host first: the
    // assignment builds the new host before it destroys the old one, so two would otherwise exist
    // at once.
    WidgetHost& start() {
        host = std::make_unique<WidgetHost>(WidgetHostEnvironment{
            .main = *main,
            .tasks = tasks,
            .alarms = clock.makeAlarms(*main),
            .now = [this] { return now(); },
            .calendar = [] { return *Calendar::inZone("UTC"); },
            .locale = "en_US",
            .container = root / "group",
            .places = {root / "group", *platform::SystemRoot::at(root / "bells")},
            .hearReloads = [this](std::function<void()> onRing) -> std::shared_ptr<void> {
                // Keeps the host's callback so that a test can call ring() itself. Until start()
                // has run, ring is empty and calling it throws. There is no subscription to hold,
                // hence the null handle.
                ring = std::move(onRing);
                return nullptr;
            },
            .placementsFile = root / "state/placements.json",
            .openURL = [this](const std::string& url) { links.push_back(url); },
            .viewClock = {.now = [this] { return clock.now(); }, .date = [this] { return now().sinceReferenceDate; }},
            .renderingMode = renderingMode,
            .randomBytes =
                [] {
                    // The remaining thirteen bytes are zero, which makes the start token
                    // predictable: 01, 02, 03 and then zeros in hex.
                    return std::array<std::uint8_t, 16>{1, 2, 3};
                },
            .logSink = sink,
        });
        host->start();
        clock.runReady();
        return *host;
    }

    // Needs a started host and the id of a widget that has a scene, since the result of scene(id)
    // is dereferenced. The callback lets the driver run queued work, so a press has taken effect
    // when the test goes on.
    ui::testing::ViewDriver driver(Uuid id) {
        return ui::testing::ViewDriver(*host->scene(id), [this] { clock.runReady(); });
    }
    void advance(double seconds) {
        clock.advance(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds)));
    }
};

// The names are looked up by the variant's index, so their order must match the order of its
// alternatives. A widget without a face gives "none".
std::string faceKind(const std::optional<StartWidgetFace>& face) {
    static const char* names[] = {"ready", "confirming", "running", "scheduled", "notice", "empty"};
    return face ? names[face->face.index()] : "none";
}

TEST(WidgetHost, EntriesAdvanceAtTheirDatesAndTheHostSleepsBetweenThem) {
    HostWorld world;
    // The window runs from 10:00 to 11:00, as the clock starts at 09:00. That gives two changes of
    // face, at 3'600 and at 7'200 seconds.
    ASSERT_TRUE(world.store.write(
        WidgetSnapshot{.setup = hostSetup(), .windows = {{{"Evenings"}, world.now() + 3'600, world.now() + 7'200}}}));
    auto& host = world.start();
    const auto id = *host.place(WidgetFamily::systemMedium);
    world.clock.runReady();
    EXPECT_EQ(faceKind(host.face(id)), "ready");
    EXPECT_TRUE(world.driver(id).find(byText("Work")));

    // One second before the window opens: the face is unchanged and the host has not woken once,
    // so it does not poll.
    world.advance(3'599);
    EXPECT_EQ(faceKind(host.face(id)), "ready");
    EXPECT_EQ(host.wakeUps(), 0u);
    world.advance(1);
    EXPECT_EQ(faceKind(host.face(id)), "scheduled");
    // The time is written with a narrow no-break space before AM, so an ordinary space here would
    // not match.
    EXPECT_TRUE(world.driver(id).find(byText("Scheduled until 11:00\u202FAM")));
    world.advance(3'600);
    EXPECT_EQ(faceKind(host.face(id)), "ready");
    EXPECT_EQ(host.wakeUps(), 2u);
}

TEST(WidgetHost, AnIdleWidgetWakesTheHostOnlyAtItsTimelinesEnd) {
    HostWorld world;
    ASSERT_TRUE(world.store.write(WidgetSnapshot{.setup = hostSetup()}));
    auto& host = world.start();
    (void)host.place(WidgetFamily::systemSmall);
    // 23 steps of 3'600 seconds reach 82'800 without a wake-up; the step after the loop completes
    // 86'400, one whole day.
    for (int hour = 0; hour < 23; ++hour) world.advance(3'600);
    EXPECT_EQ(host.wakeUps(), 0u);
    world.advance(3'600);
    EXPECT_EQ(host.wakeUps(), 1u); // the last entry, after which a new timeline begins
}

TEST(WidgetHost, AReloadShowsTheNewSnapshotAndAClockSetPlansAgain) {
    HostWorld world;
    auto& host = world.start();
    const auto id = *host.place(WidgetFamily::systemSmall);
    world.clock.runReady();
    // Nothing has been written to the store yet, so there is no setup to offer.
    EXPECT_EQ(faceKind(host.face(id)), "empty");
    ASSERT_TRUE(world.store.write(WidgetSnapshot{
        .setup = hostSetup(),
        .session = WidgetSnapshot::Session{{"Work"}, hostSetup().lists, world.now() - 60, world.now() + 1'740}}));
    // The snapshot is written before the ring, because the host reads the store in answer to it.
    world.ring();
    world.clock.runReady();
    EXPECT_EQ(faceKind(host.face(id)), "running");
    EXPECT_TRUE(world.driver(id).find(byText("0:29:00")));
    // Set past the session's end: the timeline is planned again at once.
    world.clock.setWallClock(world.clock.wallClock() + std::chrono::hours(1));
    // The wall clock moved 3'600 seconds, past the 1'740 that were left. The face is read without
    // another runReady(), so the new plan must already be in place.
    EXPECT_EQ(faceKind(host.face(id)), "ready");
}

TEST(WidgetHost, TwoPressesArmThenHandTheStartLinkToTheApplication) {
    HostWorld world;
    ASSERT_TRUE(world.store.write(WidgetSnapshot{.setup = hostSetup()}));
    auto& host = world.start();
    const auto id = *host.place(WidgetFamily::systemSmall);
    world.clock.runReady();
    ASSERT_TRUE(world.driver(id).press(byText("Start \u00B7 30 min")));
    // Kept from the first press, because the link and the wake record are compared with this same
    // arming further down.
    const auto armed = world.store.press().armed;
    ASSERT_TRUE(armed);
    EXPECT_EQ(armed->setup, hostSetup());
    EXPECT_EQ(faceKind(host.face(id)), "confirming");

    // Pressed again at once: too soon, nothing is woken.
    ASSERT_TRUE(world.driver(id).press(byText("Press again")));
    EXPECT_TRUE(world.links.empty());
    // Long enough for a second press to count, yet within the 5 seconds the confirming face lasts.
    world.advance(2);
    // The confirming face lasts 5 s from its timeline's start, which the first press rebuilt: still there.
    ASSERT_TRUE(world.driver(id).press(byText("Press again")));
    ASSERT_EQ(world.links.size(), 1u);
    const auto link = WidgetLink::read(world.links.front());
    ASSERT_TRUE(link);
    // Throws, and so fails the test, if the link is of another kind than Start.
    const auto& start = std::get<WidgetLink::Start>(link->link);
    EXPECT_EQ(start.armID, armed->id);
    EXPECT_EQ(start.token, "01020300000000000000000000000000");
    // The stored wake record carries the same token and arm id as the link, so the two can be
    // matched.
    EXPECT_EQ(world.store.press().wake, (WidgetPress::Wake{start.token, armed->id, armed->until}));
}

TEST(WidgetHost, PlacementsAreKeptAndRestoredAndTheOpenChipSendsTheNowLink) {
    HostWorld world;
    auto& first = world.start();
    const auto small = *first.place(WidgetFamily::systemSmall);
    const auto medium = *first.place(WidgetFamily::systemMedium);
    first.remove(small);
    // The host ends straight after the removal, with no turn of the queue between, so the change
    // must survive that.
    world.host.reset();
    auto& again = world.start();
    ASSERT_EQ(again.placements().size(), 1u);
    EXPECT_EQ(again.placements().front().id, medium);
    EXPECT_EQ(again.placements().front().family, WidgetFamily::systemMedium);
    // The world holds no snapshot, so the widget offers to set up a block instead of starting one.
    ASSERT_TRUE(world.driver(medium).press(byText("Set up a block")));
    EXPECT_EQ(world.links, std::vector<std::string>{"mirelund://now"});
}

TEST(WidgetHost, APlacementFileThatIsNotOneReadsAsNoWidgets) {
    EXPECT_EQ(decodePlacements(""), std::nullopt);
    EXPECT_EQ(decodePlacements("[]"), std::nullopt);
    EXPECT_EQ(decodePlacements("{\"placements\":7}"), std::nullopt);
    // The list itself is well formed but neither entry is usable: the first has a bad id, the
    // second an unknown family. Such entries are dropped, giving an empty list and not nullopt,
    // which stands for text that is no placement file.
    EXPECT_EQ(decodePlacements("{\"placements\":[{\"id\":\"x\",\"family\":\"systemSmall\"},"
                               "{\"id\":\"00000000-0000-0000-0000-000000000001\",\"family\":\"huge\"}]}"),
              std::vector<Placement>{});
}

// Placements the host could not read are never written over with fewer: a failing disk refuses every write, a
// damaged file is set aside (never over an earlier copy) before the first.
TEST(WidgetHost, APlacementFileThatCannotBeReadIsKeptAndADamagedOneSetAside) {
    platform::testing::TempRoot root;
    const auto file = root / "placements.json";
    const Placement placed{*Uuid::parse("00000000-0000-0000-0000-0000000000A1"), WidgetFamily::systemSmall, 10, 20};
    const Placement added{*Uuid::parse("00000000-0000-0000-0000-0000000000A2"), WidgetFamily::systemMedium, {}, {}};
    ASSERT_TRUE(PlacementFile(file).write({placed}));
    const auto kept = platform::testing::contentsOf(file);
    // Reads fail with EIO while the lambda runs. A failed read must report a problem besides its
    // empty list, or it would look like a file without widgets, and the write must be refused with
    // the same error.
    EXPECT_TRUE(platform::testing::holdsWhileFailing(SYS_pread64, EIO, [&] {
        PlacementFile failing(file);
        const auto read = failing.read();
        const auto written = failing.write({added});
        return read.placements.empty() && read.problem && !written && written.error().code == EIO;
    }));
    EXPECT_EQ(platform::testing::contentsOf(file), kept);

    // Takes the first name for a set-aside copy, so the damaged file has to go to .broken.2.
    platform::testing::writeFile(file.string() + ".broken", "an earlier copy");
    platform::testing::writeFile(file, "{\"placements\":[{\"id\":");
    PlacementFile damaged(file);
    EXPECT_EQ(damaged.read().problem, "not a placement file");
    ASSERT_TRUE(damaged.write({added}));
    EXPECT_EQ(platform::testing::contentsOf(file.string() + ".broken.2"), "{\"placements\":[{\"id\":");
    EXPECT_EQ(platform::testing::contentsOf(file.string() + ".broken"), "an earlier copy");
    EXPECT_EQ(PlacementFile(file).read().placements, std::vector<Placement>{added});
}

// A dotfiles link to a placement file that is not the person's shows no widget and is not written over; once it
// reads, the next change keeps its placements beside the new one, and writes them where the link leads.
TEST(WidgetHost, PlacementsBehindALinkThatIsRefusedSurviveAndReturnAtTheNextChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    HostWorld world;
    const auto dotfiles = world.root / "dotfiles/placements.json";
    std::filesystem::create_directories(dotfiles.parent_path());
    std::filesystem::create_directories(world.root / "state");
    const Placement earlier{*Uuid::parse("00000000-0000-0000-0000-0000000000B1"), WidgetFamily::systemMedium, 5, 6};
    ASSERT_TRUE(PlacementFile(dotfiles).write({earlier}));
    const auto kept = platform::testing::contentsOf(dotfiles);
    // Made before start(), at the path the host is given for its placements, so the first read
    // already meets the link.
    std::filesystem::create_symlink(dotfiles, world.root / "state/placements.json");
    ASSERT_EQ(::chown(dotfiles.c_str(), 65534, 65534), 0);

    auto& host = world.start();
    EXPECT_TRUE(host.placements().empty());
    const auto first = *host.place(WidgetFamily::systemSmall);
    world.clock.runReady();
    EXPECT_EQ(platform::testing::contentsOf(dotfiles), kept);
    const auto errors = world.sink->messages(platform::LogLevel::error);
    // One error from the read at start and one from the write after the first widget was placed.
    // That widget still lives in the host, though not in the file.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].starts_with("placements not read: follow of ")) << errors[0];
    EXPECT_TRUE(errors[1].starts_with("placements not kept: follow of ")) << errors[1];

    ASSERT_EQ(::chown(dotfiles.c_str(), ::geteuid(), ::getegid()), 0);
    // This change triggers the successful write. It must carry three placements: the two made in
    // this host and the one it could not read at start.
    const auto second = *host.place(WidgetFamily::systemSmall);
    world.clock.runReady();
    // The write went through the link to its target; replacing the path itself would have left a
    // plain file here.
    EXPECT_TRUE(std::filesystem::is_symlink(world.root / "state/placements.json"));
    world.host.reset();
    std::vector<Uuid> ids;
    for (const auto& placement : world.start().placements()) ids.push_back(placement.id);
    // The host's own placements come first, in the order they were made, and the recovered one
    // follows.
    EXPECT_EQ(ids, (std::vector<Uuid>{first, second, earlier.id}));
}

TEST(WidgetHost, TintedWidgetsFollowTheDesktopsSchemeAndFullColourKeepsItsInk) {
    for (const auto mode : {WidgetRenderingMode::accented, WidgetRenderingMode::fullColor}) {
        SCOPED_TRACE(mode == WidgetRenderingMode::accented ? "accented" : "full colour");
        HostWorld world;
        // Set before start(), which passes the mode to the host.
        world.renderingMode = mode;
        auto& host = world.start();
        const auto id = *host.place(WidgetFamily::systemSmall);
        world.clock.runReady();
        // Reads the scheme at the heading itself, as the view sees it. A missing heading gives an
        // empty optional, which equals neither scheme and fails the check.
        const auto schemeShown = [&] {
            const auto heading = world.driver(id).find(byText("No block yet"));
            return heading ? host.scene(id)->environment(*heading)->colorScheme : std::optional<ui::ColorScheme>();
        };
        // The scheme expected when the desktop is light or has not said. Over the three checks
        // full colour gives dark, dark, dark, and accented gives light, dark, light.
        const auto ink = mode == WidgetRenderingMode::fullColor ? ui::ColorScheme::dark : ui::ColorScheme::light;
        EXPECT_EQ(schemeShown(), ink);
        host.desktopScheme(ui::ColorScheme::dark);
        world.clock.runReady();
        EXPECT_EQ(schemeShown(), ui::ColorScheme::dark);
        host.desktopScheme(ui::ColorScheme::light);
        world.clock.runReady();
        EXPECT_EQ(schemeShown(), ink);
    }
}

} // namespace
} // namespace mirelund::widget
