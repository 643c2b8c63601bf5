// The `mirelund` command as a person runs it, against the application program: it starts Mirelund hidden when
// none runs, and answers on standard output, refuses on standard error, and tells a usage error by its status.
// Here the bundle is not installed in the Applications folder, so every start and question is refused with the
// sentence for that, in this system's words.

#include "ApplicationEndToEndTests/PersonSession.h"
#include "Platform/Instance/InstanceClient.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace mirelund::testing {
namespace {

struct CommandOutcome {
    int status = -1;
    std::string out;
    std::string err;
};

class CommandEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!session.skipReason().empty()) GTEST_SKIP() << session.skipReason();
        std::filesystem::copy_file(MIRELUND_COMMAND_PROGRAM, command());
    }
    void TearDown() override { session.endInstance(); }

    [[nodiscard]] std::filesystem::path command() const { return session.program().parent_path() / "mirelund"; }

    // The command run as the person, its standard error kept apart in a file of theirs.
    [[nodiscard]] CommandOutcome run(const std::vector<std::string>& arguments) const {
        const auto errors = session.controlFolder().parent_path() / "command-errors";
        std::vector<std::string> words{"-c", "f=$1; shift; exec \"$@\" 2>\"$f\"", "sh", errors.string(),
                                       command().string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        auto process = session.runAsPerson("/bin/sh", words);
        const auto ended = PersonSession::awaitEnd(process);
        CommandOutcome outcome;
        if (ended && ended->reason == platform::TerminationReason::exit) outcome.status = ended->status;
        outcome.out = process.output();
        std::ifstream file(errors);
        std::stringstream text;
        text << file.rdbuf();
        outcome.err = text.str();
        return outcome;
    }

    PersonSession session;
};

TEST_F(CommandEndToEnd, StartsMirelundHiddenAndAnswersEachRefusalInItsWords) {
    ASSERT_FALSE(session.instanceAsPerson());
    const auto timeLeft = run({"time-left"});
    EXPECT_EQ(timeLeft.status, 1) << timeLeft.err;
    EXPECT_EQ(timeLeft.out, "");
    EXPECT_EQ(timeLeft.err,
              "Mirelund's background component isn't running, so Mirelund can't tell whether a block is in place. "
              "Open Mirelund from the top bar to set it up.\n");
    EXPECT_TRUE(session.instanceAsPerson()) << "the command started it, and it stays";

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"start"},
         1,
         "Mirelund has to be in your Applications folder before it can block anything. Open Mirelund from the top "
         "bar to move it there.\n"},
        {{"start", "--no-ask"}, 2, "Which list should Mirelund block?\n"},
        {{"start", "--no-ask", "--list", "Nope; rm -rf ~", "--minutes", "30"},
         1,
         "No block list is named \u201CNope; rm -rf ~\u201D. The lists are "},
        {{"start", "--minutes", "1441"}, 2, "mirelund: Duration must be between 1 minute and 24 hours.\n"},
        {{"start", "--frob"}, 2, "mirelund: start does not take \"--frob\".\n"},
        {{"start", "--desktop=yes"}, 2, "mirelund: start does not take \"--desktop=yes\".\n"},
        {{"time-left", "--frob"}, 2, "mirelund: time-left takes nothing after it but --desktop.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const auto outcome = run(c.arguments);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err.substr(0, c.err.size()), c.err);
    }
    const auto help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: mirelund start [--list NAME]... [--minutes N] [--no-ask] [--desktop]\n"));
}

} // namespace
} // namespace mirelund::testing
