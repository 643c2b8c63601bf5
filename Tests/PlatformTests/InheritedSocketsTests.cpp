/*
 * Checks how a daemon takes over listening sockets that a service manager opened for it, following
 * systemd's LISTEN_PID and LISTEN_FDS convention. HandedOver puts descriptors at fixed numbers,
 * adopt receives the pid and the count as text together with the first number, and take then hands
 * out a listener by its path. Ownership moves with adoption: HandedOver closes the descriptors
 * unless it was released, and after that the adopting object closes them. A refused hand-over
 * leaves them with the test.
 */
#include "Platform/Ipc/Socket.h"
#include "Platform/Services/InheritedSockets.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace mirelund::platform {
namespace {

// Where the handed-over descriptors are put: far above anything the test process holds.
constexpr int kFirst = 700;

// Descriptors put at kFirst, kFirst + 1, … as a service manager would, closed at the end of the test.
class HandedOver {
public:
    // Takes ownership of the given descriptors: each is copied to its fixed number and the
    // original closed. dup2 leaves close-on-exec off on the copy, which a later check for
    // untouched descriptors relies on.
    explicit HandedOver(std::vector<int> fds) : count_(static_cast<int>(fds.size())) {
        for (int i = 0; i < count_; ++i) {
            EXPECT_EQ(::dup2(fds[i], kFirst + i), kFirst + i);
            ::close(fds[i]);
        }
    }
    ~HandedOver() {
        // After adoption the numbers belong to someone else. Closing them here as well could hit
        // an unrelated file that was given the same number in the meantime.
        if (released_) return;
        for (int i = 0; i < count_; ++i) ::close(kFirst + i);
    }
    [[nodiscard]] std::string count() const { return std::to_string(count_); }
    // Once an adopter owns them.
    void release() { released_ = true; }

private:
    int count_;
    bool released_ = false;
};

[[nodiscard]] int listeningAt(const std::filesystem::path& path) {
    auto socket = sockets::listenAt(path);
    EXPECT_TRUE(socket) << socket.error().describe();
    // The copy keeps the socket open when the owner above closes its descriptor on return, and dup
    // leaves close-on-exec off. The caller has to close the result.
    const int fd = ::dup(socket->get());
    // A service manager hands its sockets over blocking and inheritable.
    ::fcntl(fd, F_SETFL, 0);
    return fd;
}

[[nodiscard]] int boundDatagramAt(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{.sun_family = AF_UNIX};
    // The structure starts zeroed and the copy stops one byte short of the end, so the path stays
    // terminated even if it had to be cut.
    path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

[[nodiscard]] ino_t socketInode(int fd) {
    struct stat status {};
    EXPECT_EQ(::fstat(fd, &status), 0);
    return status.st_ino;
}

// It keeps the handed descriptors, so that a successor can be handed them in the same order, and gives each taker
// a descriptor of its own for the same socket.
TEST(InheritedSockets, AdoptsTheListeningSocketsHandedToThisProcess) {
    const testing::TempRoot root;
    const auto self = std::to_string(::getpid());
    {
        // The order of this list fixes the numbers: control lands on 700 and rules on 701.
        HandedOver fds({listeningAt(root / "control"), listeningAt(root / "rules")});
        auto inherited = InheritedSockets::adopt({self.c_str(), fds.count().c_str()}, ::getpid(), kFirst);
        // Released straight after the adoption, before an assertion can leave the test early and
        // close the descriptors twice.
        fds.release();

        EXPECT_TRUE(inherited.fromServiceManager());
        using Adopted = InheritedSockets::Adopted;
        EXPECT_EQ(inherited.adopted(), (std::vector<Adopted>{{(root / "control").string(), kFirst},
                                                             {(root / "rules").string(), kFirst + 1}}));
        const auto rules = inherited.take(root / "rules");
        ASSERT_TRUE(rules);
        EXPECT_NE(rules.get(), kFirst + 1) << "the taker's own descriptor";
        EXPECT_EQ(socketInode(rules.get()), socketInode(kFirst + 1));
        EXPECT_TRUE(::fcntl(rules.get(), F_GETFL) & O_NONBLOCK) << "the listener accepts without blocking";
        // Close-on-exec belongs to the single descriptor and not to the socket, so the taker's
        // copy and both adopted originals are checked one by one.
        for (const int fd : {rules.get(), kFirst, kFirst + 1}) {
            EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd << ": no child of the daemon inherits it unasked";
        }
        EXPECT_FALSE(inherited.take(root / "rules")) << "handed out once";
        EXPECT_FALSE(inherited.take(root / "elsewhere"));
        EXPECT_TRUE(inherited.take(root / "control"));
        EXPECT_EQ(inherited.adopted().size(), 2u) << "taking leaves the descriptors to hand on";
    }
    EXPECT_EQ(::fcntl(kFirst, F_GETFD), -1) << "closed with the object that adopted it";
}

TEST(InheritedSockets, BelievesNothingThatIsNotItsOwnListeningSocket) {
    const testing::TempRoot root;
    const auto self = std::to_string(::getpid());
    const auto other = std::to_string(::getpid() + 1);
    struct Case {
        const char* name;
        std::string listenPid;
        std::string listenFds; // empty: as many as were handed over
        std::vector<int> (*descriptors)(const testing::TempRoot&);
    };
    // The cases with a wrong pid or count use this sound listener, so only the text can be the
    // reason for refusing them.
    const auto oneListening = [](const testing::TempRoot& at) { return std::vector<int>{listeningAt(at / "s")}; };
    const Case cases[] = {
        {"another process's sockets", other, "", oneListening},
        {"no pid", "", "", oneListening},
        {"pid with trailing text", self + "x", "", oneListening},
        {"count of zero", self, "0", oneListening},
        {"negative count", self, "-1", oneListening},
        {"count beyond any service's", self, "100000", oneListening},
        {"a regular file", self, "",
         [](const testing::TempRoot& at) {
             return std::vector<int>{::open((at / "f").c_str(), O_CREAT | O_RDWR, 0600)};
         }},
        {"a datagram socket", self, "",
         [](const testing::TempRoot& at) { return std::vector<int>{boundDatagramAt(at / "d")}; }},
        {"a stream socket that does not listen", self, "",
         [](const testing::TempRoot&) { return std::vector<int>{::socket(AF_UNIX, SOCK_STREAM, 0)}; }},
        {"a TCP socket", self, "",
         [](const testing::TempRoot&) {
             // This one does listen, so its address family is what sets it apart from an
             // acceptable socket.
             const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
             ::listen(fd, 1);
             return std::vector<int>{fd};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Never released, since nothing adopts it: its destructor frees the number at the end of
        // each round, and the next case starts afresh.
        const HandedOver fds(c.descriptors(root));
        const auto count = c.listenFds.empty() ? fds.count() : c.listenFds;

        auto inherited = InheritedSockets::adopt({c.listenPid.c_str(), count.c_str()}, ::getpid(), kFirst);

        EXPECT_FALSE(inherited.fromServiceManager());
        EXPECT_FALSE(inherited.take(root / "s"));
        EXPECT_FALSE(::fcntl(kFirst, F_GETFD) & FD_CLOEXEC) << "a descriptor it did not adopt is left as it was";
    }
}

TEST(InheritedSockets, TakesTheVariablesOutOfTheEnvironment) {
    ::setenv("LISTEN_PID", "1", 1);
    ::setenv("LISTEN_FDS", "2", 1);
    ::setenv("LISTEN_FDNAMES", "a:b", 1);

    // The variables go even though the hand-over is refused. Left in place, they would be
    // inherited by every program this process starts.
    const auto inherited = InheritedSockets::fromEnvironment();

    EXPECT_FALSE(inherited.fromServiceManager()) << "pid 1's sockets are not this process's";
    EXPECT_EQ(std::getenv("LISTEN_PID"), nullptr);
    EXPECT_EQ(std::getenv("LISTEN_FDS"), nullptr);
    EXPECT_EQ(std::getenv("LISTEN_FDNAMES"), nullptr);
}

} // namespace
} // namespace mirelund::platform
