/*
 * Runs a store against real files in a temporary folder and compares the bytes on disk, the lists
 * in memory and the logged messages after a start or an edit. A new store on the same folder
 * stands for the next launch, so what it reports has gone through the files. Three things are
 * followed together: lists.json, its numbered set-aside copies, and list-additions.json, which
 * records the additions already made and whether a relink is owed. The failure tests keep to one
 * rule: a file that could not be read or kept is not written over.
 */
#include "AppFeature/Blocklists/BlocklistStore.h"
#include "AppFeatureTests/Blocklists/BlocklistFixtures.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/Files/PersonalFile.h"
#include "Platform/Observation/Observer.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FailingSyscall.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <set>
#include <sys/syscall.h>
#include <unistd.h>

namespace mirelund::app {
namespace {

using platform::LogLevel;
using platform::testing::CaptureLogSink;
using platform::testing::contentsOf;
using platform::testing::TempRoot;
using platform::testing::writeFile;
using testing::makeList;

constexpr JsonStyle kFileStyle{KeyOrder::sorted, Layout::pretty};
// The record once the one known addition is done and no relink is owed. Tests compare it byte for
// byte, so key order and indentation count.
const std::string kSeededRecord =
    "{\n  \"done\": [\n    \"2026-10-youtube-nocookie\"\n  ],\n  \"relinkOwed\": false\n}";

class BlocklistStoreTest : public ::testing::Test {
protected:
    // Each call loads from disk again, while the log is shared by every store of a test, so its
    // messages pile up until clear() is called.
    std::unique_ptr<BlocklistStore> open() { return std::make_unique<BlocklistStore>(folder_, log_); }
    void writeLists(const std::vector<Blocklist>& lists) {
        std::filesystem::create_directories(folder_);
        writeFile(listsPath_, encodeJsonText(lists, kFileStyle));
    }
    std::string builtInsText() const { return encodeJsonText(Blocklist::curatedDefaults(), kFileStyle); }

