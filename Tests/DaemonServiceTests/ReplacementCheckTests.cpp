#include "DaemonService/ReplacementCheck.h"

#include "MirelundCore/Identities.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/StubCodeChecker.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace mirelund::platform {
void PrintTo(const LogRecord& record, std::ostream* out) {
    *out << record.subsystem << '/' << record.category << ' ' << levelName(record.level) << ": " << record.message;
}
} // namespace mirelund::platform

namespace mirelund::daemon {
namespace {

using HandoverPolicy::Replacement;
using platform::CodeCheckError;
using platform::CodeCheckProblem;
using platform::CodeIdentity;
using platform::LogLevel;
using platform::LogRecord;
using platform::testing::StubCodeChecker;

const platform::CodeRequirement kDaemonRequirement{"com.example.mirelund.daemon", "A1B2C3D4E5"};
const StubCodeChecker::Finding kDaemon = CodeIdentity{"com.example.mirelund.daemon", "A1B2C3D4E5"};

StubCodeChecker::Finding failing(CodeCheckProblem problem) {
    return std::unexpected(CodeCheckError{problem, "as the test says"});
}

LogRecord line(LogLevel level, std::string message) {
    return {LogSubsystem::daemon(), "handover", level, std::move(message)};
}

const std::string kStillMeets =
    "this daemon still meets the requirement its clients pin — it waits for a quiet moment before handing over";
const std::string kNoLongerMeets = "this daemon no longer meets the requirement its clients pin — no client can "
                                   "hear it, so it does not wait for a quiet moment";

// A daemon started from a file in a temp folder, checked by a stub that says what each file carries.
struct ReplacementFixture : ::testing::Test {
    platform::testing::TempRoot root;
    std::filesystem::path path = root / "mirelund-daemon";
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    std::optional<StubCodeChecker> checker;
    std::optional<ReplacementCheck> check;

    void SetUp() override { start(); }

    // A daemon just started from a fresh file at the path, with nothing checked or logged yet.
    void start() {
        check.reset();
        checker.emplace();
        sink->clear();
        platform::testing::writeFile(path, "the daemon as launched", 0755);
        // Held open with its content unread, as the program takes its own file.
        auto running = std::make_shared<const platform::UniqueFd>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        check.emplace(ReplacementCheck::Executable{path, ReplacementCheck::identity(path), std::nullopt, running},
                      kDaemonRequirement, *checker, sink);
    }

    // Puts another program at the path as an update does, written beside it and renamed over it, carrying
    // `finding`. Contents of a new length keep it apart even where the old inode number is handed out again.
    void replaceWith(const std::string& contents, StubCodeChecker::Finding finding) {
        const auto incoming = root / "incoming";
        platform::testing::writeFile(incoming, contents, 0755);
        std::filesystem::rename(incoming, path);
        checker->setFile(path, std::move(finding));
    }

