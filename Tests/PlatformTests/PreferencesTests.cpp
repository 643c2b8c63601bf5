#include "MirelundCore/Coding/Json.h"
#include "Platform/Paths/UserFolders.h"
#include "Platform/Preferences/FilePreferencesDomain.h"
#include "Platform/Preferences/PreferencesFile.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FailingSyscall.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::contentsOf;
using testing::writeFile;

constexpr std::string_view kDomain = "com.example.mirelund.app";

TEST(UserFolders, ConfigHomeComesFromXdgOrHome) {
    struct Case {
        const char* name;
        const char* xdg;
        const char* home;
        std::optional<std::string> configHome;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME wins", "/x/config", "/home/u", "/x/config"},
        {"relative XDG_CONFIG_HOME is ignored", "config", "/home/u", "/home/u/.config"},
        {"unset XDG_CONFIG_HOME", nullptr, "/home/u/", "/home/u/.config"},
        {"nothing absolute", "", "home", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto folders = UserFolders::fromEnvironmentValues(c.xdg, c.home);
        ASSERT_EQ(folders.has_value(), c.configHome.has_value());
        if (folders) { EXPECT_EQ(folders->configHome, fs::path(*c.configHome)); }
    }
    const UserFolders folders{"/home/u/.config"};
    EXPECT_EQ(preferencesFile(kDomain, folders), fs::path("/home/u/.config/com.example.mirelund.app.json"));
    EXPECT_EQ(preferencesLockFile(kDomain, folders), fs::path("/home/u/.config/.com.example.mirelund.app.lock"));
    EXPECT_EQ(preferencesFile("../evil", folders).error().problem, PathProblem::invalidName);
}

class PreferencesFileTest : public ::testing::Test {
protected:
    testing::TempRoot root;
    UserFolders folders{root / "config"};
    fs::path file = *preferencesFile(kDomain, folders);
    fs::path lockFile = *preferencesLockFile(kDomain, folders);
    testing::ManualClock clock;
    std::unique_ptr<SerialQueue> queue = clock.makeQueue("preferences");
    std::shared_ptr<testing::CaptureLogSink> sink = std::make_shared<testing::CaptureLogSink>();
    Logger log{sink, "com.example.mirelund.app", "preferences"};

    // Long enough for a watcher to find a file that has just appeared (it looks once a second) and for a burst
    // of changes to go quiet.
    void hearChanges() {
        for (int step = 0; step < 3; ++step) clock.advance(600ms);
    }

    std::unique_ptr<FilePreferencesDomain> open() {
        return std::make_unique<FilePreferencesDomain>(file, lockFile, *queue, log);
    }
};

// Each value is written by one domain object and read back by another that reads the file fresh: the JSON type
// survives (a Boolean is not 1, an integer is not a real).
TEST_F(PreferencesFileTest, ValuesKeepTheirJsonTypeThroughTheFile) {
    const std::vector<std::pair<std::string, Json>> values = {
        {"flag", Json(true)},
        {"one", Json(1)},
        {"real", Json(1800.5)},
        {"text", Json("1")},
        {"list", Json::array({"A", "B"})},
    };
    {
        auto writer = open();
        for (const auto& [key, value] : values) ASSERT_TRUE(writer->setValue(key, value));
        ASSERT_TRUE(writer->setValue("gone", Json(false)));
        ASSERT_TRUE(writer->setValue("gone", std::nullopt));
    }
    auto reader = open();
    for (const auto& [key, value] : values) {
        SCOPED_TRACE(key);
        auto read = reader->value(key);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->is_boolean(), value.is_boolean());
        EXPECT_EQ(read->is_number_integer(), value.is_number_integer());
        EXPECT_EQ(*read, value);
    }
    EXPECT_FALSE(reader->value("gone"));
    EXPECT_EQ(testing::modeOf(file) & 0777, 0600u);
    EXPECT_EQ(testing::modeOf(lockFile) & 0777, 0600u);
    EXPECT_EQ(root.names(folders.configHome),
              (std::set<std::string>{".com.example.mirelund.app.lock", "com.example.mirelund.app.json"}));
}