    TempRoot root_;
    std::filesystem::path folder_ = root_ / "support/com.example.mirelund.app";
    std::filesystem::path listsPath_ = folder_ / "lists.json";
    std::filesystem::path brokenPath_ = folder_ / "lists.json.broken";
    std::filesystem::path additionsPath_ = folder_ / "list-additions.json";
    std::shared_ptr<CaptureLogSink> log_ = std::make_shared<CaptureLogSink>();
};

TEST_F(BlocklistStoreTest, FirstStartWritesTheBuiltInListsAndRecordsEveryAddition) {
    auto store = open();
    EXPECT_EQ(store->lists(), Blocklist::curatedDefaults());
    EXPECT_EQ(store->loadFailure(), std::nullopt);
    EXPECT_FALSE(store->relinkOwed());

    const auto text = contentsOf(listsPath_);
    EXPECT_EQ(text, builtInsText());
    const auto json = nlohmann::json::parse(text);
    // Seven built-in lists; the tests that add one and then expect eight rest on this count.
    ASSERT_EQ(json.size(), 7u);
    for (const auto& list : json) {
        SCOPED_TRACE(list.dump());
        EXPECT_EQ(list.at("apps"), nlohmann::json::array());
        EXPECT_EQ(list.contains("note"), list.at("name") == "Adult");
        // An absent optional field is left out of the file rather than written as null.
        for (const auto& [key, value] : list.items()) EXPECT_FALSE(value.is_null()) << key;
    }
    EXPECT_TRUE(text.starts_with("[\n  {\n    \"apps\": [],\n    \"domains\": [\n      \"reddit.com\",")) << text;
    EXPECT_EQ(contentsOf(additionsPath_), kSeededRecord);
    EXPECT_EQ(log_->messages(LogLevel::error), std::vector<std::string>{});

    auto again = open();
    EXPECT_EQ(again->lists(), Blocklist::curatedDefaults());
    EXPECT_EQ(contentsOf(listsPath_), text);
}

// A present but empty array means no lists, unlike a missing file, which brings in the built-ins.
// The addition finds nothing to change and is recorded as done all the same.
TEST_F(BlocklistStoreTest, AnEmptyArrayIsNoListsAndNothingIsSetAside) {
    std::filesystem::create_directories(folder_);
    writeFile(listsPath_, "[]");
    auto store = open();
    EXPECT_TRUE(store->lists().empty());
    EXPECT_EQ(store->loadFailure(), std::nullopt);
    EXPECT_EQ(contentsOf(listsPath_), "[]");
    EXPECT_FALSE(std::filesystem::exists(brokenPath_));
    EXPECT_EQ(contentsOf(additionsPath_), kSeededRecord);
}

TEST_F(BlocklistStoreTest, ADamagedFileIsSetAsideByteForByteNeverOverAnEarlierCopyAndReplacedByTheBuiltIns) {
    std::filesystem::create_directories(folder_);
    struct Case {
        const char* name;
        std::string bytes;
        const char* failure;
        const char* keptAs;
    };
    const Case cases[] = {
        {"not JSON", "\xFFnot JSON {", "malformed JSON", "lists.json.broken"},
        {"a list without domains", R"([{"id":"00000000-0000-0000-0000-000000000001","name":"W"}])",
         "missing key at [0].domains", "lists.json.broken.2"},
        {"an object", R"({"lists":[]})", "expected array", "lists.json.broken.3"},
        {"cut short", R"([{"apps":[],"domains":["example.com"],"id":"0000)", "malformed JSON", "lists.json.broken.4"},
    };
    // The rounds share one folder and its copies pile up: the first damaged file becomes
    // lists.json.broken, the second finds that name taken and becomes lists.json.broken.2, and so
    // on to .4. Reordering the cases would break the expected names.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_->clear();
        writeFile(listsPath_, c.bytes);
        // A record with another id and an owed relink shows that replacing the lists keeps both:
        // the known addition joins the done ids in sorted order and the relink stays owed.
        writeFile(additionsPath_, R"({"done":["from-elsewhere"],"relinkOwed":true})");
        auto store = open();
        EXPECT_EQ(store->keptAs(), c.keptAs);
        EXPECT_EQ(contentsOf(folder_ / c.keptAs), c.bytes);
        EXPECT_EQ(contentsOf(listsPath_), builtInsText());
        EXPECT_EQ(store->lists(), Blocklist::curatedDefaults());
        EXPECT_EQ(store->loadFailure(), c.failure);
        EXPECT_EQ(log_->messages(LogLevel::error),
                  std::vector<std::string>{std::string("lists.json unreadable: ") + c.failure});
        EXPECT_TRUE(store->relinkOwed());
        EXPECT_EQ(contentsOf(additionsPath_), "{\n  \"done\": [\n    \"2026-10-youtube-nocookie\",\n    "
                                              "\"from-elsewhere\"\n  ],\n  \"relinkOwed\": true\n}");
    }
    // Every earlier copy is still there.
    EXPECT_EQ(contentsOf(brokenPath_), cases[0].bytes);
    EXPECT_EQ(contentsOf(folder_ / "lists.json.broken.2"), cases[1].bytes);
}

TEST_F(BlocklistStoreTest, ADamagedFileThatCannotBeSetAsideIsNeverWrittenOver) {
    std::filesystem::create_directories(folder_);
    const std::string users = "[{\"id\": \"not quite JSON";
    writeFile(listsPath_, users);
    // Every name a copy may take is taken by an earlier one.
    writeFile(brokenPath_, "copy 1");
    // The unnumbered copy counts as the first, so numbering starts at 2 and runs up to and
    // including the limit.
    for (int number = 2; number <= maxSetAsideCopies; ++number)
        writeFile(folder_ / ("lists.json.broken." + std::to_string(number)), "copy");

    auto store = open();
    EXPECT_EQ(contentsOf(listsPath_), users);
    EXPECT_EQ(store->lists(), Blocklist::curatedDefaults());
    EXPECT_EQ(store->loadFailure(), "malformed JSON");
    EXPECT_EQ(store->keptAs(), std::nullopt);
    // With the lists unsaved, no addition may be marked as done either, or a later launch would
    // skip it.
    EXPECT_FALSE(std::filesystem::exists(additionsPath_));
    const auto errors = log_->messages(LogLevel::error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "lists.json unreadable: malformed JSON");
    EXPECT_TRUE(errors[1].starts_with("could not save lists: lists.json could not be set aside")) << errors[1];

    // An edit stays in memory while the user's file cannot be kept.
    store->add(makeList("Work", {"example.com"}));
    EXPECT_EQ(contentsOf(listsPath_), users);
    EXPECT_EQ(store->lists().size(), 8u);

    // Once a name is free, the next save sets the file aside there first.
    std::filesystem::remove(folder_ / "lists.json.broken.7");
    // This save tries the set-aside again, finds number 7 free and puts the damaged bytes there
    // before it writes. The file then holds nine lists: seven built-ins, Work from the earlier
    // unsaved edit, and Play.
    store->add(makeList("Play", {"example.org"}, {}, 2));
    EXPECT_EQ(store->keptAs(), "lists.json.broken.7");
    EXPECT_EQ(contentsOf(folder_ / "lists.json.broken.7"), users);
    EXPECT_EQ(contentsOf(brokenPath_), "copy 1");
    EXPECT_EQ(contentsOf(listsPath_), encodeJsonText(store->lists(), kFileStyle));
    EXPECT_EQ(open()->lists(), store->lists());
}

// A disk that fails the first read of "lists.json" (its open, its status or its bytes) is no first run and no
// damaged file: the person's lists and additions stay as they were, nothing is set aside or written, and the model
// says it could not read them. The next launch reads them.
TEST_F(BlocklistStoreTest, AFailingDiskAtLaunchWritesNothingOverThePersonsListsAndTheNextLaunchReadsThem) {
    const std::vector<Blocklist> users{makeList("Work", {"example.com"}), makeList("Video", {"youtube.com"}, {}, 2)};
    writeLists(users);
    writeFile(additionsPath_, kSeededRecord);
    const auto listsBytes = contentsOf(listsPath_);
    struct Case {
        const char* name;
        long syscall;
    };
    // Each call breaks a different step of reading the file: opening it, asking for its status,
    // fetching its bytes. All three must end the same way, with no lists in memory instead of the
    // built-ins, so that an unread file is not mistaken for a missing one.
    for (const auto& c : {Case{"open", SYS_openat}, Case{"status", SYS_newfstatat}, Case{"read", SYS_pread64}}) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(platform::testing::holdsWhileFailing(c.syscall, EIO, [&] {
            auto store = open();
            return store->lists().empty() && store->loadFailure() &&
                   store->loadFailure()->ends_with("Input/output error") && !store->keptAs();
        }));
        EXPECT_EQ(contentsOf(listsPath_), listsBytes);
        EXPECT_EQ(contentsOf(additionsPath_), kSeededRecord);
        EXPECT_EQ(root_.names(folder_), (std::set<std::string>{"list-additions.json", "lists.json"}));
    }
    auto again = open();
    EXPECT_EQ(again->lists(), users);
    EXPECT_EQ(again->loadFailure(), std::nullopt);
}