    std::size_t checksOf(StubCodeChecker::Subject subject) const {
        std::size_t count = 0;
        for (const auto& made : checker->checks()) count += made.subject == subject ? 1 : 0;
        return count;
    }
};

// A change after the daemon started that leaves no other program to examine.
struct QuietCase {
    const char* name;
    // Changes the path (or the check) after the daemon has started.
    std::function<void(ReplacementFixture&)> change;
    Replacement replacement;
    std::vector<std::string> lines;
};

// Each case, on a daemon just started: the same answer twice, no signature examined, and its lines logged once.
void expectAnsweredWithoutChecking(ReplacementFixture& fixture, std::span<const QuietCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.start();
        c.change(fixture);
        EXPECT_EQ(fixture.check->replacement(), c.replacement);
        EXPECT_EQ(fixture.check->replacement(), c.replacement);
        EXPECT_TRUE(fixture.checker->checks().empty()) << "no signature is examined";
        EXPECT_EQ(fixture.sink->messages(), c.lines) << "logged once";
        // A FIFO left at the path would stall the next start's write.
        std::filesystem::remove(fixture.path);
    }
}

TEST_F(ReplacementFixture, AnswersWithoutCheckingOrLoggingWhenNoOtherFileIsThere) {
    const QuietCase cases[] = {
        {"the file we started from", [](ReplacementFixture&) {}, Replacement::sameFile, {}},
        {"start identity unknown, file replaced",
         [](ReplacementFixture& f) {
             f.check.emplace(ReplacementCheck::Executable{f.path, std::nullopt}, kDaemonRequirement, *f.checker,
                             f.sink);
             f.replaceWith("a newer daemon", kDaemon);
         },
         Replacement::sameFile,
         {}},
        {"nothing at the path",
         [](ReplacementFixture& f) { std::filesystem::remove(f.path); },
         Replacement::missing,
         {}},
    };
    expectAnsweredWithoutChecking(*this, cases);
}

struct VerdictCase {
    const char* name;
    StubCodeChecker::Finding finding;
    Replacement replacement;
    LogLevel level;
};

TEST_F(ReplacementFixture, ExaminesEachNewFileOnceAndLogsItsVerdictOnce) {
    const std::string refused =
        "the file at " + path.string() + " is not this daemon and does not satisfy our requirement — staying";
    const VerdictCase cases[] = {
        {"our daemon, newly built", kDaemon, Replacement::validated, LogLevel::notice},
        {"unsigned", failing(CodeCheckProblem::noIdentity), Replacement::unvalidated, LogLevel::error},
        {"another program of ours", CodeIdentity{"com.example.mirelund.app.filter", "A1B2C3D4E5"},
         Replacement::unvalidated, LogLevel::error},
        {"not examinable", failing(CodeCheckProblem::unreadable), Replacement::unvalidated, LogLevel::error},
        {"not installed by root", failing(CodeCheckProblem::untrustedOwner), Replacement::unvalidated, LogLevel::error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        // Replaced after the daemon started but before its first check: it must not be taken for our own.
        replaceWith("an update of another length", c.finding);
        EXPECT_EQ(check->replacement(), c.replacement);
        EXPECT_EQ(check->replacement(), c.replacement);
        EXPECT_EQ(checker->checks(),
                  (std::vector<StubCodeChecker::Check>{{StubCodeChecker::Subject::file, path, kDaemonRequirement}}))
            << "checked once, against the daemon's requirement";
        const std::string message = c.level == LogLevel::notice
                                        ? "another daemon is at " + path.string() + " and satisfies our requirement"
                                        : refused;
        EXPECT_EQ(sink->records(), std::vector<LogRecord>{line(c.level, message)});
    }
}

// Changes to the very file we run from leave the daemon where it is, with one line; what cannot be read is
// nothing to hand over to.
TEST_F(ReplacementFixture, TakesItsOwnFileChangedInPlaceForItselfAndAnUnreadableOneForNone) {
    const std::vector<std::string> unchanged = {"the file at " + path.string() +
                                                " changed on disk but holds this daemon's own program — staying"};
    const QuietCase cases[] = {
        {"touched",
         [](ReplacementFixture& f) {
             std::filesystem::last_write_time(f.path, std::filesystem::last_write_time(f.path) + std::chrono::hours(1));
         },
         Replacement::sameFile, unchanged},
        {"a FIFO in its place, which must not stall the check",
         [](ReplacementFixture& f) {
             std::filesystem::remove(f.path);
             ASSERT_EQ(::mkfifo(f.path.c_str(), 0600), 0);
         },
         Replacement::missing,
         {}},
    };
    expectAnsweredWithoutChecking(*this, cases);
}

// Clients trust no process whose file has left its path, so even our own bytes in another file are a replacement.
TEST_F(ReplacementFixture, TakesOurOwnProgramInAnotherFileForAReplacement) {
    replaceWith("the daemon as launched", kDaemon);
    EXPECT_EQ(check->replacement(), Replacement::validated);
    EXPECT_EQ(checksOf(StubCodeChecker::Subject::file), 1u);
}

TEST_F(ReplacementFixture, ExaminesAFileReplacedAgainAfterARefusal) {
    replaceWith("an unsigned program", failing(CodeCheckProblem::noIdentity));
    EXPECT_EQ(check->replacement(), Replacement::unvalidated);
    replaceWith("a signed daemon, built later", kDaemon);
    EXPECT_EQ(check->replacement(), Replacement::validated);
    EXPECT_EQ(check->replacement(), Replacement::validated);
    EXPECT_EQ(checksOf(StubCodeChecker::Subject::file), 2u);
    EXPECT_EQ(sink->records().size(), 2u) << "one line per distinct file";
}

TEST(ReplacementCheck, TakesItsOwnExecutableAsTheFileItRunsFrom) {
    const auto own = ReplacementCheck::ownExecutable();
    EXPECT_TRUE(own.path.is_absolute()) << own.path;
    ASSERT_TRUE(own.launched);
    EXPECT_EQ(ReplacementCheck::identity(own.path), own.launched);
    // The content is read only when a replacement is suspected, from the running file held open.
    EXPECT_FALSE(own.content);
    ASSERT_TRUE(own.running);
    EXPECT_EQ(ReplacementCheck::digestOf(own.running->get()), ReplacementCheck::digest(own.path));

    StubCodeChecker checker;
    auto sink = std::make_shared<platform::testing::CaptureLogSink>();
    ReplacementCheck check(own, kDaemonRequirement, checker, sink);
    EXPECT_EQ(check.replacement(), Replacement::sameFile);
    EXPECT_TRUE(checker.checks().empty());
}

struct ServableCase {
    const char* name;
    StubCodeChecker::Finding self;
    bool servable;
    std::vector<std::string> firstLines;
    // Self-checks made by two calls: a daemon found unservable is not checked again for the same file.
    std::size_t selfChecks;
};

TEST_F(ReplacementFixture, SaysOncePerFileWhetherClientsCanStillReachUs) {
    const ServableCase cases[] = {
        {"still ours", kDaemon, true, {kStillMeets}, 2},
        {"cannot look at itself", failing(CodeCheckProblem::unreadable), true, {kStillMeets}, 2},
        {"replaced under it",
         failing(CodeCheckProblem::replaced),
         false,
         {"the self-check's status: 4", kNoLongerMeets},
         1},
        {"carries another identity",
         failing(CodeCheckProblem::otherIdentity),
         false,
         {"the self-check's status: 3", kNoLongerMeets},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        replaceWith("a signed daemon, built later", kDaemon);
        checker->setSelf(c.self);
        EXPECT_EQ(check->stillServable(), c.servable);
        EXPECT_EQ(check->stillServable(), c.servable);
        EXPECT_EQ(checksOf(StubCodeChecker::Subject::self), c.selfChecks);
        EXPECT_EQ(sink->messages(LogLevel::notice), c.firstLines) << "the second call logs nothing";
        EXPECT_EQ(sink->records().size(), c.firstLines.size());
    }
}

TEST_F(ReplacementFixture, SaysAgainForAnotherFileAndCountsNothingAtThePathAsServable) {
    checker->setSelf(kDaemon);
    replaceWith("a signed daemon", kDaemon);
    EXPECT_TRUE(check->stillServable());
    replaceWith("a signed daemon, rebuilt", kDaemon);
    EXPECT_TRUE(check->stillServable());
    EXPECT_EQ(sink->messages(), (std::vector<std::string>{kStillMeets, kStillMeets}));

    std::filesystem::remove(path);
    EXPECT_TRUE(check->stillServable());
    EXPECT_EQ(checksOf(StubCodeChecker::Subject::self), 2u) << "nothing to hand over to, nothing to check";
}

} // namespace
} // namespace mirelund::daemon
