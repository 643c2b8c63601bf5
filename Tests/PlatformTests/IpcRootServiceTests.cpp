// How an unprivileged program tells the daemon from anything a user could put up in its place.

#include "Platform/Ipc/RootService.h"
#include "Platform/Ipc/Socket.h"
#include "Platform/Testing/TempRoot.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempRoot;

constexpr uid_t kNobody = 65534;

// A root listener's socket at <root>/run/sockets/daemon, in folders made as the daemon makes them.
struct SocketFolder {
    // Members are initialised in the order declared, and each path is built from the one before,
    // so the order must stay.
    TempRoot root;
    fs::path run = root / "run";
    fs::path sockets = run / "sockets";
    fs::path socket = sockets / "daemon";
    sockets::UniqueFd listening;

    SocketFolder() {
        fs::create_directories(sockets);
        // create_directories is subject to the umask, so the modes are set outright; otherwise the
        // refusals would depend on who runs the tests.
        fs::permissions(run, fs::perms(0755));
        fs::permissions(sockets, fs::perms(0755));
        // The name before :: is looked up among namespaces and types only, so the path member
        // called sockets does not hide the namespace.
        listening = std::move(sockets::listenAt(socket).value());
    }
};

// No connection is made here: the peer's credentials are written by hand and only the path is
// real. Each case changes one thing in a folder that would be admitted, so its refusal can come
// from that change alone.
TEST(RootService, AdmitsRootsSocketInAFolderOnlyRootCanWriteAndRefusesWhatAUserCouldPutThere) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
    const PeerCredentials root{.pid = 1, .uid = 0, .gid = 0};
    const struct Case {
        const char* name;
        // An ASSERT inside one of these returns from the lambda only; the case still goes on to
        // the check, with the failure recorded.
        std::function<void(SocketFolder&)> arrange;
        PeerCredentials peer;
        // A sticky folder open to all is accepted above the socket folder, where the bit keeps
        // users from renaming or removing what root owns. It is refused as the socket folder
        // itself, where anyone could still create a new entry under a free name.
        const char* refusal; // with {} for the root folder; none when admitted
    } cases[] = {
        {"as the daemon installs it", [](SocketFolder&) {}, root, nullptr},
        {"below a sticky folder open to all", [](SocketFolder& s) { fs::permissions(s.run, fs::perms(01777)); }, root,
         nullptr},
        {"a peer that is not root",
         [](SocketFolder&) {},
         {.pid = 1, .uid = kNobody, .gid = kNobody},
         "runs as uid 65534, not as root"},
        {"socket folder writable by others", [](SocketFolder& s) { fs::permissions(s.sockets, fs::perms(0777)); }, root,
         "{}/run/sockets is writable by others (mode 0777)"},
        {"socket folder sticky but open to all", [](SocketFolder& s) { fs::permissions(s.sockets, fs::perms(01777)); },
         root, "{}/run/sockets is writable by others (mode 1777)"},
        {"socket folder writable by its group", [](SocketFolder& s) { fs::permissions(s.sockets, fs::perms(0775)); },
         root, "{}/run/sockets is writable by others (mode 0775)"},
        {"a folder above open to all, not sticky", [](SocketFolder& s) { fs::permissions(s.run, fs::perms(0777)); },
         root, "{}/run is writable by others (mode 0777)"},
        {"socket folder owned by a user",
         [](SocketFolder& s) { ASSERT_EQ(::chown(s.sockets.c_str(), kNobody, kNobody), 0); }, root,
         "{}/run/sockets is owned by uid 65534"},
        {"a folder above owned by a user",
         [](SocketFolder& s) { ASSERT_EQ(::chown(s.run.c_str(), kNobody, kNobody), 0); }, root,
         "{}/run is owned by uid 65534"},
        {"socket owned by a user", [](SocketFolder& s) { ASSERT_EQ(::lchown(s.socket.c_str(), kNobody, kNobody), 0); },
         root, "{}/run/sockets/daemon is owned by uid 65534"},
        {"a plain file in the socket's place",
         [](SocketFolder& s) {
             // The old socket has to go first, because copy_options::none makes an existing target
             // an error. The copy belongs to root, so only its type can be the reason for refusal.
             fs::remove(s.socket);
             fs::copy_file("/proc/self/cmdline", s.socket, fs::copy_options::none);
         },
         root, "{}/run/sockets/daemon is not a socket"},
        {"socket folder reached through a link",
         [](SocketFolder& s) {
             // The link is relative and resolves inside run, so the real socket can still be
             // reached through it; the refusal is for the link itself.
             fs::rename(s.sockets, s.run / "elsewhere");
             fs::create_directory_symlink("elsewhere", s.sockets);
         },
         root, "{}/run/sockets is not a folder"},
        {"no socket at all", [](SocketFolder& s) { fs::remove(s.socket); }, root,
         "lstat {}/run/sockets/daemon: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketFolder folder;
        c.arrange(folder);
        // requireRootService takes the path and gives back a check that is then called with the
        // peer's credentials.
        const auto checked = requireRootService(folder.socket)(c.peer);
        if (!c.refusal) {
            EXPECT_TRUE(checked) << checked.error().reason;
        } else {
            ASSERT_FALSE(checked);
            // The pattern is chosen at run time, hence fmt::runtime. The root folder replaces {},
            // so "{}/run is owned by uid 65534" becomes the full path under this case's own
            // TempRoot.
            EXPECT_EQ(checked.error().reason, fmt::format(fmt::runtime(c.refusal), folder.root.path().string()));
        }
    }
}

