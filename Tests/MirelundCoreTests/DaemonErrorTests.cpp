/*
 * Pins down the numeric codes, the user-facing sentences and the error-object form of DaemonError.
 * The codes are checked as literals, because a cast round trip alone would still pass if the enum
 * were renumbered. The error-object checks build on the code checks, since an object is read back
 * from its domain and its code.
 */
#include "MirelundCore/DaemonError.h"

#include <gtest/gtest.h>

namespace mirelund {
namespace {

// Kept by hand. The loops below cover just what is listed here, so a new case needs an entry, or
// its round trips and its sentence go unchecked.
constexpr DaemonError kAllCases[] = {
    DaemonError::sessionAlreadyActive,  DaemonError::durationOutOfRange,
    DaemonError::invalidDomain,         DaemonError::tooManyDomains,
    DaemonError::stateUnreadable,       DaemonError::hostsWriteFailed,
    DaemonError::removalUnverified,     DaemonError::invalidSchedule,
    DaemonError::invalidBreaks,         DaemonError::noRunningSession,
    DaemonError::sessionChanged,        DaemonError::invalidExtension,
    DaemonError::wouldDelaySchedule,    DaemonError::invalidApp,
    DaemonError::tooManyApps,           DaemonError::filterNeededForApps,
    DaemonError::filterOutdatedForApps,
};

TEST(DaemonError, CodesReadBackIntoTheirCasesAndUnusedCodesIntoNone) {
    for (auto error : kAllCases) EXPECT_EQ(daemonErrorFromCode(static_cast<std::int64_t>(error)), error);
    EXPECT_EQ(daemonErrorFromCode(4), DaemonError::tooManyDomains);
    EXPECT_EQ(daemonErrorFromCode(22), DaemonError::filterOutdatedForApps);
    // 5 and 10 to 13 are gaps between used codes, 0 and 23 lie just outside the range 1 to 22, and
    // -1 covers negative input.
    for (std::int64_t unused : {0, 5, 10, 11, 12, 13, 23, -1}) {
        SCOPED_TRACE(unused);
        EXPECT_EQ(daemonErrorFromCode(unused), std::nullopt);
    }
}

TEST(DaemonError, SentencesAreExact) {
    // The bytes E2 80 94 are an em dash in UTF-8, and E2 80 99 below is a curly apostrophe.
    EXPECT_EQ(message(DaemonError::tooManyDomains), "Too many sites to block at once \xE2\x80\x94 the limit is 500.");
    EXPECT_EQ(message(DaemonError::tooManyApps), "A block can hold at most 64 apps.");
    EXPECT_EQ(message(DaemonError::invalidApp), "That app can\xE2\x80\x99t be blocked.");
    EXPECT_EQ(message(DaemonError::filterNeededForApps),
              "Blocking apps needs Mirelund\xE2\x80\x99s network filter, and it isn\xE2\x80\x99t on.");
    EXPECT_EQ(message(DaemonError::invalidBreaks), "Those breaks don't fit in this session.");
    EXPECT_EQ(message(DaemonError::invalidExtension), "That amount of time can't be added.");
    for (auto error : kAllCases) EXPECT_FALSE(message(error).empty());
}

TEST(DaemonError, CrossesAsAnErrorObjectOfItsDomainOnly) {
    EXPECT_EQ(asErrorObject(DaemonError::invalidDomain),
              (ErrorObject{"com.example.mirelund.daemon.error", 3, "One or more domains are not valid hostnames."}));
    EXPECT_EQ(daemonErrorFrom({"com.example.mirelund.daemon.error", 7, "anything"}), DaemonError::hostsWriteFailed);
    // Code 7 is a used code, so it is the foreign domain alone that makes this none. The line
    // above shows that the text plays no part in reading.
    EXPECT_EQ(daemonErrorFrom({"com.example.other", 7, "The hosts file could not be updated."}), std::nullopt);
    EXPECT_EQ(daemonErrorFrom({"com.example.mirelund.daemon.error", 5, ""}), std::nullopt);
    for (auto error : kAllCases) EXPECT_EQ(daemonErrorFrom(asErrorObject(error)), error);
}

} // namespace
} // namespace mirelund
