/*
 * Checks how installed apps are indexed from desktop entries, and how executables and running
 * processes are traced back to an app and its publisher's tag. Most tests lay out a small system
 * tree under a temp root, scan it into an index, then ask that index about real child processes or
 * open files. The scan and the look-ups in a test share one digest store. The watch tests move a
 * manual clock, so quiet periods pass without real waiting, while the process tests poll /proc
 * against real deadlines. The last tests feed hand-built bytes to the build-id and auxiliary
 * vector readers, so each malformed shape can be tried alone.
 */
#include "Platform/AppIdentity/AuxiliaryVector.h"
#include "Platform/AppIdentity/BuildID.h"
#include "Platform/AppIdentity/DesktopAppIdentity.h"
#include "Platform/AppIdentity/DesktopEntries.h"
#include "Platform/AppIdentity/ExecutableDigests.h"
#include "Platform/AppIdentity/InstalledApps.h"
#include "Platform/AppIdentity/InstalledAppsWatch.h"
#include "Platform/AppIdentity/TeamTag.h"

#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TempRoot.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <string>
#include <vector>

// Handed to posix_spawn in Child, so that a child gets the environment of the test program.
extern char** environ;

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::contentsOf;
using testing::TempRoot;
using testing::writeFile;

// The other tests compute the tags they expect by calling teamTag themselves, so they would still
// pass if its result changed. These literals are what pins the result: ten characters for each
// publisher string.
TEST(TeamTag, IsTheBase32OfThePublishersDigest) {
    struct Case {
        const char* publisher;
        const char* tag;
    };
    const Case cases[] = {
        {"deb:firefox-esr", "7PQ4X3XU7H"}, {"local:1000", "UWJFGSDFF6"}, {"flatpak:flathub", "DBVDDIHBDY"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.publisher);
        EXPECT_EQ(teamTag(c.publisher), c.tag);
    }
}

// Two packaged or local apps, a flatpak, and entries that are not apps, under a temp root. App A's executable
// is a copy of sleep and its package's helper a copy of tail, so both can run as stand-ins.
class InstalledAppsFixture : public ::testing::Test {
protected:
    // gtest runs this once before each test, and the watch test calls it again for each of its
    // cases. It needs an empty root each time: fs::copy_file throws when its target already
    // exists.
    void SetUp() override {
        // Paths are written as the system would see them. The leading slash is cut before joining,
        // because in std::filesystem an absolute right-hand path replaces the left one and the
        // file would land outside the temp root.
        const auto entry = [&](const std::string& path, const std::string& body) {
            fs::create_directories((root_ / path.substr(1)).parent_path());
            writeFile(root_ / path.substr(1), "[Desktop Entry]\n" + body);
        };
        // The second group has an Exec of its own. The expected command is `/usr/bin/appa %U`, so
        // keys of a later group must not overwrite those of the main one.
        entry("/usr/share/applications/appa.desktop", "Type=Application\nName=App A\nExec=/usr/bin/appa %U\n"
                                                      "[Desktop Action New]\nExec=/usr/bin/other\n");
        // Gathers the awkward spellings in one entry: a translated name ahead of the plain one,
        // spaces around `=`, an `env` prefix with an assignment, a quoted program and a CRLF
        // ending. The subfolder becomes part of the id, giving `kde-org.example.b`.
        entry("/usr/share/applications/kde/org.example.b.desktop",
              "Name[de]=B-App\nName = App B\nType=Application\nExec=env GDK_BACKEND=x11 \"appb\" --flag\r\n");
        // The same id is in two folders. The hidden entry under /usr/local/share must suppress the
        // one under /usr/share, which on its own would be listed as an app.
        entry("/usr/local/share/applications/gone.desktop", "Type=Application\nName=Gone\nHidden=true\n");
        entry("/usr/share/applications/gone.desktop", "Type=Application\nName=Gone\nExec=/usr/bin/appa\n");
        // Has a program that exists, so only NoDisplay can keep it out of the expected list.
        entry("/usr/share/applications/quiet.desktop", "Type=Application\nName=Quiet\nNoDisplay=true\nExec=appb\n");
        entry("/usr/share/applications/link.desktop", "Type=Link\nName=Link\nURL=https://example.org\n");
        entry("/var/lib/flatpak/exports/share/applications/org.example.Flat.desktop",
              "Type=Application\nName=Flat\nExec=/usr/bin/flatpak run org.example.Flat\nX-Flatpak=org.example.Flat\n");
        // This ref path is the one place in the tree that says `flathub`, which the expected
        // publisher `flatpak:flathub` depends on. The flatpak's desktop entry does not name its
        // remote.
        fs::create_directories(root_ / "var/lib/flatpak/repo/refs/remotes/flathub/app/org.example.Flat");
        fs::create_directories(root_ / "usr/bin");
        fs::create_directories(root_ / "usr/lib/appa");
        fs::create_directories(root_ / "usr/local/bin");
        fs::create_directories(root_ / "var/lib/dpkg/info");
        fs::copy_file("/usr/bin/sleep", root_ / "usr/bin/appa");
        fs::copy_file("/usr/bin/tail", root_ / "usr/lib/appa/helper");
        // No package list below mentions this path, so App B's publisher is expected to be
        // `local:` plus the user's id rather than a `deb:` name.
        writeFile(root_ / "usr/local/bin/appb", "#!/bin/sh\nexec sleep infinity\n", 0755);
        // The architecture in the file name is not part of the publisher: `appa:amd64.list` has to
        // yield `deb:appa`. Listing the helper here is what lets a process running it count as App
        // A, as no desktop entry mentions it.
        writeFile(root_ / "var/lib/dpkg/info/appa:amd64.list",
                  "/.\n/usr\n/usr/bin\n/usr/bin/appa\n/usr/lib/appa/helper\n/usr/share/doc/appa/README\n");
        // Owns the program of App A's extra action. If that action's Exec were taken for the
        // app's, the app would come out under another publisher than `deb:appa`.
        writeFile(root_ / "var/lib/dpkg/info/other.list", "/usr/bin/other\n");
    }