// A damaged file reads as empty and is set aside by the next write, never over an earlier copy.
TEST_F(PreferencesFileTest, ADamagedFileReadsAsEmptyAndIsSetAsideByTheNextWrite) {
    struct Case {
        const char* name;
        std::string contents;
        const char* problem;
    };
    const Case cases[] = {
        {"malformed", "{\"a\": ", "malformed JSON"},
        {"not an object", "[true]", "a preferences file holds one JSON object"},
        {"nested too deeply", "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}",
         "JSON nested too deeply"},
        {"too large", "{\"a\":\"" + std::string(kMaxPreferencesFileBytes, 'x') + "\"}", "File too large"},
    };
    std::vector<std::string> copies;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(folders.configHome);
        writeFile(file, c.contents, 0600);
        auto read = readPreferencesFile(file);
        EXPECT_TRUE(read.values.empty());
        ASSERT_TRUE(read.problem);
        EXPECT_FALSE(read.unreadable);
        EXPECT_NE(read.problem->find(c.problem), std::string::npos) << *read.problem;

        auto domain = open();
        EXPECT_FALSE(domain->value("a"));
        ASSERT_TRUE(domain->setValue("b", Json(2)));
        EXPECT_EQ(readPreferencesFile(file).values, (PreferenceValues{{"b", Json(2)}}));
        const auto copy = file.string() + ".broken" + (copies.empty() ? "" : "." + std::to_string(copies.size() + 1));
        EXPECT_EQ(contentsOf(copy), c.contents);
        copies.push_back(copy);
        fs::remove(file);
    }
    // A FIFO at the path is refused without waiting for a writer.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_TRUE(readPreferencesFile(file).problem);
    EXPECT_EQ(readPreferencesFile(root / "missing.json").problem, std::nullopt);
}

