/*
 * These tests write an autostart entry into a temporary home, read its text and state back, and
 * remove it. AutostartHome supplies the folder, a small runnable script as the program, and
 * entries bound to both. One test walks an entry from absent to enabled and back, one checks only
 * the generated text, and one overwrites the installed file by hand to see how its state is then
 * judged.
 */
#include "Platform/Services/AutostartEntry.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;
using EntryState = AutostartEntry::State;

// The configuration folder is not created here, so install has to make it before it can write the
// entry.
struct AutostartHome {
    AutostartHome() {
        fs::create_directories(program.parent_path());
        testing::writeFile(program, "#!/bin/sh\n", 0755);
    }

    // The executable is a parameter so that a test can register a program that does not exist,
    // with the other values unchanged.
    [[nodiscard]] AutostartEntry entry(const fs::path& executable) const {
        return AutostartEntry(root / "config/autostart", "com.example.mirelund.app", executable, {"--login-item"},
                              "Mirelund");
    }

    // Must stay above program, whose initializer builds on it.
    testing::TempRoot root;
    fs::path program = root / "Mirelund.app/Contents/MacOS/Mirelund";
};

TEST(AutostartEntry, IsWrittenForTheDesktopToReadAndRemoved) {
    AutostartHome home;
    const auto entry = home.entry(home.program);
    EXPECT_EQ(entry.state(), EntryState::absent);

    ASSERT_TRUE(entry.install());

    EXPECT_EQ(entry.file(), home.root / "config/autostart/com.example.mirelund.app.desktop");
    // The whole text is compared, so key order and the final newline count too. The later tests
    // append lines to this text and rely on that newline.
    EXPECT_EQ(testing::contentsOf(entry.file()),
              "[Desktop Entry]\nType=Application\nName=Mirelund\nExec=" + home.program.string() +
                  " --login-item\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(entry.state(), EntryState::enabled);
    EXPECT_EQ(home.root.names(home.root / "config/autostart"),
              (std::set<std::string>{"com.example.mirelund.app.desktop"}))
        << "no temporary file is left";

    ASSERT_TRUE(entry.remove());
    EXPECT_EQ(entry.state(), EntryState::absent);
    EXPECT_TRUE(entry.remove()) << "an entry already gone is no failure";
}

// Only contents() is called, so the folder /nowhere is not needed and nothing is written.
TEST(AutostartEntry, QuotesWhatTheExecLineWouldSplitOrExpand) {
    // The literals carry C++ escapes on top of the file's own. A dollar sign gets one backslash
    // from quoting, which the string escaping doubles, so the file holds two. A backslash in the
    // path becomes two by quoting and four in the file. A percent sign is doubled.
    const struct {
        const char* path;
        std::vector<std::string> arguments;
        const char* exec;
    } cases[] = {
        {"/opt/Mirelund.app/Contents/MacOS/Mirelund", {}, "Exec=/opt/Mirelund.app/Contents/MacOS/Mirelund\n"},
        {"/home/a b/Mirelund", {}, "Exec=\"/home/a b/Mirelund\"\n"},
        {"/home/$x/M", {}, "Exec=\"/home/\\\\$x/M\"\n"},
        {"/home/a\\b/M", {}, "Exec=\"/home/a\\\\\\\\b/M\"\n"},
        {"/home/100%/M", {}, "Exec=\"/home/100%%/M\"\n"},
        {"/opt/M", {"--login-item", "a b"}, "Exec=/opt/M --login-item \"a b\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const AutostartEntry entry("/nowhere", "x", c.path, c.arguments, "Mirelund");
        EXPECT_TRUE(entry.contents().contains(c.exec)) << entry.contents();
    }
}

TEST(AutostartEntry, ReadsWhatTheDesktopOrTheUserMadeOfTheEntry) {
    const struct {
        const char* name;
        const char* edit; // appended to our own entry; nullptr writes `replacement` instead
        const char* replacement;
        EntryState state;
    } cases[] = {
        {"turned off by the desktop", "Hidden=true\n", nullptr, EntryState::turnedOff},
        {"turned off in GNOME's settings", nullptr,
         "[Desktop Entry]\nType=Application\nExec={}\nX-GNOME-Autostart-enabled=false\n", EntryState::turnedOff},
        {"pointing at another program", nullptr, "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n",
         EntryState::broken},
        {"running our program without its arguments", nullptr, "[Desktop Entry]\nType=Application\nExec={}\n",
         EntryState::broken},
        {"not an entry at all", nullptr,
         "\x7f"
         "ELF",
         EntryState::broken},
        {"a key of another group", "[Desktop Action x]\nHidden=true\n", nullptr, EntryState::enabled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutostartHome home;
        const auto entry = home.entry(home.program);
        ASSERT_TRUE(entry.install());
        // Appended text lands in the group the entry ended with, so a bare Hidden key counts as
        // the entry's own, while one after a new group header does not.
        std::string text = c.edit != nullptr ? entry.contents() + c.edit : std::string(c.replacement);
        if (const auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, home.program.string());
        testing::writeFile(entry.file(), text);

        EXPECT_EQ(entry.state(), c.state);

        ASSERT_TRUE(entry.install());
        EXPECT_EQ(entry.state(), EntryState::enabled) << "registering again replaces it";
    }

    AutostartHome moved;
    // The file is exactly what install wrote, so only the missing program can make the state
    // broken.
    const auto entry = moved.entry(moved.root / "Gone.app/Contents/MacOS/Mirelund");
    ASSERT_TRUE(entry.install());
    EXPECT_EQ(entry.state(), EntryState::broken) << "the program it runs is gone";
}

} // namespace
} // namespace mirelund::platform