// A dotfiles manager's link: followed to the person's own file, whose writes land there; a link to a file that is
// not the person's is refused, written nowhere, and read again at the next edit, which keeps both.
TEST_F(BlocklistStoreTest, ALinkedListsFileIsFollowedToThePersonsOwnFileOrRefusedUntilTheNextEdit) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    std::filesystem::create_directories(folder_);
    const auto dotfiles = root_ / "dotfiles";
    std::filesystem::create_directories(dotfiles);
    const std::vector<Blocklist> users{makeList("Work", {"example.com"})};
    writeFile(dotfiles / "lists.json", encodeJsonText(users, kFileStyle));
    writeFile(additionsPath_, kSeededRecord);
    std::filesystem::create_symlink(dotfiles / "lists.json", listsPath_);
    // Giving the target to another owner makes the store refuse to follow the link; the error
    // names the link's path, not the target's.
    ASSERT_EQ(::chown((dotfiles / "lists.json").c_str(), 65534, 65534), 0);

    auto store = open();
    EXPECT_TRUE(store->lists().empty());
    EXPECT_EQ(store->loadFailure(), "follow of " + listsPath_.string() + " failed: Operation not permitted");
    const auto play = makeList("Play", {"example.org"}, {}, 2);
    store->add(play);
    EXPECT_EQ(store->lists(), std::vector<Blocklist>{play});
    EXPECT_EQ(contentsOf(dotfiles / "lists.json"), encodeJsonText(users, kFileStyle));
    EXPECT_TRUE(std::filesystem::is_symlink(listsPath_));
    EXPECT_EQ(log_->messages(LogLevel::error).back(),
              "could not save lists: lists.json could not be read, and is not written over");

    ASSERT_EQ(::chown((dotfiles / "lists.json").c_str(), ::geteuid(), ::getegid()), 0);
    const auto news = makeList("News", {"example.net"}, {}, 3);
    // Now the read succeeds, and the person's lists are joined with those made meanwhile: Work
    // from the file comes first, then Play, then News. The save goes through the link, which must
    // still be a link afterwards.
    store->add(news);
    const std::vector<Blocklist> all{users[0], play, news};
    EXPECT_EQ(store->lists(), all);
    EXPECT_EQ(store->loadFailure(), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_symlink(listsPath_));
    EXPECT_EQ(contentsOf(dotfiles / "lists.json"), encodeJsonText(all, kFileStyle));
    EXPECT_EQ(open()->lists(), all);
}

