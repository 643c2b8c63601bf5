/*
 * Runs a widget store against real files in a temporary folder and checks what it reads, writes
 * and reports. The fixture holds the folder, a store on it and the paths of its two files, so a
 * test can damage a file or compare its bytes directly. snapshot() and press() fall back to the
 * empty record, while readSnapshot(), readPress() and write() return an error. Tests that make the
 * disk or the encoder fail store good records first, so that a lost or changed file shows
 * afterwards.
 */
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/WidgetStore.h"

#include "MirelundCoreTests/WidgetFixtures.h"
#include "Platform/Testing/FailingSyscall.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/FileSizeLimit.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <cerrno>
#include <limits>

namespace mirelund {
namespace {

using platform::testing::contentsOf;
using platform::testing::FileSizeLimit;
using platform::testing::TempRoot;
using platform::testing::writeFile;
using testing::fullPress;
using testing::fullSnapshot;

// The ASSERT lines return from this helper only, so a caller runs on after a failure here. They
// come first because error() and std::get need a failed result that holds a FileError.
void expectFileError(const std::expected<void, WidgetStoreError>& written, int code) {
    ASSERT_FALSE(written);
    ASSERT_TRUE(std::holds_alternative<FileError>(written.error()));
    EXPECT_EQ(std::get<FileError>(written.error()).code, code) << std::get<FileError>(written.error()).describe();
}

class WidgetStoreTest : public ::testing::Test {
protected:
    TempRoot folder_;
    WidgetStore store_{folder_.path()};
    std::filesystem::path snapshotPath_ = folder_ / std::string(WidgetStore::snapshotFile);
    std::filesystem::path pressPath_ = folder_ / std::string(WidgetStore::pressFile);
};

TEST_F(WidgetStoreTest, ReadsEmptyRecordsWhereNothingUsableIsStored) {
    EXPECT_EQ(store_.snapshot(), WidgetSnapshot::empty);
    EXPECT_EQ(store_.press(), WidgetPress::empty);

    // Valid JSON of the wrong type, no bytes, bytes that are not UTF-8, an object cut off midway,
    // and null. The same content goes into both files.
    for (const char* content : {"[]", "", "\xFF\xFE not JSON", R"({"windows":)", "null"}) {
        SCOPED_TRACE(content);
        writeFile(snapshotPath_, content);
        writeFile(pressPath_, content);
        EXPECT_EQ(store_.snapshot(), WidgetSnapshot::empty);
        EXPECT_EQ(store_.press(), WidgetPress::empty);
    }

    std::filesystem::remove(snapshotPath_);
    std::filesystem::create_directory(snapshotPath_);
    EXPECT_EQ(store_.snapshot(), WidgetSnapshot::empty);
}

// A disk that fails the read gives an error to whoever would write from it, and the empty record only to what is
// shown.
TEST_F(WidgetStoreTest, ARecordTheDiskFailsToGiveIsAnErrorNotAnEmptyRecord) {
    ASSERT_TRUE(store_.write(fullSnapshot()));
    ASSERT_TRUE(store_.write(fullPress()));
    // The first fails the opening of the file, the second the reading of a file already open.
    for (const long call : {SYS_openat, SYS_pread64}) {
        SCOPED_TRACE(call);
        EXPECT_TRUE(platform::testing::holdsWhileFailing(call, EIO, [&] {
            const auto press = store_.readPress();
            const auto snapshot = store_.readSnapshot();
            return !press && press.error().code == EIO && !snapshot && snapshot.error().code == EIO &&
                   store_.press() == WidgetPress::empty && store_.snapshot() == WidgetSnapshot::empty;
        }));
    }
    // With the calls working again the stored records come back whole, so the failures neither
    // changed the files nor stuck in the store.
    EXPECT_EQ(store_.readPress(), fullPress());
    EXPECT_EQ(store_.readSnapshot(), fullSnapshot());
}

TEST_F(WidgetStoreTest, ReadsADamagedSnapshotFieldByField) {
    Json json = encodeJson(fullSnapshot());
    // A setup without its digest is dropped as a whole, while the fields beside it are kept.
    json["setup"].erase("digest");
    writeFile(snapshotPath_, writeJsonText(json));
    auto expected = fullSnapshot();
    expected.setup.reset();
    EXPECT_EQ(store_.snapshot(), expected);
}

TEST_F(WidgetStoreTest, WritesCompactJsonWithSortedKeysAndReadsItBack) {
    ASSERT_TRUE(store_.write(WidgetPress::empty));
    EXPECT_EQ(contentsOf(pressPath_), "{}");
    ASSERT_TRUE(store_.write(WidgetSnapshot::empty));
    EXPECT_EQ(contentsOf(snapshotPath_), R"({"windows":[]})");

    ASSERT_TRUE(store_.write(fullPress()));
    const std::string setup =
        R"({"breaks":{"every":1500,"rest":300},"digest":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
        R"("duration":3600,"lists":[{"id":"00000000-0000-0000-0000-00000000000A","name":"Social",)"
        R"("symbol":"bubble.left","tint":"blue"}]})";
    // Keys are sorted at each level, so setup falls between id and until inside armed.
    EXPECT_EQ(
        contentsOf(pressPath_),
        R"({"armed":{"at":100,"id":"00000000-0000-0000-0000-0000000000B1","setup":)" + setup +
            R"(,"until":115},"notice":{"text":"Started.","until":130},)"
            R"("wake":{"armID":"00000000-0000-0000-0000-0000000000B1","token":"0123456789abcdef0123456789abcdef","until":145}})");
    EXPECT_EQ(store_.press(), fullPress());

    ASSERT_TRUE(store_.write(fullSnapshot()));
    EXPECT_EQ(store_.snapshot(), fullSnapshot());
    // No temporary file is left beside the two records.
    EXPECT_EQ(folder_.names(), (std::set<std::string>{"widget-press.json", "widget-snapshot.json"}));
}

TEST_F(WidgetStoreTest, AFailedWriteLeavesTheEarlierFile) {
    ASSERT_TRUE(store_.write(fullSnapshot()));
    ASSERT_TRUE(store_.write(fullPress()));
    const auto earlierSnapshot = contentsOf(snapshotPath_);
    const auto earlierPress = contentsOf(pressPath_);

    auto unencodable = fullSnapshot();
    // JSON has no form for NaN, so encoding fails, and the error carries the dotted path of the
    // field.
    unencodable.setup->duration = std::numeric_limits<double>::quiet_NaN();
    auto encoded = store_.write(unencodable);
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error(), WidgetStoreError(EncodeError{"setup.duration"}));