    [[nodiscard]] SystemRoot root() const { return *SystemRoot::at(root_.path()); }

    // gtest builds a new fixture object for each test, so neither the tree nor the digests carry
    // over from one test to the next.
    TempRoot root_;
    ExecutableDigests digests_;
};

TEST_F(InstalledAppsFixture, ListsTheAppsOfTheDesktopEntriesWithTheirPublishersTags) {
    const auto apps = InstalledApps::scan(root(), digests_);
    // The vectors are compared element by element, so the order by id is part of what is checked,
    // along with the absence of the hidden, link and NoDisplay entries.
    const std::vector<InstalledApp> expected = {
        {"appa", "App A", teamTag("deb:appa"), "/usr/bin/appa", root_ / "usr/share/applications/appa.desktop", "",
         "/usr/bin/appa %U"},
        {"kde-org.example.b", "App B", teamTag("local:" + std::to_string(::getuid())), "/usr/local/bin/appb",
         root_ / "usr/share/applications/kde/org.example.b.desktop", "", "env GDK_BACKEND=x11 \"appb\" --flag"},
        {"org.example.Flat", "Flat", teamTag("flatpak:flathub"), "",
         root_ / "var/lib/flatpak/exports/share/applications/org.example.Flat.desktop", "",
         "/usr/bin/flatpak run org.example.Flat"},
    };
    EXPECT_EQ(apps.apps(), expected);
    // Looks an app up by its flatpak id alone, with no process involved. An id that the index does
    // not hold gives no identity, rather than one with a made-up tag.
    EXPECT_EQ(apps.flatpak("org.example.Flat"), (SigningIdentity{"org.example.Flat", teamTag("flatpak:flathub")}));
    EXPECT_EQ(apps.flatpak("org.example.Other"), std::nullopt);
}

