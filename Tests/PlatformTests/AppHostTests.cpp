#include "Platform/AppHost/DesktopOpener.h"
#include "Platform/AppHost/LiveAppHost.h"
#include "Platform/AppHost/Trash.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/RecordingLauncher.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;
using testing::contentsOf;
using testing::RecordingLauncher;
using testing::TempRoot;
using testing::writeFile;
using Words = std::vector<std::string>;

TEST(DesktopOpener, ReadsExecLinesAsTheDesktopEntryRulesSay) {
    struct Case { const char* name; const char* exec; std::optional<Words> words; };
    const Case cases[] = {
        {"field codes dropped", "/usr/bin/app %U --new-window %f", Words{"/usr/bin/app", "--new-window"}},
        {"quoted with escapes", R"("/opt/My App/run" "say \"hi\"" 100%%)", Words{"/opt/My App/run", "say \"hi\"", "100%"}},
        {"a field code inside a word", "app --file=%f", Words{"app", "--file="}},
        {"unbalanced quote", R"("/usr/bin/app --x)", std::nullopt},
        {"quote inside a word", R"(app a"b")", std::nullopt},
        {"only field codes", "%U %f", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(execArguments(c.exec), c.words);
    }
}

TEST(DesktopOpener, NothingItIsGivenCanBeReadAsAnOption) {
    RecordingLauncher launcher;
    DesktopOpener opener(launcher, "/usr/bin/xdg-open");
    const auto ignore = [](std::expected<pid_t, LaunchError>) {};
    for (const auto* refused : {"--help", "-x", "no scheme", ":nothing", "1http://x", ""}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(opener.openURL(refused, ignore));
    }
    ASSERT_TRUE(opener.openURL("https://example.org/a b?c=--d", ignore));
    ASSERT_TRUE(opener.openPath("--version", ignore)) << "a relative path is made absolute";
    ASSERT_TRUE(opener.launchEntry("/usr/bin/env --help %u", ignore));
    EXPECT_FALSE(opener.launchEntry("no-such-program-here %u", ignore));
    EXPECT_FALSE(opener.launchEntry("../bin/sh", ignore)) << "a relative program with a folder is never searched";
    const auto here = fs::current_path().string();
    EXPECT_EQ(launcher.launches,
              (std::vector<Words>{{"/usr/bin/xdg-open", "https://example.org/a b?c=--d"},
                                  {"/usr/bin/xdg-open", here + "/--version"},
                                  {"/usr/bin/env", "--help"}}));
}

TEST(LiveAppHost, ObserversHearOnlyRealChangesUntilTheirRegistrationGoes) {
    LiveAppHost host([] {});
    int became = 0;
    int resigned = 0;
    auto first = host.observe(ActivationEvent::becameActive, [&] { ++became; });
    auto second = host.observe(ActivationEvent::resignedActive, [&] { ++resigned; });
    host.activate();
    host.setActive(true);
    host.setActive(false);
    first = {};
    host.setActive(true);
    host.setActive(false);
    EXPECT_EQ(became, 1) << "once while registered, and never for a repeat";
    EXPECT_EQ(resigned, 2);

    host.windowsChanged({{"settings-1", false, 0}, {"tour-1", true, 0}});
    host.makeKeyAndOrderFront("settings-1");
    host.makeKeyAndOrderFront("nothing");
    EXPECT_EQ(host.windows(), (std::vector<HostWindow>{{"settings-1", true, 0}, {"tour-1", true, 0}}));
}

class TrashTest : public ::testing::Test {
protected:
    TempRoot home_;
    fs::path trashFolder_ = home_ / "data/Trash";
    Trash trash_{trashFolder_};
    // 2026-03-04 05:06:07 local time.
    std::time_t when_ = [] {
        std::tm local{};
        local.tm_year = 126, local.tm_mon = 2, local.tm_mday = 4, local.tm_hour = 5, local.tm_min = 6, local.tm_sec = 7;
        local.tm_isdst = -1;
        return std::mktime(&local);
    }();
};