// The person took the addition's domain out of their Video list; a record that cannot be read, or is damaged,
// must not put it back.
TEST_F(BlocklistStoreTest, AnAdditionsRecordThatCannotBeReadNeverUndoesThePersonsEdit) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    // The list is named Video and holds youtube.com, so the pending addition would fit it; a store
    // that took an unreadable record for an empty one would put youtube-nocookie.com back.
    const std::vector<Blocklist> users{makeList("Video", {"youtube.com", "youtu.be", "vimeo.com"})};
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::set<std::string> names;
    };
    const Case cases[] = {
        {"damaged",
         [&] { writeFile(additionsPath_, "{\"done\": [\"2026-10-you"); },
         {"list-additions.json", "list-additions.json.broken", "lists.json"}},
        {"a link to another's file",
         [&] {
             writeFile(root_ / "elsewhere.json", kSeededRecord);
             (void)::chown((root_ / "elsewhere.json").c_str(), 65534, 65534);
             std::filesystem::create_symlink(root_ / "elsewhere.json", additionsPath_);
         },
         {"list-additions.json", "lists.json"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, since the first leaves a set-aside copy and a
        // record behind. The lists are written before the record is spoiled because writeLists
        // creates the folder.
        std::filesystem::remove_all(folder_);
        writeLists(users);
        const auto listsBytes = contentsOf(listsPath_);
        c.spoil();
        log_->clear();
        auto store = open();
        EXPECT_EQ(store->lists(), users);
        EXPECT_EQ(contentsOf(listsPath_), listsBytes);
        EXPECT_EQ(root_.names(folder_), c.names);
        const auto errors = log_->messages(LogLevel::error);
        ASSERT_FALSE(errors.empty());
        EXPECT_TRUE(errors[0].starts_with("list-additions.json unreadable: ")) << errors[0];
        EXPECT_EQ(open()->lists(), users);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(additionsPath_));
    EXPECT_EQ(contentsOf(root_ / "elsewhere.json"), kSeededRecord);
}

TEST_F(BlocklistStoreTest, AppliesPendingAdditionsOnceToTheUsersLists) {
    const auto video = makeList("Video", {"youtube.com", "youtu.be", "vimeo.com"});
    // News holds youtube.com too, yet must stay as it is: holding that domain is not enough to
    // receive the addition.
    const auto news = makeList("News", {"youtube.com"}, {}, 2);
    writeLists({news, video});
    writeFile(additionsPath_, R"({"done":["from-a-newer-build"],"relinkOwed":false})");

    auto store = open();
    auto expected = video;
    // The new name lands straight after youtu.be, before vimeo.com, and not at the end.
    expected.domains = {"youtube.com", "youtu.be", "youtube-nocookie.com", "vimeo.com"};
    EXPECT_EQ(store->lists(), (std::vector<Blocklist>{news, expected}));
    EXPECT_EQ(contentsOf(listsPath_), encodeJsonText(store->lists(), kFileStyle));
    // The start changed a list, so a relink becomes owed. The id of an addition this store does
    // not know is kept in the record.
    EXPECT_TRUE(store->relinkOwed());
    EXPECT_EQ(contentsOf(additionsPath_), "{\n  \"done\": [\n    \"2026-10-youtube-nocookie\",\n    "
                                          "\"from-a-newer-build\"\n  ],\n  \"relinkOwed\": true\n}");
    EXPECT_EQ(log_->messages(LogLevel::notice), std::vector<std::string>{"added youtube-nocookie.com to 1 list(s)"});

    // Done once: the user may take the name out again for good.
    store->update(video);
    log_->clear();
    EXPECT_EQ(open()->lists(), (std::vector<Blocklist>{news, video}));
    EXPECT_EQ(log_->messages(), std::vector<std::string>{});
}

TEST_F(BlocklistStoreTest, AnAdditionThatFitsNoListIsStillRecordedAndTheFileIsLeftAlone) {
    std::filesystem::create_directories(folder_);
    // Written without the file style, so a save by the store would show up as different bytes. The
    // name is Videos, not Video, so no list takes the addition and no relink is owed.
    const std::string compact = encodeJsonText(std::vector<Blocklist>{makeList("Videos", {"youtube.com"})});
    writeFile(listsPath_, compact);
    auto store = open();
    EXPECT_EQ(contentsOf(listsPath_), compact);
    EXPECT_FALSE(store->relinkOwed());
    EXPECT_EQ(contentsOf(additionsPath_), kSeededRecord);
}

TEST_F(BlocklistStoreTest, EditsAreSavedAndOnlyWhereTheyChangeSomething) {
    auto store = open();
    const auto work = makeList("Work", {"example.com"});
    store->add(work);
    auto changed = work;
    changed.domains.push_back("example.org");
    store->update(changed);
    EXPECT_EQ(open()->lists().back(), changed);

    // With the file gone, its coming back shows that a save took place. An update for an unknown
    // id saves nothing, while a remove for an unknown id still writes the file.
    std::filesystem::remove(listsPath_);
    store->update(makeList("Nowhere", {}, {}, 99));
    EXPECT_FALSE(std::filesystem::exists(listsPath_));
    store->remove(makeList("Nowhere", {}, {}, 99).id);
    EXPECT_EQ(contentsOf(listsPath_), encodeJsonText(store->lists(), kFileStyle));

    store->remove(work.id);
    EXPECT_EQ(store->lists(), Blocklist::curatedDefaults());
    EXPECT_EQ(open()->lists(), Blocklist::curatedDefaults());
}

TEST_F(BlocklistStoreTest, RelinkOwedIsWrittenOncePerChange) {
    auto store = open();
    store->oweRelink();
    EXPECT_TRUE(store->relinkOwed());
    EXPECT_EQ(decodeJsonText<ListAdditionsRecord>(contentsOf(additionsPath_))->relinkOwed, true);

    // Removing the record shows whether the next call writes: a relink already owed is no change,
    // so the file stays away until relinked() turns the flag back.
    std::filesystem::remove(additionsPath_);
    store->oweRelink();
    EXPECT_FALSE(std::filesystem::exists(additionsPath_));

    store->relinked();
    EXPECT_FALSE(store->relinkOwed());
    EXPECT_EQ(contentsOf(additionsPath_), kSeededRecord);
    store->oweRelink();
    EXPECT_TRUE(open()->relinkOwed());
}

TEST_F(BlocklistStoreTest, AFailedSaveKeepsTheChangeInMemoryAndRecordsNothing) {
    std::filesystem::create_directories(folder_);
    // Writes fail as if the disk were full. The start cannot save the built-ins and the edit
    // cannot save Work, which makes two errors, while memory goes on to hold 7 + 1 = 8 lists.
    EXPECT_TRUE(platform::testing::holdsWhileFailing(SYS_write, ENOSPC, [&] {
        auto store = open();
        if (store->lists() != Blocklist::curatedDefaults()) return false;
        store->add(makeList("Work", {"example.com"}));
        const auto errors = log_->messages(LogLevel::error);
        return store->lists().size() == 8u && errors.size() == 2u &&
               std::ranges::all_of(
                   errors, [](const std::string& error) { return error.starts_with("could not save lists: "); });
    }));
    // Neither file, nor a half-written one, may remain: a record without its lists would mark an
    // addition as done that was not saved.
    EXPECT_EQ(root_.names(folder_), std::set<std::string>{});
}

TEST_F(BlocklistStoreTest, ViewsReadingTheListsEvaluateAgainAfterEveryEditButNotAfterAnEqualAssignment) {
    platform::testing::ManualClock clock;
    auto main = clock.makeQueue("main");
    platform::ObservationScheduler scheduler(*main);
    auto store = open();
    int listsViews = 0;
    int failureViews = 0;
    platform::Observer listsView(scheduler, [&] {
        (void)store->lists();
        ++listsViews;
    });
    platform::Observer failureView(scheduler, [&] {
        (void)store->loadFailure();
        ++failureViews;
    });
    listsView.evaluate();
    failureView.evaluate();

    const auto work = makeList("Work", {"example.com"});
    struct Step {
        const char* name;
        std::function<void()> change;
        int heard;
    };
    // The steps run in order on one store, so later ones build on the added list. An update that
    // finds its list, and a remove even of an unknown id, count as a change although the lists end
    // up equal; an update that finds no list, and an equal setLists, wake nobody.
    const Step steps[] = {
        {"add", [&] { store->add(work); }, 1},
        {"update to an equal list", [&] { store->update(work); }, 1},
        {"update of no list", [&] { store->update(makeList("Nowhere", {}, {}, 9)); }, 0},
        {"remove of no list", [&] { store->remove(makeList("Nowhere", {}, {}, 9).id); }, 1},
        {"equal assignment", [&] { store->setLists(store->lists()); }, 0},
        {"assignment", [&] { store->setLists({work}); }, 1},
        {"relink owed", [&] { store->oweRelink(); }, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = listsViews;
        step.change();
        clock.runReady();
        EXPECT_EQ(listsViews - before, step.heard);
    }
    // Still 1 from the first evaluation: edits to the lists do not wake a view that read the load
    // failure alone.
    EXPECT_EQ(failureViews, 1);
}

// Sets environment variables for one scope and puts back what was there.
class ScopedEnvironment {
public:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // Copies the old value before setenv, which may change or free the text getenv pointed to,
        // and keeps an unset variable apart from an empty one.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        // Undoes in reverse so that a variable set twice ends at its first saved value:
        // XDG_DATA_HOME goes back to /home/ann/data, then to what it was before the test.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(BlocklistStoreFolders, TheLiveFolderIsTheApplicationsOwnInTheUsersDataFolderUnderTheRoot) {
    TempRoot root;
    ScopedEnvironment environment;
    // The root goes in front of the data folder even though that path is absolute. The expected
    // path has no leading slash, since joining an absolute path with std::filesystem would drop
    // the root.
    environment.set("MIRELUND_ROOT", root.path().c_str());
    environment.set("XDG_DATA_HOME", "/home/ann/data");
    EXPECT_EQ(BlocklistStore::defaultDirectory(), root / "home/ann/data/mirelund/com.example.mirelund.app");
    environment.set("XDG_DATA_HOME", "");
    // With no folder named by XDG_DATA_HOME, the data folder is .local/share under HOME, still
    // below the root.
    environment.set("HOME", "/home/ann");
    EXPECT_EQ(BlocklistStore::defaultDirectory(), root / "home/ann/.local/share/mirelund/com.example.mirelund.app");
}

} // namespace
} // namespace mirelund::app