// A child running `program` until the test ends.
class Child {
public:
    // The arguments are taken by value because argv needs writable character pointers. The
    // program's own path has to be inserted before the pointers are collected: inserting moves the
    // strings, which would leave earlier pointers dangling.
    Child(const fs::path& program, std::vector<std::string> arguments) {
        std::vector<char*> argv;
        arguments.insert(arguments.begin(), program.string());
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // posix_spawn returns an error number and need not leave a usable pid behind on failure.
        // Resetting to -1 gives the callers' check for a pid above zero something definite to fail
        // on.
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~Child() {
        // Without this return a failed spawn would reach kill with -1, which signals every process
        // the user may signal. For a real child, SIGKILL also ends one that has stopped itself,
        // and the wait afterwards reaps it.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// A copy of `program` at `copy`, changed by `change` and left runnable.
void copyChanged(const fs::path& program, const fs::path& copy, const std::function<void(const fs::path&)>& change) {
    // The change comes before the permissions, so the copy gets its final mode whatever the change
    // did. `owner_all` replaces the whole mode, leaving read, write and execute for the owner
    // only.
    fs::copy_file(program, copy);
    change(copy);
    fs::permissions(copy, fs::perms::owner_all);
}

// The stream is a temporary, so it is flushed and closed when the statement ends. That matters
// because Linux refuses to execute a file still open for writing. The extra byte alters the digest
// of the whole file, but nothing its program headers point at.
void appendByte(const fs::path& file) { std::ofstream(file, std::ios::binary | std::ios::app) << '\0'; }

// Cut at its section headers, which end the file and which nothing running needs.
void cutSectionHeaders(const fs::path& file) {
    Elf64_Ehdr header{};
    std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(&header), sizeof header);
    // An e_shoff of zero means there is no section header table, and cutting there would empty the
    // file. A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_GT(header.e_shoff, 0u);
    fs::resize_file(file, header.e_shoff);
}

// The dynamic loader, run as a command, runs the program its first argument names.
const fs::path kDynamicLoader = "/lib64/ld-linux-x86-64.so.2";

// Waits until `pid` has mapped `program` and waits in it (asleep or stopped): the loader maps a program a piece
// at a time, and the look-up is of a program in place. The bound only stops a hang.
[[nodiscard]] bool awaitMapped(pid_t pid, const fs::path& program) {
    // The maps file shows resolved paths, so a link such as /bin/sh has to be followed first or
    // its name might never turn up there.
    const auto name = fs::canonical(program).string();
    const auto process = fs::path("/proc") / std::to_string(pid);
    const auto waiting = [&] {
        const auto stat = contentsOf(process / "stat");
        // The process name stands in parentheses and may itself hold spaces or parentheses, so the
        // search runs from the end. In `42 (sleep) S 1` the last `) ` is at index 9, and the state
        // letter is at 11.
        const auto state = stat.rfind(") ");
        return state != std::string::npos && state + 2 < stat.size() &&
               (stat[state + 2] == 'S' || stat[state + 2] == 'T');
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The mapping is tested before the state, and the state is read only once the mapping is
    // there. The other way round, a sleep from before the program was mapped could be taken for
    // the program waiting.
    while (!contentsOf(process / "maps").contains(name) || !waiting()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(InstalledAppsFixture, NamesAProcessByItsExecutablesContentWhateverItsName) {
    const auto apps = InstalledApps::scan(root(), digests_);
    const DesktopAppIdentity identities(apps, digests_);
    TempRoot elsewhere;
    copyChanged(root_ / "usr/bin/appa", elsewhere / "renamed", [](const fs::path&) {});
    // From here on the copies no longer have App A's digest, which leaves the build-id as the
    // thing they still share with it. The plain renamed copy above keeps the digest and differs
    // just in its path.
    copyChanged(root_ / "usr/bin/appa", elsewhere / "appended", appendByte);
    copyChanged(root_ / "usr/bin/appa", elsewhere / "cut", cutSectionHeaders);
    const SigningIdentity appA{"appa", teamTag("deb:appa")};
    struct Case {
        const char* name;
        fs::path program;
        std::vector<std::string> arguments;
        std::optional<SigningIdentity> identity;
    };
    // The arguments keep each program alive for the look-up: `sleep infinity` does not return by
    // itself, and neither does `tail -f /dev/null`. Child kills them at the end of each round.
    const Case cases[] = {
        {"the app", root_ / "usr/bin/appa", {"infinity"}, appA},
        {"a renamed copy", elsewhere / "renamed", {"infinity"}, appA},
        {"a copy with a byte appended, by its build-id", elsewhere / "appended", {"infinity"}, appA},
        {"a copy cut short of its section headers, by its build-id", elsewhere / "cut", {"infinity"}, appA},
        {"a helper its package owns", root_ / "usr/lib/appa/helper", {"-f", "/dev/null"}, appA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Child child(c.program, c.arguments);
        ASSERT_GT(child.pid(), 0);
        // No wait is needed before this, unlike in the launcher and loader tests: glibc's
        // posix_spawn returns after the child's exec, so the child already runs the program
        // itself.
        const auto token = ProcessToken::ofProcess(child.pid());
        ASSERT_TRUE(token) << token.error();
        EXPECT_EQ(identities.identityOf(*token), c.identity);
    }
    // This test program is no installed app.
    const auto self = ProcessToken::ofProcess(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(identities.identityOf(*self), std::nullopt);
}

// Waits until `pid` runs `program`, as a launcher does once it has exec'd it. The bound only stops a hang.
[[nodiscard]] bool awaitRunning(pid_t pid, const fs::path& program) {
    const auto exe = fs::path("/proc") / std::to_string(pid) / "exe";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code error;
    // Until the exec, a script's process shows its interpreter here. The pid stays the same across
    // exec, so the pid of the spawned launcher becomes that of its program. While the link cannot
    // be read, the error overload returns an empty path, which simply counts as not yet.
    while (fs::read_symlink(exe, error) != fs::canonical(program)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// An app whose entry runs a script that execs its program, and one whose package ships its entry and program
// while its launcher belongs to no package: each program runs as its app, the launchers keep the identity they
// had, another app's launcher of the same program takes nothing from it, and an interpreter a launcher hands
// a script to is no app's.
TEST(InstalledAppsLaunchers, NameTheProgramALauncherRunsAsItsApp) {
    TempRoot root_;
    const auto root = *SystemRoot::at(root_.path());
    for (const auto* folder : {"usr/share/applications", "usr/bin", "usr/lib/delta", "var/lib/dpkg/info"})
        fs::create_directories(root_ / folder);
    // The id `a-delta-profile` sorts ahead of `delta`, so an index filled in id order meets the
    // wrapper first. The program must still go to Delta. Each Exec is a bare name, which has to be
    // found in the bin folders.
    for (const auto* id : {"a-delta-profile", "charlie", "delta", "echo"})
        writeFile(root_ / "usr/share/applications" / (std::string(id) + ".desktop"),
                  fmt::format("[Desktop Entry]\nType=Application\nName={0}\nExec={0} %U\n", id));
    // Charlie's launcher execs a program that is on the machine as it is under the root, so that it can run.
    TempRoot machine;
    // One absolute path is needed in two places. With a machine folder of /tmp/m, the script
    // really runs /tmp/m/charlie, while the scan finds the same path as tmp/m/charlie below the
    // root.
    const auto charlieProgram = machine / "charlie";
    fs::copy_file("/usr/bin/sleep", charlieProgram);
    fs::create_directories(root.place(machine.path().string()));
    fs::copy_file("/usr/bin/sleep", root.place(charlieProgram.string()));
    // The target is written with a shell variable set on the line before, so the program can be
    // learned only by putting the value of LIBDIR into the exec line.
    writeFile(root_ / "usr/bin/charlie",
              fmt::format("#!/bin/sh\nLIBDIR={}\nexec $LIBDIR/charlie \"$@\"\n", machine.path().string()), 0755);
    // A wrapper that opens Delta with a profile of its own: Delta's program stays Delta's.
    writeFile(root_ / "usr/bin/a-delta-profile", "#!/bin/sh\nexec /usr/lib/delta/delta --profile=other \"$@\"\n", 0755);
    // Finds its program relative to the script itself, so it runs the copy under the temp root.
    // The wrapper above names an absolute path, which would be looked up on the machine, and this
    // test does not start it.
    writeFile(root_ / "usr/bin/delta", "#!/bin/sh\nexec \"$(dirname \"$0\")/../lib/delta/delta\" \"$@\"\n", 0755);
    fs::copy_file("/usr/bin/tail", root_ / "usr/lib/delta/delta");
    // Owns Delta's entry and program but not /usr/bin/delta. The identity expected below therefore
    // has the local tag, although a package ships the program.
    writeFile(root_ / "var/lib/dpkg/info/delta.list",
              "/usr/share/applications/delta.desktop\n/usr/lib/delta/delta\n/usr/share/doc/delta/copyright\n");
    writeFile(root_ / "usr/bin/echo", "#!/bin/sh\nexec /usr/bin/python3 -m echo \"$@\"\n", 0755);
    // Never run, so plain text will do. It has to exist under the root so that the scan could pick
    // it up as Echo's program, which the empty list below rules out.
    writeFile(root_ / "usr/bin/python3", "an interpreter", 0755);

    ExecutableDigests digests;
    const auto apps = InstalledApps::scan(root, digests);
    std::vector<std::pair<std::string, std::vector<std::string>>> programs;
    for (const auto& app : apps.apps()) programs.emplace_back(app.bundleID, app.programs);
    // Both the wrapper and Delta list the same program. Listing it does not decide whose it is:
    // the process started below must come out as Delta.
    EXPECT_EQ(programs, (decltype(programs){{"a-delta-profile", {"/usr/lib/delta/delta"}},
                                            {"charlie", {charlieProgram.string()}},
                                            {"delta", {"/usr/lib/delta/delta"}},
                                            {"echo", {}}}));

    const auto local = teamTag("local:" + std::to_string(::getuid()));
    const SigningIdentity charlie{"charlie", local};
    const SigningIdentity delta{"delta", local};
    const DesktopAppIdentity identities(apps, digests);
    struct Run {
        const char* name;
        fs::path launcher;
        std::vector<std::string> arguments;
        fs::path program;
        SigningIdentity identity;
    };
    const Run runs[] = {
        {"charlie's launcher", root_ / "usr/bin/charlie", {"infinity"}, charlieProgram, charlie},
        {"delta's launcher", root_ / "usr/bin/delta", {"-f", "/dev/null"}, root_ / "usr/lib/delta/delta", delta},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        const Child child(run.launcher, run.arguments);
        ASSERT_GT(child.pid(), 0);
        // At first the process runs the shell that reads the script. Asking earlier would identify
        // the shell, not the launched program.
        ASSERT_TRUE(awaitRunning(child.pid(), run.program));
        const auto token = ProcessToken::ofProcess(child.pid());
        ASSERT_TRUE(token) << token.error();
        EXPECT_EQ(identities.identityOf(*token), run.identity);
    }
    struct File {
        const char* path;
        std::optional<SigningIdentity> identity;
    };
    const File files[] = {{"usr/bin/charlie", charlie}, {"usr/bin/delta", delta}, {"usr/bin/python3", std::nullopt}};
    // Here the files are asked about directly, through a descriptor and with no process. The
    // launchers must still lead to their apps even though their programs now do too, while the
    // interpreter that Echo hands over to leads to none.
    for (const auto& file : files) {
        SCOPED_TRACE(file.path);
        const UniqueFd fd(::open((root_ / file.path).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        EXPECT_EQ(apps.identityOfExecutable(fd.get(), digests), file.identity);
    }
}

// Through the loader, the process's executable is the loader: it is named by the program the loader runs.
TEST_F(InstalledAppsFixture, NamesAProgramRunThroughTheDynamicLoaderByThatProgram) {
    if (::geteuid() != 0) GTEST_SKIP() << "a process's mapped files (map_files) are root's to open";
    if (!fs::exists(kDynamicLoader)) GTEST_SKIP() << kDynamicLoader << " is not this machine's loader";
    const auto apps = InstalledApps::scan(root(), digests_);
    const DesktopAppIdentity identities(apps, digests_);
    TempRoot elsewhere;
    copyChanged(root_ / "usr/bin/appa", elsewhere / "appended", appendByte);
    const SigningIdentity appA{"appa", teamTag("deb:appa")};
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        fs::path program;
        std::optional<SigningIdentity> identity;
    };
    // The first argument is the program for the loader to run. The shell stops itself with SIGSTOP
    // so that it stays around to be looked at, which awaitMapped sees as state T; the sleeping
    // programs show S.
    const Case cases[] = {
        {"the app", {(root_ / "usr/bin/appa").string(), "infinity"}, root_ / "usr/bin/appa", appA},
        {"a copy with a byte appended", {(elsewhere / "appended").string(), "infinity"}, elsewhere / "appended", appA},
        {"a program no app names", {"/bin/sh", "-c", "kill -STOP $$"}, "/bin/sh", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Child child(kDynamicLoader, c.arguments);
        ASSERT_GT(child.pid(), 0);
        // Right after the spawn only the loader is mapped, so a look-up then would find no program
        // to name.
        ASSERT_TRUE(awaitMapped(child.pid(), c.program));
        const auto token = ProcessToken::ofProcess(child.pid());
        ASSERT_TRUE(token) << token.error();
        EXPECT_EQ(identities.identityOf(*token), c.identity);
    }
}

// A flatpak's process is known by the info file at its sandbox's root, which the sandbox's owner controls: a
// FIFO in its place must neither stall the look-up nor name anything.
TEST_F(InstalledAppsFixture, NamesAFlatpakByItsSandboxInfoAndNeverWaitsOnIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "a sandbox root of its own (chroot) needs root";
    const auto apps = InstalledApps::scan(root(), digests_);
    const DesktopAppIdentity identities(apps, digests_);
    // The file holds the app's id but no publisher. The flathub tag in the expected identity has
    // to come from the index.
    const auto regular = [](const fs::path& info) {
        writeFile(info, "[Application]\nname=org.example.Flat\nruntime=runtime/org.example.Platform\n");
    };
    // Opening a FIFO for reading blocks until someone opens it for writing, unless the open is
    // non-blocking. Nobody writes to this one, so a plain open would hang.
    const auto fifo = [](const fs::path& info) { ASSERT_EQ(::mkfifo(info.c_str(), 0666), 0); };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::optional<SigningIdentity> identity;
    };
    const Case cases[] = {
        {"the info file", regular, SigningIdentity{"org.example.Flat", teamTag("flatpak:flathub")}},
        {"a FIFO in its place", fifo, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot sandbox;
        c.make(sandbox / ".flatpak-info");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child is a copy of the whole test program. Leaving by _exit keeps it from
            // running the test's destructors and gtest's exit handling a second time.
            if (::chroot(sandbox.path().c_str()) != 0) ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        // The child has its root once its /proc entry says so.
        const auto rootOfChild = fs::path("/proc") / std::to_string(child) / "root";
        while (fs::read_symlink(rootOfChild) != sandbox.path()) std::this_thread::yield();
        const auto token = ProcessToken::ofProcess(child);
        ASSERT_TRUE(token);
        // The look-up gets a thread of its own so that a stall shows up as a timeout. The explicit
        // async policy matters: a deferred task would not start until get() and would never be
        // ready here.
        auto lookUp = std::async(std::launch::async, [&] { return identities.identityOf(*token); });
        const bool answered = lookUp.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        // Both get() and the future's destructor wait for the task to finish, so a stalled look-up
        // has to be released before either is reached, or the failure would turn into a hang.
        if (!answered) {
            // Unblock the stalled open by opening the FIFO's other end, so the test can end.
            ::close(::open((sandbox / ".flatpak-info").c_str(), O_WRONLY | O_NONBLOCK));
        }
        EXPECT_TRUE(answered) << "the look-up stalled";
        EXPECT_EQ(lookUp.get(), c.identity);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

// Desktop entries are anyone's files: one that is a FIFO, too large or no regular file is passed over at once.
std::vector<std::string> bundleIDs(const InstalledApps& apps) {
    std::vector<std::string> ids;
    for (const auto& app : apps.apps()) ids.push_back(app.bundleID);
    return ids;
}

TEST_F(InstalledAppsFixture, AppsInstalledOrChangedLaterAreIndexedOnceTheFoldersAreQuiet) {
    const std::vector<std::string> before = {"appa", "kde-org.example.b", "org.example.Flat"};
    struct Case {
        const char* name;
        std::function<void(const TempRoot&)> change;
        std::vector<std::string> after;
    };
    // The cases cover a new file in a subfolder, a file rewritten in place, a deletion, and a
    // folder removed and made again. In the last, the flatpak drops out because the new folder is
    // empty.
    const Case cases[] = {
        {"an entry added in a folder below",
         [](const TempRoot& root) {
             fs::copy_file("/usr/bin/true", root / "usr/bin/appc");
             writeFile(root / "usr/share/applications/kde/org.example.c.desktop",
                       "[Desktop Entry]\nType=Application\nName=App C\nExec=/usr/bin/appc\n");
         },
         {"appa", "kde-org.example.b", "kde-org.example.c", "org.example.Flat"}},
        {"an entry hidden in place",
         [](const TempRoot& root) {
             writeFile(root / "usr/share/applications/appa.desktop",
                       "[Desktop Entry]\nType=Application\nName=App A\nNoDisplay=true\nExec=/usr/bin/appa\n");
         },
         {"kde-org.example.b", "org.example.Flat"}},
        {"an entry removed",
         [](const TempRoot& root) { fs::remove(root / "usr/share/applications/kde/org.example.b.desktop"); },
         {"appa", "org.example.Flat"}},
        {"a folder made where there was none",
         [](const TempRoot& root) {
             fs::remove_all(root / "var/lib/flatpak/exports");
             fs::create_directories(root / "var/lib/flatpak/exports/share/applications");
         },
         {"appa", "kde-org.example.b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest's own SetUp ran just once, so each case rebuilds the tree by hand. The root's
        // contents are removed but not the root itself, which the fixture still owns.
        for (const auto& made : fs::directory_iterator(root_.path())) fs::remove_all(made.path());
        SetUp();
        testing::ManualClock clock;
        const auto queue = clock.makeQueue("apps");
        std::vector<std::string> lines;
        InstalledAppsWatch watch(root(), digests_, *queue, 2s, [&](const std::string& line) { lines.push_back(line); });
        watch.start();
        clock.runReady();
        const auto first = watch.current();
        EXPECT_EQ(bundleIDs(*first), before);
        c.change(root_);
        // The quiet period is two seconds. At 1999 ms the old index must still be served, and the
        // next millisecond completes the 2000 that allow a new one.
        clock.advance(1999ms);
        EXPECT_EQ(bundleIDs(*watch.current()), before);
        clock.advance(1ms);
        EXPECT_EQ(bundleIDs(*watch.current()), c.after);
        // An index in use stays whole.
        EXPECT_EQ(bundleIDs(*first), before);
        // Exactly two lines means one scan at the start and one per change, even where a change
        // touched several paths. The added entry logs 3 and then 4, the hidden one 3 and then 2.
        EXPECT_EQ(lines, (std::vector<std::string>{"installed apps indexed: 3",
                                                   "installed apps indexed: " + std::to_string(c.after.size())}));
    }
}

TEST_F(InstalledAppsFixture, AFolderNotThereYetIsWaitedForWithoutHeedingWhatElseChangesAboveIt) {
    fs::remove_all(root_ / "var/lib/flatpak/exports");
    testing::ManualClock clock;
    const auto queue = clock.makeQueue("apps");
    int indexes = 0;
    InstalledAppsWatch watch(root(), digests_, *queue, 2s, [&](const std::string&) { ++indexes; });
    watch.start();
    clock.runReady();
    // Written into the nearest folder that still exists above the missing one. Ten seconds are
    // five quiet periods, so a scan set off by this file would have shown up in the count by then.
    writeFile(root_ / "var/lib/flatpak/other", "x");
    clock.advance(10s);
    EXPECT_EQ(indexes, 1);
    // Only the first missing level is made, not the applications folder further down. That is
    // already enough for one more scan.
    fs::create_directories(root_ / "var/lib/flatpak/exports");
    clock.advance(2s);
    EXPECT_EQ(indexes, 2);
}

TEST_F(InstalledAppsFixture, NoStreamOfChangesHoldsTheIndexBackOrRunsItMoreThanOnceAQuietPeriod) {
    testing::ManualClock clock;
    const auto queue = clock.makeQueue("apps");
    int indexes = 0;
    InstalledAppsWatch watch(root(), digests_, *queue, 2s, [&](const std::string&) { ++indexes; });
    watch.start();
    clock.runReady();
    // A change every second: the folders are never quiet for two.
    for (int second = 1; second <= 16; ++second) {
        // Each write comes before its one-second step, so the changes fall at 0, 1, 2 seconds and
        // so on. The start accounts for the first index. The burst that begins at 0 is cut off at
        // 8 seconds, giving the second, and the one that begins with the change at 8 ends at 16,
        // giving the third.
        writeFile(root_ / "usr/share/applications/churn.desktop",
                  "[Desktop Entry]\nName=" + std::to_string(second) + "\n");
        clock.advance(1s);
        if (second == 7) { EXPECT_EQ(indexes, 1) << "before the burst's bound"; }
        if (second == 8) { EXPECT_EQ(indexes, 2) << "at the burst's bound"; }
    }
    EXPECT_EQ(indexes, 3);
}

TEST(DesktopEntries, PassesOverAnEntryThatIsNoSmallRegularFile) {
    TempRoot root;
    const auto entry = root.path() / "app.desktop";
    struct Case {
        const char* name;
        std::function<void()> place;
        bool read;
    };
    // The plain entry shows that the reader accepts this path when it holds an ordinary file.
    const Case cases[] = {
        {"a plain entry", [&] { writeFile(entry, "[Desktop Entry]\nType=Application\nName=App\n"); }, true},
        {"a FIFO no one writes", [&] { ASSERT_EQ(::mkfifo(entry.c_str(), 0666), 0); }, false},
        {"a folder", [&] { fs::create_directory(entry); }, false},
        {"an entry of a megabyte", [&] { writeFile(entry, std::string(1 << 20, '#')); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left a file, a FIFO or a folder here, and mkfifo fails on a
        // path that exists.
        fs::remove_all(entry);
        c.place();
        // Reading on another thread turns a blocked open of the FIFO into a timeout.
        auto read = std::async(std::launch::async, [&] { return readDesktopEntry(entry); });
        ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(read.get().has_value(), c.read);
    }
}

TEST(ExecutableDigests, ReadsAChangedFileAgain) {
    TempRoot folder;
    ExecutableDigests digests;
    const auto digestOf = [&] {
        const UniqueFd fd(::open((folder / "program").c_str(), O_RDONLY | O_CLOEXEC));
        return digests.digestOf(fd.get());
    };
    writeFile(folder / "program", "first", 0755);
    const auto first = digestOf();
    ASSERT_TRUE(first);
    EXPECT_EQ(digestOf(), first);
    // Both bodies are five bytes long, so the file's size alone cannot reveal the change.
    writeFile(folder / "program", "other", 0755);
    const auto second = digestOf();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
}

std::vector<std::byte> auxiliaryVector(std::initializer_list<std::uint64_t> words) {
    // Builds the kernel's 64-bit layout: eight-byte words in native order, alternating type and
    // value. Three words make 24 bytes, which is one and a half pairs.
    std::vector<std::byte> bytes(words.size() * sizeof(std::uint64_t));
    std::memcpy(bytes.data(), std::data(words), bytes.size());
    return bytes;
}

TEST(AuxiliaryVector, GivesAValueOnlyOfWholePairsEndedByTheirEnd) {
    struct Case {
        const char* name;
        std::vector<std::byte> vector;
        std::optional<std::uint64_t> base;
    };
    // A value counts only if the vector is properly ended. The half pair case holds a complete
    // AT_BASE pair, yet its AT_NULL lacks a value, so nothing is returned. Entries behind the end
    // are ignored, and of two equal types the first wins.
    const Case cases[] = {
        {"a value", auxiliaryVector({AT_PAGESZ, 4096, AT_BASE, 0x7f00, AT_NULL, 0}), 0x7f00},
        {"the first of two", auxiliaryVector({AT_BASE, 1, AT_BASE, 2, AT_NULL, 0}), 1},
        {"none given", auxiliaryVector({AT_PAGESZ, 4096, AT_NULL, 0}), std::nullopt},
        {"no end", auxiliaryVector({AT_BASE, 0x7f00}), std::nullopt},
        {"given after the end", auxiliaryVector({AT_NULL, 0, AT_BASE, 0x7f00}), std::nullopt},
        {"half a pair", auxiliaryVector({AT_BASE, 0x7f00, AT_NULL}), std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(auxiliaryValue(c.vector, AT_BASE), c.base);
    }
}

TEST(AuxiliaryVector, TellsTheDynamicLoaderRunAsACommandFromAProgramItLoaded) {
    if (!fs::exists(kDynamicLoader)) GTEST_SKIP() << kDynamicLoader << " is not this machine's loader";
    const auto startedThroughInterpreterOf = [](pid_t pid) {
        const UniqueFd folder(::open(fmt::format("/proc/{}", pid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return startedThroughInterpreter(folder.get());
    };
    // The kernel puts the loader's address in AT_BASE when it loads a program that asks for an
    // interpreter. The loader started as a command asks for none, so its AT_BASE is zero.
    EXPECT_EQ(startedThroughInterpreterOf(::getpid()), true);
    const Child loader(kDynamicLoader, {"/bin/sh", "-c", "kill -STOP $$"});
    ASSERT_GT(loader.pid(), 0);
    // Its start is over once the loader has mapped the program: the kernel's vector is set by then.
    ASSERT_TRUE(awaitMapped(loader.pid(), "/bin/sh"));
    EXPECT_EQ(startedThroughInterpreterOf(loader.pid()), false);
}

// An ELF file of one PT_NOTE segment holding `notes`, with the program header table where `header` says.
std::string elfWithNotes(const std::string& notes, const std::function<void(Elf64_Ehdr&)>& header = {}) {
    Elf64_Ehdr elf{};
    std::memcpy(elf.e_ident, ELFMAG, SELFMAG);
    elf.e_ident[EI_CLASS] = ELFCLASS64;
    elf.e_ident[EI_DATA] = ELFDATA2LSB;
    elf.e_ident[EI_VERSION] = EV_CURRENT;
    elf.e_type = ET_DYN;
    elf.e_machine = EM_X86_64;
    elf.e_phoff = sizeof elf;
    elf.e_phentsize = sizeof(Elf64_Phdr);
    elf.e_phnum = 1;
    // Runs after the valid defaults are set, so a case can spoil a single field. The segment is
    // still written straight after the header, whatever e_phoff now claims.
    if (header) header(elf);
    Elf64_Phdr segment{};
    segment.p_type = PT_NOTE;
    // The header takes 64 bytes and the one program header 56, so the notes begin at byte 120.
    segment.p_offset = sizeof elf + sizeof segment;
    segment.p_filesz = notes.size();
    segment.p_align = 4;
    return std::string(reinterpret_cast<const char*>(&elf), sizeof elf) +
           std::string(reinterpret_cast<const char*>(&segment), sizeof segment) + notes;
}

std::string note(std::uint32_t type, const std::string& name, const std::string& description,
                 std::uint32_t claimedSize = 0) {
    // The sizes recorded are those before padding. A nonzero claimedSize is stored in place of the
    // true description size, which lets a note promise more than it holds; zero means no false
    // claim.
    const Elf64_Nhdr head{static_cast<std::uint32_t>(name.size()),
                          claimedSize ? claimedSize : static_cast<std::uint32_t>(description.size()), type};
    // Fills up to a multiple of four. A five-byte description gets (4 - 1) % 4 = 3 zero bytes, and
    // the outer remainder keeps a four-byte name from getting four more.
    const auto padded = [](std::string text) { return text.append((4 - text.size() % 4) % 4, '\0'); };
    return std::string(reinterpret_cast<const char*>(&head), sizeof head) + padded(name) + padded(description);
}

TEST(BuildID, IsReadFromTheGnuNoteOfTheProgramHeadersAndNothingElse) {
    // The explicit length keeps the closing NUL, which counts towards the note's name size of 4.
    const std::string gnu("GNU\0", 4);
    const BuildID id = {0xde, 0xad, 0xbe, 0xef, 0x01};
    const std::string idBytes(id.begin(), id.end());
    struct Case {
        const char* name;
        std::string file;
        std::optional<BuildID> buildID;
    };
    // Each rejected ELF differs from a good one in one respect. The note with the five-byte id
    // takes 12 + 4 + 8 = 24 bytes, so a claimed 4096 runs past its segment. The 65-byte id is
    // there in full, so only the 64-byte limit can refuse it, and 257 is one header over the
    // limit. The foreign owner's name is also four bytes long, so its letters have to be compared.
    const Case cases[] = {
        {"the build-id note", elfWithNotes(note(NT_GNU_BUILD_ID, gnu, idBytes)), id},
        {"after another note",
         elfWithNotes(note(NT_GNU_ABI_TAG, gnu, std::string(16, 'a')) + note(NT_GNU_BUILD_ID, gnu, idBytes)), id},
        {"with bytes appended", elfWithNotes(note(NT_GNU_BUILD_ID, gnu, idBytes)) + "trailer", id},
        {"a note of another owner", elfWithNotes(note(NT_GNU_BUILD_ID, std::string("GNX\0", 4), idBytes)),
         std::nullopt},
        {"a build-id longer than its segment", elfWithNotes(note(NT_GNU_BUILD_ID, gnu, idBytes, 4096)), std::nullopt},
        {"a build-id over 64 bytes", elfWithNotes(note(NT_GNU_BUILD_ID, gnu, std::string(65, 'i'))), std::nullopt},
        {"program headers past the end",
         elfWithNotes(note(NT_GNU_BUILD_ID, gnu, idBytes), [](Elf64_Ehdr& elf) { elf.e_phoff = 1 << 20; }),
         std::nullopt},
        {"over 256 program headers",
         elfWithNotes(note(NT_GNU_BUILD_ID, gnu, idBytes), [](Elf64_Ehdr& elf) { elf.e_phnum = 257; }), std::nullopt},
        {"a 32-bit file",
         elfWithNotes(note(NT_GNU_BUILD_ID, gnu, idBytes), [](Elf64_Ehdr& elf) { elf.e_ident[EI_CLASS] = ELFCLASS32; }),
         std::nullopt},
        {"a script", "#!/bin/sh\nexit 0\n", std::nullopt},
    };
    TempRoot folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(folder / "program", c.file, 0755);
        const UniqueFd fd(::open((folder / "program").c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_EQ(readBuildID(fd.get()), c.buildID);
    }
}

} // namespace
} // namespace mirelund::platform
