/*
 * Checks the sending side of the service manager's notification socket against a listener played
 * by the test. The address is vetted when the NotifySocket is made; tell then sends the message
 * and a barrier, and returns once the listener has closed the descriptor that came with the
 * barrier or the timeout has run out. Errors name the address and the system's reason.
 */
#include "Platform/Services/NotifySocket.h"

#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/NotifyListener.h"
#include "Platform/Testing/TempRoot.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace mirelund::platform {
namespace {

using namespace std::chrono_literals;
using testing::NotifyListener;

// A leading "@" marks an abstract socket name, which has no file. The process id keeps test runs
// at the same time apart.
[[nodiscard]] std::string abstractName(std::string_view what) {
    return fmt::format("@mirelund-test-{}-{}", what, ::getpid());
}

TEST(NotifySocket, BelievesOnlyAnAddressTheManagerCouldHaveGiven) {
    const testing::TempRoot root;
    const NotifyListener manager((root / "notify").string());
    const NotifyListener users((root / "users").string());
    const bool asRoot = ::geteuid() == 0;
    // Only root can give the socket to another user. Otherwise it belongs to the user running the
    // test and is believed, so the last case below expects a different result.
    if (asRoot) { ASSERT_EQ(::chown((root / "users").c_str(), 65534, 65534), 0); }
    testing::writeFile(root / "file", "");
    // This fills the whole of sun_path, so with the leading character the address is one byte too
    // long.
    const auto tooLong = std::string(sizeof sockaddr_un{}.sun_path, 'n');
    struct Case {
        std::string address;
        const char* refusal; // nullptr: believed
    };
    // The abstract name is believed though nobody listens on it, whereas a path must exist and be
    // a socket.
    const Case cases[] = {
        {manager.address(), nullptr},
        {abstractName("believed"), nullptr},
        {"", "Invalid argument"},
        {"@", "Invalid argument"},
        {"run/systemd/notify", "Invalid argument"},
        {"@" + tooLong, "File name too long"},
        {"/" + tooLong, "File name too long"},
        {(root / "missing").string(), "No such file or directory"},
        {(root / "file").string(), "Socket operation on non-socket"},
        {users.address(), asRoot ? "Operation not permitted" : nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto socket = NotifySocket::at(c.address);
        if (!c.refusal) {
            EXPECT_TRUE(socket) << socket.error().describe();
            continue;
        }
        ASSERT_FALSE(socket);
        EXPECT_EQ(socket.error().describe(), fmt::format("NOTIFY_SOCKET {}: {}", c.address, c.refusal));
    }
}

// The manager reads the message, then the barrier that carries a pipe's end, and closes it; only then does the
// call come back.
TEST(NotifySocket, TellsTheManagerAndWaitsUntilItHasReadWhatWasSaid) {
    const testing::TempRoot root;
    for (const auto& address : {(root / "notify").string(), abstractName("tells")}) {
        SCOPED_TRACE(address);
        NotifyListener manager(address);
        std::vector<NotifyListener::Message> heard;
        // tell blocks until the reset below closes the barrier's descriptor, so the reading has to
        // happen on another thread.
        std::thread reading([&] {
            for (int i = 0; i < 2; ++i) heard.push_back(manager.receive());
            heard.back().descriptor.reset();
        });
        const auto told = NotifySocket::at(address).value().tell("MAINPID=4242", 5s);
        // After this join the vector can be read here without a race.
        reading.join();

        EXPECT_TRUE(told) << told.error().describe();
        ASSERT_EQ(heard.size(), 2u);
        EXPECT_EQ(heard[0].text, "MAINPID=4242");
        EXPECT_FALSE(heard[0].descriptor);
        EXPECT_EQ(heard[1].text, "BARRIER=1");
    }
}

TEST(NotifySocket, FailsWhenTheManagerIsGoneOrHasNotReadIt) {
    const testing::TempRoot root;
    const auto gone = root / "gone";
    std::optional<NotifySocket> toGone;
    {
        // A path is refused unless its socket exists, so the listener lives just long enough for
        // the address to be accepted. The failure then comes from sending.
        const NotifyListener manager(gone.string());
        toGone = NotifySocket::at(gone.string()).value();
    }
    std::filesystem::remove(gone);
    const auto toGoneTold = toGone->tell("MAINPID=4242", 5s);
    ASSERT_FALSE(toGoneTold);
    EXPECT_EQ(toGoneTold.error().describe(), fmt::format("sendmsg {}: No such file or directory", gone.string()));

    // The messages wait in its queue, the barrier's pipe end with them.
    NotifyListener unread((root / "unread").string());
    const auto unreadTold = NotifySocket::at(unread.address()).value().tell("MAINPID=4242", 0ms);
    ASSERT_FALSE(unreadTold);
    EXPECT_EQ(unreadTold.error().describe(),
              fmt::format("wait for the barrier on {}: Connection timed out", unread.address()));
    // A timeout does not mean the message was lost: it was sent before the wait and can still be
    // read.
    EXPECT_EQ(unread.receive().text, "MAINPID=4242");
}

} // namespace
} // namespace mirelund::platform
