// The two shortcuts as this system offers them: the desktop entry's actions, one per shortcut, named by its
// first phrase in this system's words and running the command.

#include "MirelundCore/Text/PlatformWords.h"
#include "AppFeature/Intents/MirelundShortcuts.h"
#include "AppFeature/Intents/SiriPhrases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace mirelund::app {
namespace {

// Each group of the entry, by its header, as key-value pairs.
std::map<std::string, std::map<std::string, std::string>> desktopGroups(const std::string& path) {
    std::ifstream file(path);
    std::map<std::string, std::map<std::string, std::string>> groups;
    std::string group;
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with("[")) group = line.substr(1, line.size() - 2);
        else if (const auto equals = line.find('='); equals != std::string::npos)
            groups[group][line.substr(0, equals)] = line.substr(equals + 1);
    }
    return groups;
}

TEST(ShortcutActions, AreTheDesktopEntrysActions) {
    const auto groups = desktopGroups(MIRELUND_DESKTOP_ENTRY);
    ASSERT_TRUE(groups.contains("Desktop Entry"));
    std::string actions;
    for (const auto& shortcut : MirelundShortcuts::appShortcuts()) {
        actions += std::string(shortcut.actionID) + ";";
        const auto group = "Desktop Action " + std::string(shortcut.actionID);
        SCOPED_TRACE(group);
        ASSERT_TRUE(groups.contains(group));
        EXPECT_EQ(groups.at(group).at("Name"),
                  PlatformWords::forLinux(AppShortcut::spoken(shortcut.phrases.front(), "Mirelund")));
        EXPECT_EQ(groups.at(group).at("Exec"),
                  "/opt/Mirelund.app/Contents/MacOS/mirelund " + std::string(shortcut.commandAction) + " --desktop");
        for (const auto& phrase : shortcut.phrases) {
            const auto places = std::ranges::count_if(phrase, [](const AppShortcut::Piece& piece) {
                return piece.kind == AppShortcut::Piece::Kind::applicationName;
            });
            EXPECT_EQ(places, 1) << AppShortcut::spoken(phrase, "Mirelund");
        }
    }
    EXPECT_EQ(groups.at("Desktop Entry").at("Actions"), actions);
    const auto shortcuts = MirelundShortcuts::appShortcuts();
    EXPECT_EQ(AppShortcut::spoken(shortcuts[0].phrases.front(), "Mirelund"), SiriPhrases::start);
    EXPECT_EQ(AppShortcut::spoken(shortcuts[1].phrases.front(), "Mirelund"), SiriPhrases::timeLeft);
    EXPECT_EQ(AppShortcut::spoken(shortcuts[0].phrases[7], "Mirelund"), "Block for [duration] with Mirelund");
}

} // namespace
} // namespace mirelund::app