    auto longNotice = fullPress();
    longNotice.notice->text = std::string(4'096, 'x');
    std::expected<void, WidgetStoreError> written;
    {
        // The notice alone, at 4,096 bytes, passes the limit of 1,024, so the write fails with
        // EFBIG. The limit ends with this block, before the checks run.
        FileSizeLimit limit(1'024);
        written = store_.write(longNotice);
    }
    expectFileError(written, EFBIG);

    EXPECT_EQ(contentsOf(snapshotPath_), earlierSnapshot);
    EXPECT_EQ(contentsOf(pressPath_), earlierPress);
    EXPECT_EQ(store_.press(), fullPress());
    EXPECT_EQ(folder_.names(), (std::set<std::string>{"widget-press.json", "widget-snapshot.json"}));
}

TEST(WidgetStore, WritesFailWithoutAFolderAndCreateNothing) {
    TempRoot folder;
    const auto absent = folder / "container";
    const WidgetStore missingFolder{absent};
    expectFileError(missingFolder.write(WidgetSnapshot::empty), ENOENT);
    expectFileError(missingFolder.write(WidgetPress::empty), ENOENT);
    // A write does not make the missing folder, nor leave anything in its parent.
    EXPECT_FALSE(std::filesystem::exists(absent));
    EXPECT_TRUE(folder.names().empty());

    // A store without a folder reports ENOENT too, as if the folder were missing, and still reads
    // as empty.
    const WidgetStore noContainer{std::nullopt};
    EXPECT_EQ(noContainer.snapshot(), WidgetSnapshot::empty);
    EXPECT_EQ(noContainer.press(), WidgetPress::empty);
    expectFileError(noContainer.write(fullSnapshot()), ENOENT);
    expectFileError(noContainer.write(fullPress()), ENOENT);
}

} // namespace
} // namespace mirelund