// A user who listens in a folder of their own, and gets the application to connect there, is turned away by
// what the kernel says of the listener, over a real connection.
TEST(RootService, RefusesAListenerRunByAUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a listener as another user needs root";
    TempRoot root;
    // The child runs as another user and must be able to pass through this folder to reach its
    // own.
    fs::permissions(root.path(), fs::perms(0755));
    const auto own = root / "users";
    fs::create_directory(own);
    ASSERT_EQ(::chown(own.c_str(), kNobody, kNobody), 0);
    const auto socketPath = own / "daemon";

    // The child writes to ready once it listens, and hold keeps it alive until the parent has
    // finished its check.
    int ready[2];
    int hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child closes its copy of hold's write end, or its read would never see the end of the
    // pipe. Groups and gid are dropped before the uid, since a process that has given up root may
    // no longer change them.
    if (child == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        // Only system calls between fork and exit: the parent may have had other threads.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(1);
        // Linux fixes the credentials a client sees for a listener when listen is called, so the
        // ids must have changed by then.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and the last byte is never copied over, so the path stays
        // terminated.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 1) != 0)
            ::_exit(2);
        char done = 'r';
        (void)!::write(ready[1], &done, 1);
        (void)!::read(hold[0], &done, 1); // until the parent closes its end
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char byte = 0;
    // The parent has closed its own write end, so a child that exits early gives an end of file
    // and a count of 0 here instead of a wait without end.
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!started) {
        ::close(hold[1]);
        ::waitpid(child, nullptr, 0);
        FAIL() << "the user's listener did not start";
    }

    // The child never calls accept; the connection completes in the listener's backlog.
    auto connected = sockets::connectTo(socketPath);
    ASSERT_TRUE(connected) << connected.error().describe();
    auto peer = sockets::peerOf(connected->get());
    ASSERT_TRUE(peer) << peer.error().describe();
    // The folder and the socket belong to the same user, so the text expected below also settles
    // that the peer's uid is reported ahead of any fault in the path.
    const auto checked = requireRootService(socketPath)(peer->credentials);
    ::close(hold[1]);
    // The child is released and reaped before the verdict is asserted, so a failure there leaves
    // no process behind.
    int status = 0;
    ::waitpid(child, &status, 0);

    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().reason, "runs as uid 65534, not as root");
}

} // namespace
} // namespace mirelund::platform