// A file that cannot be read now (a failing disk, a dotfiles link to a file that is not the person's) keeps every
// key: the write is refused with the reading's error and nothing replaces the file. Once it reads again, the
// next write keeps its keys.
TEST_F(PreferencesFileTest, AFileThatCannotBeReadRefusesTheWriteAndKeepsEveryKey) {
    fs::create_directories(folders.configHome);
    const std::string kept = "{\n  \"selectedDuration\": 1800,\n  \"showsCountdownInMenuBar\": true\n}";
    writeFile(file, kept, 0600);
    EXPECT_TRUE(platform::testing::holdsWhileFailing(SYS_pread64, EIO, [&] {
        auto domain = open();
        auto written = domain->setValue("whatsNewSeen", Json("2.0"));
        return !written && written.error().code == EIO && !domain->value("whatsNewSeen") &&
               sink->messages(LogLevel::error).size() == 1;
    }));
    EXPECT_EQ(contentsOf(file), kept);
    EXPECT_EQ(root.names(folders.configHome),
              (std::set<std::string>{"com.example.mirelund.app.json", ".com.example.mirelund.app.lock"}));

    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    const auto dotfiles = root / "dotfiles/mirelund.json";
    fs::create_directories(dotfiles.parent_path());
    fs::rename(file, dotfiles);
    fs::create_symlink(dotfiles, file);
    ASSERT_EQ(::chown(dotfiles.c_str(), 65534, 65534), 0);
    auto domain = open();
    EXPECT_FALSE(domain->value("selectedDuration"));
    auto refused = domain->setValue("whatsNewSeen", Json("2.0"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (FileError{"follow", file.string(), EPERM}));
    EXPECT_EQ(contentsOf(dotfiles), kept);

    // The person's own file behind the link: read, and written where it lies, the link kept.
    ASSERT_EQ(::chown(dotfiles.c_str(), ::geteuid(), ::getegid()), 0);
    ASSERT_TRUE(domain->setValue("whatsNewSeen", Json("2.0")));
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(readPreferencesFile(dotfiles).values, (PreferenceValues{{"selectedDuration", Json(1800)},
                                                                      {"showsCountdownInMenuBar", Json(true)},
                                                                      {"whatsNewSeen", Json("2.0")}}));
    EXPECT_EQ(open()->value("selectedDuration"), Json(1800));
}

// A file damaged under a running domain (a full disk cut another writer short) tells no one that every key went:
// the values stay, and the next write keeps them beside its change.
TEST_F(PreferencesFileTest, AFileDamagedUnderARunningDomainLosesNoKey) {
    auto domain = open();
    ASSERT_TRUE(domain->setValue("kept", Json("yes")));
    clock.runReady();
    std::vector<std::vector<std::string>> heard;
    auto handle = domain->subscribe([&](const auto& keys) { heard.push_back(keys); });
    writeFile(file, "{\"kept\": \"y", 0600);
    hearChanges();
    EXPECT_EQ(domain->value("kept"), Json("yes"));
    EXPECT_TRUE(heard.empty());

    ASSERT_TRUE(domain->setValue("added", Json(1)));
    EXPECT_EQ(readPreferencesFile(file).values, (PreferenceValues{{"added", Json(1)}, {"kept", Json("yes")}}));
    EXPECT_EQ(contentsOf(file.string() + ".broken"), "{\"kept\": \"y");
}

// Two holders of the file that each change a key of their own keep both changes, and each hears the other's.
TEST_F(PreferencesFileTest, WritersKeepEachOthersKeysAndHearThem) {
    auto first = open();
    auto second = open();
    clock.runReady(); // both are watching (for the file to appear) before anyone writes
    std::vector<std::vector<std::string>> heardByFirst;
    std::vector<std::vector<std::string>> heardBySecond;
    auto firstHandle = first->subscribe([&](const auto& keys) { heardByFirst.push_back(keys); });
    auto secondHandle = second->subscribe([&](const auto& keys) { heardBySecond.push_back(keys); });

    ASSERT_TRUE(first->setValue("fromFirst", Json(1)));
    ASSERT_TRUE(second->setValue("fromSecond", Json(2))); // before second heard the first write
    hearChanges();

    const PreferenceValues both{{"fromFirst", Json(1)}, {"fromSecond", Json(2)}};
    EXPECT_EQ(readPreferencesFile(file).values, both);
    EXPECT_EQ(first->value("fromSecond"), Json(2));
    EXPECT_EQ(second->value("fromFirst"), Json(1));
    EXPECT_EQ(heardByFirst, (std::vector<std::vector<std::string>>{{"fromSecond"}}));
    EXPECT_EQ(heardBySecond, (std::vector<std::vector<std::string>>{{"fromFirst"}}));
}

TEST_F(PreferencesFileTest, AnotherProcessesWriteIsHeard) {
    auto domain = open();
    ASSERT_TRUE(domain->setValue("kept", Json("yes")));
    clock.runReady(); // watching the file before the other process writes
    std::vector<std::vector<std::string>> heard;
    auto handle = domain->subscribe([&](const auto& keys) { heard.push_back(keys); });

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto update = updatePreferencesFile(
            file, lockFile, [](PreferenceValues& values) { values.insert_or_assign("updateRelaunch", Json(true)); });
        ::_exit(update ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_FALSE(domain->value("updateRelaunch")) << "read only once the change is heard";
    hearChanges();
    EXPECT_EQ(domain->value("updateRelaunch"), Json(true));
    EXPECT_EQ(domain->value("kept"), Json("yes"));
    EXPECT_EQ(heard, (std::vector<std::vector<std::string>>{{"updateRelaunch"}}));

    // A rewrite that changes nothing tells no one.
    writeFile(file, contentsOf(file), 0600);
    hearChanges();
    EXPECT_EQ(heard.size(), 1u);
}

// Another user who can open the lock file could hold it and stall every write.
TEST_F(PreferencesFileTest, ALockFileOthersCouldHoldIsRefused) {
    struct Case {
        const char* name;
        mode_t mode;
        bool givenToNobody;
    };
    const Case cases[] = {
        {"another user's", 0600, true},
        {"readable by others", 0644, false},
        {"writable by the group", 0620, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.givenToNobody && ::geteuid() != 0) continue; // only root can give a file away
        fs::create_directories(folders.configHome);
        writeFile(lockFile, "", c.mode);
        ASSERT_EQ(::chmod(lockFile.c_str(), c.mode), 0);
        if (c.givenToNobody) { ASSERT_EQ(::chown(lockFile.c_str(), 65534, 65534), 0); }
        auto domain = open();
        auto written = domain->setValue("a", Json(1));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, EPERM);
        EXPECT_FALSE(domain->value("a"));
        EXPECT_FALSE(fs::exists(file));
        fs::remove(lockFile);
    }
}

} // namespace
} // namespace mirelund::platform
