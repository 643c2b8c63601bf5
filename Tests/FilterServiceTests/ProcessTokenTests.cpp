/*
 * Checks that a process token read from the kernel agrees with what the test process knows of
 * itself and survives a trip through bytes, and that an identity lookup on it comes back empty.
 */
#include "Platform/AppIdentity/EmbeddedAppIdentity.h"
#include "Platform/AppIdentity/ProcessToken.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace mirelund::platform {
namespace {

TEST(ProcessToken, ReadsTheEightWordsOfARunningProcess) {
    const auto token = ProcessToken::ofProcess(::getpid());
    // Stops the test here on failure, since the lines below dereference the result.
    ASSERT_TRUE(token) << token.error();
    EXPECT_EQ(token->words[1], ::geteuid());
    EXPECT_EQ(token->words[2], ::getegid());
    EXPECT_EQ(token->words[3], ::getuid());
    EXPECT_EQ(token->words[4], ::getgid());
    EXPECT_EQ(token->pid(), ::getpid());
    EXPECT_EQ(token->words[6], static_cast<std::uint32_t>(::getsid(0)));
    EXPECT_EQ(token->pidVersion(), currentPidVersion(::getpid()).value());
    EXPECT_EQ(ProcessToken::fromBytes(token->bytes()), token);
}

TEST(ProcessToken, GivesNoIdentityForAnotherGenerationOfThePidOrAProgramWithoutARecord) {
    const EmbeddedAppIdentity identities;
    auto token = ProcessToken::ofProcess(::getpid()).value();
    // This test program carries no identity record.
    EXPECT_EQ(identities.identityOf(token), std::nullopt);
    // The pid stays the same and only its version moves on by one, so the token now names another
    // generation of this pid.
    token.words[ProcessToken::pidVersionWord] += 1;
    EXPECT_EQ(identities.identityOf(token), std::nullopt);
    // Pid 0 gives an error, not a token.
    EXPECT_FALSE(ProcessToken::ofProcess(0));
}

} // namespace
} // namespace mirelund::platform