TEST_F(TrashTest, MovesAnItemIntoFilesWithItsInfoAndGivesClashingNamesANumber) {
    fs::create_directories(home_ / "docs/a dir");
    writeFile(home_ / "docs/report #1.txt", "first");
    writeFile(home_ / "docs/a dir/report #1.txt", "second");
    writeFile(home_ / "docs/a dir/inside", "x");

    const auto first = trash_.moveToTrash(home_ / "docs/report #1.txt", when_);
    ASSERT_TRUE(first) << first.error().describe();
    const auto second = trash_.moveToTrash(home_ / "docs/a dir/report #1.txt", when_);
    ASSERT_TRUE(second) << second.error().describe();
    const auto folder = trash_.moveToTrash(home_ / "docs/a dir", when_);
    ASSERT_TRUE(folder) << folder.error().describe();

    EXPECT_EQ(*first, trashFolder_ / "files/report #1.txt");
    EXPECT_EQ(*second, trashFolder_ / "files/report #1.2.txt");
    EXPECT_EQ(contentsOf(*second), "second");
    EXPECT_EQ(contentsOf(*folder / "inside"), "x");
    EXPECT_FALSE(fs::exists(home_ / "docs/a dir"));
    EXPECT_EQ(contentsOf(trashFolder_ / "info/report #1.2.txt.trashinfo"),
              "[Trash Info]\nPath=" + (home_ / "docs").string() + "/a%20dir/report%20%231.txt\n"
              "DeletionDate=2026-03-04T05:06:07\n");
    EXPECT_EQ(home_.names(trashFolder_ / "info"),
              (std::set<std::string>{"report #1.txt.trashinfo", "report #1.2.txt.trashinfo", "a dir.trashinfo"}));
    EXPECT_EQ(testing::modeOf(trashFolder_ / "files") & 0777, 0700u);
}

TEST_F(TrashTest, RefusesWhatCannotGoAndLeavesNothingBehind) {
    const auto missing = trash_.moveToTrash(home_ / "nothing.txt", when_);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().describe(), "lstat " + (home_ / "nothing.txt").string() + ": No such file or directory");

    writeFile(home_ / "kept.txt", "x");
    ASSERT_TRUE(trash_.moveToTrash(home_ / "kept.txt", when_));
    const auto inside = trash_.moveToTrash(trashFolder_ / "files/kept.txt", when_);
    ASSERT_FALSE(inside) << "the trash's own items stay";
    EXPECT_EQ(inside.error().code, EINVAL);
    EXPECT_FALSE(trash_.moveToTrash(trashFolder_, when_)) << "and so does the trash";

    // A name taken in files/ without its info is passed over, as another program may have left it.
    writeFile(trashFolder_ / "files/orphan", "left");
    writeFile(home_ / "orphan", "mine");
    const auto orphan = trash_.moveToTrash(home_ / "orphan", when_);
    ASSERT_TRUE(orphan);
    EXPECT_EQ(*orphan, trashFolder_ / "files/orphan.2");
    EXPECT_EQ(contentsOf(trashFolder_ / "files/orphan"), "left");
    EXPECT_EQ(home_.names(trashFolder_ / "info"), (std::set<std::string>{"kept.txt.trashinfo", "orphan.2.trashinfo"}));
}

TEST_F(TrashTest, ATopDirectoryTrashIsTheSharedOneOnlyWhenItIsARealStickyFolder) {
    const auto uid = std::to_string(::getuid());
    struct Case { const char* name; std::function<void(const fs::path&)> prepare; const char* expected; };
    const Case cases[] = {
        {"no shared trash", [](const fs::path&) {}, ".Trash-"},
        {"a sticky shared trash",
         [](const fs::path& top) {
             fs::create_directory(top / ".Trash");
             ::chmod((top / ".Trash").c_str(), 01777);
         },
         ".Trash/"},
        {"a shared trash without the sticky bit",
         [](const fs::path& top) {
             fs::create_directory(top / ".Trash");
             ::chmod((top / ".Trash").c_str(), 0777);
         },
         ".Trash-"},
        {"a link in its place",
         [](const fs::path& top) {
             fs::create_directory(top / "elsewhere");
             ::chmod((top / "elsewhere").c_str(), 01777);
             fs::create_directory_symlink(top / "elsewhere", top / ".Trash");
         },
         ".Trash-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot top;
        c.prepare(top.path());
        const auto found = trash_.topDirectoryTrash(top.path());
        ASSERT_TRUE(found) << found.error().describe();
        EXPECT_EQ(*found, top / (std::string(c.expected) + uid));
        EXPECT_TRUE(fs::is_directory(*found));
    }
}

} // namespace
} // namespace mirelund::platform
