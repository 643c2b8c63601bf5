#include "MirelundCore/Files/FileSystem.h"

#include "MirelundCoreTests/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <regex>
#include <sys/stat.h>

namespace mirelund {
namespace {

using testing::FileSizeLimit;
using testing::TempFolder;

void put(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

TEST(FileSystem, AtomicWriteReplacesTheFileAndLeavesNothingElse) {
    TempFolder folder;
    const auto file = folder / "session.json";
    put(file, "a longer earlier content");
    ASSERT_TRUE(writeAtomically(file, "new"));
    EXPECT_EQ(readWholeFile(file), "new");
    EXPECT_EQ(folder.names(), std::set<std::string>{"session.json"});

    const auto temporary = temporaryPathBeside(file);
    EXPECT_EQ(temporary.parent_path(), folder.path());
    EXPECT_TRUE(std::regex_match(temporary.filename().string(),
                                 std::regex(R"(\.session\.json-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\.tmp)")));
    EXPECT_NE(temporaryPathBeside(file), temporary);
}

TEST(FileSystem, FailedAtomicWriteKeepsTheEarlierFileAndRemovesTheTemporary) {
    struct Case {
        const char* name;
        std::function<void(const TempFolder&)> prepare;
        const char* target;
        const char* call;
        int code;
        std::set<std::string> namesAfter;
    };
    const Case cases[] = {
        {"missing folder", [](const TempFolder&) {}, "absent/f.json", "open", ENOENT, {}},
        {"folder in the way",
         [](const TempFolder& folder) {
             std::filesystem::create_directory(folder / "f.json");
             put(folder / "f.json" / "inside", "x");
         },
         "f.json", "rename", EISDIR, {"f.json"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        c.prepare(folder);
        auto written = writeAtomically(folder / c.target, "content");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().call, c.call);
        EXPECT_EQ(written.error().code, c.code);
        EXPECT_EQ(folder.names(), c.namesAfter);
    }
}

TEST(FileSystem, FailedFileWriteKeepsTheEarlierContent) {
    TempFolder folder;
    const auto file = folder / "f.json";
    put(file, "old");
    std::expected<void, FileError> written;
    {
        FileSizeLimit limit(8);
        written = writeAtomically(file, std::string(100, 'x'));
    }
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().call, "write");
    EXPECT_EQ(written.error().code, EFBIG);
    EXPECT_EQ(readWholeFile(file), "old");
    EXPECT_EQ(folder.names(), std::set<std::string>{"f.json"});
}

TEST(FileSystem, ReadingRefusesWhatIsNotARegularFileWithoutBlocking) {
    TempFolder folder;
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder");
    put(folder / "empty", "");
    struct Case { const char* name; int code; };
    const Case cases[] = {{"pipe", EINVAL}, {"folder", EISDIR}, {"absent", ENOENT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = readWholeFile(folder / c.name);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, c.code);
    }
    EXPECT_EQ(readWholeFile(folder / "empty"), "");
}

} // namespace
} // namespace mirelund
