#include "AppFeature/Blocklists/BlocklistStore.h"
#include "AppFeatureTests/Blocklists/BlocklistFixtures.h"
#include "MirelundCore/Coding/Json.h"
#include "Platform/Observation/Observer.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace mirelund::app {
namespace {

using platform::LogLevel;
using platform::testing::CaptureLogSink;
using platform::testing::contentsOf;
using platform::testing::TempRoot;
using platform::testing::writeFile;
using testing::makeList;

constexpr JsonStyle kFileStyle{KeyOrder::sorted, Layout::pretty};
const std::string kSeededRecord = "{\n  \"done\": [\n    \"2026-10-youtube-nocookie\"\n  ],\n  \"relinkOwed\": false\n}";

class BlocklistStoreTest : public ::testing::Test {
protected:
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
    ASSERT_EQ(json.size(), 7u);
    for (const auto& list : json) {
        SCOPED_TRACE(list.dump());
        EXPECT_EQ(list.at("apps"), nlohmann::json::array());
        EXPECT_EQ(list.contains("note"), list.at("name") == "Adult");
        for (const auto& [key, value] : list.items()) EXPECT_FALSE(value.is_null()) << key;
    }
    EXPECT_TRUE(text.starts_with("[\n  {\n    \"apps\": [],\n    \"domains\": [\n      \"reddit.com\",")) << text;
    EXPECT_EQ(contentsOf(additionsPath_), kSeededRecord);
    EXPECT_EQ(log_->messages(LogLevel::error), std::vector<std::string>{});

    auto again = open();
    EXPECT_EQ(again->lists(), Blocklist::curatedDefaults());
    EXPECT_EQ(contentsOf(listsPath_), text);
}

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

TEST_F(BlocklistStoreTest, AnUnreadableFileIsSetAsideByteForByteAndReplacedByTheBuiltIns) {
    std::filesystem::create_directories(folder_);
    struct Case { const char* name; std::string bytes; const char* failure; };
    const Case cases[] = {
        {"not JSON", "\xFFnot JSON {", "malformed JSON"},
        {"a list without domains", R"([{"id":"00000000-0000-0000-0000-000000000001","name":"W"}])",
         "missing key at [0].domains"},
        {"an object", R"({"lists":[]})", "expected array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_->clear();
        writeFile(listsPath_, c.bytes);
        writeFile(additionsPath_, R"({"done":["from-elsewhere"],"relinkOwed":true})");
        auto store = open();
        // Each failure overwrites the copy the one before left.
        EXPECT_EQ(contentsOf(brokenPath_), c.bytes);
        EXPECT_EQ(contentsOf(listsPath_), builtInsText());
        EXPECT_EQ(store->lists(), Blocklist::curatedDefaults());
        EXPECT_EQ(store->loadFailure(), c.failure);
        EXPECT_EQ(log_->messages(LogLevel::error), std::vector<std::string>{std::string("lists.json unreadable: ") + c.failure});
        EXPECT_TRUE(store->relinkOwed());
        EXPECT_EQ(contentsOf(additionsPath_),
                  "{\n  \"done\": [\n    \"2026-10-youtube-nocookie\",\n    \"from-elsewhere\"\n  ],\n  \"relinkOwed\": true\n}");
    }
}

TEST_F(BlocklistStoreTest, AnUnreadableFileThatCannotBeSetAsideIsNeverWrittenOver) {
    std::filesystem::create_directories(folder_);
    const std::string users = "[{\"id\": \"not quite JSON";
    writeFile(listsPath_, users);
    // A folder in the way of "lists.json.broken": neither removed nor replaced by a rename or a copy, even by root.
    std::filesystem::create_directories(brokenPath_ / "keep");

    auto store = open();
    EXPECT_EQ(contentsOf(listsPath_), users);
    EXPECT_EQ(store->lists(), Blocklist::curatedDefaults());
    EXPECT_EQ(store->loadFailure(), "malformed JSON");
    EXPECT_FALSE(std::filesystem::exists(additionsPath_));
    const auto errors = log_->messages(LogLevel::error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "lists.json unreadable: malformed JSON");
    EXPECT_TRUE(errors[1].starts_with("could not save lists: ")) << errors[1];

    // An edit stays in memory while the user's file cannot be kept.
    store->add(makeList("Work", {"example.com"}));
    EXPECT_EQ(contentsOf(listsPath_), users);
    EXPECT_EQ(store->lists().size(), 8u);

    // Once the way is clear, the next save sets the file aside first.
    std::filesystem::remove_all(brokenPath_);
    store->add(makeList("Play", {"example.org"}, {}, 2));
    EXPECT_EQ(contentsOf(brokenPath_), users);
    EXPECT_EQ(contentsOf(listsPath_), encodeJsonText(store->lists(), kFileStyle));
    EXPECT_EQ(open()->lists(), store->lists());
}

TEST_F(BlocklistStoreTest, AppliesPendingAdditionsOnceToTheUsersLists) {
    const auto video = makeList("Video", {"youtube.com", "youtu.be", "vimeo.com"});
    const auto news = makeList("News", {"youtube.com"}, {}, 2);
    writeLists({news, video});
    writeFile(additionsPath_, R"({"done":["from-a-newer-build"],"relinkOwed":false})");

    auto store = open();
    auto expected = video;
    expected.domains = {"youtube.com", "youtu.be", "youtube-nocookie.com", "vimeo.com"};
    EXPECT_EQ(store->lists(), (std::vector<Blocklist>{news, expected}));
    EXPECT_EQ(contentsOf(listsPath_), encodeJsonText(store->lists(), kFileStyle));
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
    std::filesystem::create_directories(root_ / "support");
    writeFile(folder_, "a file where the folder belongs");
    auto store = open();
    EXPECT_EQ(store->lists(), Blocklist::curatedDefaults());
    store->add(makeList("Work", {"example.com"}));
    EXPECT_EQ(store->lists().size(), 8u);
    const auto errors = log_->messages(LogLevel::error);
    ASSERT_EQ(errors.size(), 2u);
    for (const auto& error : errors) EXPECT_TRUE(error.starts_with("could not save lists: ")) << error;
}

TEST_F(BlocklistStoreTest, ViewsReadingTheListsEvaluateAgainAfterEveryEditButNotAfterAnEqualAssignment) {
    platform::testing::ManualClock clock;
    auto main = clock.makeQueue("main");
    platform::ObservationScheduler scheduler(*main);
    auto store = open();
    int listsViews = 0;
    int failureViews = 0;
    platform::Observer listsView(scheduler, [&] { (void)store->lists(); ++listsViews; });
    platform::Observer failureView(scheduler, [&] { (void)store->loadFailure(); ++failureViews; });
    listsView.evaluate();
    failureView.evaluate();

    const auto work = makeList("Work", {"example.com"});
    struct Step { const char* name; std::function<void()> change; int heard; };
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
    EXPECT_EQ(failureViews, 1);
}

// Sets environment variables for one scope and puts back what was there.
class ScopedEnvironment {
public:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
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
    environment.set("MIRELUND_ROOT", root.path().c_str());
    environment.set("XDG_DATA_HOME", "/home/ann/data");
    EXPECT_EQ(BlocklistStore::defaultDirectory(), root / "home/ann/data/mirelund/com.example.mirelund.app");
    environment.set("XDG_DATA_HOME", "");
    environment.set("HOME", "/home/ann");
    EXPECT_EQ(BlocklistStore::defaultDirectory(), root / "home/ann/.local/share/mirelund/com.example.mirelund.app");
}

} // namespace
} // namespace mirelund::app
