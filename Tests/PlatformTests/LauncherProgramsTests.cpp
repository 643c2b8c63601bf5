// The programs an app runs through a launcher script: what the script execs, read and never run, and what the
// package that ships its desktop entry installs, as dpkg's lists say.

#include "Platform/AppIdentity/LauncherScript.h"
#include "Platform/AppIdentity/PackageLists.h"

#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempRoot;
using testing::writeFile;
using Targets = std::vector<std::string>;

// Debian's chromium launcher, cut to what decides what it runs.
constexpr const char* kChromiumShaped = R"(#!/bin/sh

# Chromium launcher
APPNAME=chromium
GDB=/usr/bin/gdb
LIBDIR=/usr/lib/$APPNAME
CHROMIUM_FLAGS=""

usage () {
  echo "$APPNAME [-h|--help] [-g|--debug] [options] [URL]"
}

for file in /etc/chromium.d/*; do
  test $file = /etc/chromium.d/README || . $file
done

if [ $want_debug -eq 1 ] ; then
  $GDB "$LIBDIR/$APPNAME" -x $tmpfile
else
  if [ $want_temp_profile -eq 0 ] ; then
    exec $LIBDIR/$APPNAME $CHROMIUM_FLAGS "$@"
  else
    $LIBDIR/$APPNAME $CHROMIUM_FLAGS --user-data-dir="$TEMP_PROFILE" "$@"
  fi
fi
)";

// The scripts are handed over as text, so the paths in them need not exist. In the chromium script
// APPNAME turns LIBDIR into /usr/lib/chromium, and exec $LIBDIR/$APPNAME then gives
// /usr/lib/chromium/chromium.
TEST(LauncherScript, FindsTheProgramsItExecsByPathAndNothingItMightHandCodeTo) {
    struct Case {
        const char* name;
        std::string script;
        Targets targets;
    };
    // Each variable is the one before it written twice, so V40 would hold 2^40 copies of V0.
    // Expansion has to stop early, or this case would use up memory instead of giving no target.
    std::string doubling = "#!/bin/sh\nV0=/opt/aaaaaaaaaaaaaaaa\n";
    for (int level = 1; level <= 40; ++level)
        doubling +=
            "V" + std::to_string(level) + "=$V" + std::to_string(level - 1) + "$V" + std::to_string(level - 1) + "\n";
    doubling += "exec $V40 \"$@\"\n";
    // Targets come in the order they first appear, each once: /opt/x/wl is execed twice and listed
    // once. Whatever cannot be settled from the text gives nothing. DIR with two assignments might
    // hold either value, and in "LIB=/opt/c exec $LIB/app" the shell expands $LIB before that
    // assignment takes effect. An unquoted $P with a space in it would become two words.
    const Case cases[] = {
        {"Debian's chromium, through its assignments", kChromiumShaped, {"/usr/lib/chromium/chromium"}},
        {"written out, quoted, past options and a line continuation",
         "#!/bin/sh\nexec -a app -c \\\n  \"/opt/app/bin/app\" --flag=/tmp \"$@\"\n",
         {"/opt/app/bin/app"}},
        {"through env, braces and an export",
         "#!/bin/bash\nexport HOME_DIR=/opt/app\nexec env GDK_BACKEND=x11 \"${HOME_DIR}/app\" \"$@\"\n",
         {"/opt/app/app"}},
        {"each branch's, once, after then and else",
         "#!/bin/sh\nif [ -n \"$WAYLAND_DISPLAY\" ]; then exec /opt/x/wl \"$@\"; else exec /opt/x/x11 \"$@\"; fi\n"
         "exec /opt/x/wl\n",
         {"/opt/x/wl", "/opt/x/x11"}},
        {"no comment, quoted text or here-document",
         "#!/bin/sh\n# exec /opt/x/old\necho 'exec /opt/x/quoted'; cat <<-EOF >&2\n\texec /opt/x/doc\n\tEOF\nexec "
         "/opt/x/real\n",
         {"/opt/x/real"}},
        {"no relative, computed or unknown program",
         "#!/bin/sh\nexec app \"$@\"\nexec \"$(dirname \"$0\")/app\"\nexec `pwd`/app\nexec $HOME/app\nexec "
         "${DIR:-/opt}/app\n",
         {}},
        {"no name assigned twice, nor a command's own environment",
         "#!/bin/sh\nDIR=/opt/a\n[ -d /opt/b ] && DIR=/opt/b\nexec $DIR/app\nLIB=/opt/c exec $LIB/app\n",
         {}},
        {"no value the shell would split or glob",
         "#!/bin/sh\nP='/opt/app/app --x'\nQ=/opt/*/app\nexec $P\nexec $Q\n",
         {}},
        {"no shell, interpreter, debugger, runner or program handed a file",
         "#!/bin/sh\nexec /usr/bin/python3.11 -m app\nexec /bin/bash -c app\nexec /usr/bin/gdb --args app\n"
         "exec /opt/app/runtime /opt/app/main.js\nexec /usr/bin/flatpak run org.example.App\n",
         {}},
        {"no path that climbs", "#!/bin/sh\nexec /opt/app/../../bin/other\n", {}},
        {"a value built up past any path's length", doubling, {}},
        {"not a script", "exec /opt/app/app\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(launcherExecTargets(c.script), c.targets);
    }
}

// Reading and parsing are joined here: readLauncherScript decides whether a file's text is taken
// at all, and launcherExecTargets sees only what it returns.
TEST(LauncherScript, IsReadOnlyFromTheStartOfARegularFileThatIsAScript) {
    TempRoot root;
    const auto script = root.path() / "launcher";
    struct Case {
        const char* name;
        std::function<void()> place;
        Targets targets;
    };
    const Case cases[] = {
        {"a script", [&] { writeFile(script, "#!/bin/sh\nexec /opt/app/app\n", 0755); }, {"/opt/app/app"}},
        {"its exec past the start",
         [&] {
             // The filler is as long as the head that is read and follows the first line, so the
             // head ends inside the filler and the exec lies beyond it.
             writeFile(script, "#!/bin/sh\n" + std::string(kLauncherScriptHeadSize, '#') + "\nexec /opt/app/app\n",
                       0755);
         },
         {}},
        {"a program",
         [&] {
             // The literal is split because E is a hex digit and would be taken into the \x7f
             // escape.
             writeFile(script,
                       "\x7f"
                       "ELF exec /opt/app/app\n",
                       0755);
         },
         {}},
        {"a FIFO no one writes", [&] { ASSERT_EQ(::mkfifo(script.c_str(), 0666), 0); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs the name free: mkfifo fails on an existing path. On the first pass there
        // is nothing to remove, which is no error.
        fs::remove_all(script);
        c.place();
        // A plain open of a FIFO for reading blocks until a writer comes, so the read runs on a
        // thread of its own and has five seconds to finish.
        auto read = std::async(std::launch::async, [&] { return readLauncherScript(script); });
        ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        const auto text = read.get();
        // A file that was not read and a script without targets both compare as an empty list.
        EXPECT_EQ(text ? launcherExecTargets(*text) : Targets{}, c.targets);
    }
}

// A package that ships an app's entry, under a temp root, beside lists that must be passed over.
class PackageListsFixture : public ::testing::Test {
protected:
    // Of the files made here only charlie and helper count as programs. The others each miss in
    // some way: a library without an execute bit, an interpreter's name, a shell script, and a
    // link that leads out of the package.
    void SetUp() override {
        for (const auto* folder : {"usr/lib/charlie", "usr/share/charlie", "usr/bin", "var/lib/dpkg/info"})
            fs::create_directories(root_ / folder);
        writeFile(root_ / "usr/lib/charlie/charlie", "charlie", 0755);
        writeFile(root_ / "usr/lib/charlie/helper", "helper", 0700);
        writeFile(root_ / "usr/lib/charlie/libcharlie.so", "library", 0644);
        writeFile(root_ / "usr/lib/charlie/python3", "interpreter", 0755);
        writeFile(root_ / "usr/share/charlie/run.sh", "#!/bin/sh\n", 0755);
        fs::create_symlink("/usr/bin/sleep", root_ / "usr/lib/charlie/link");
        // The list also names a file that does not exist and a path that climbs with "..". The
        // architecture in the list's name is not part of the package name, which the test expects
        // to be plain "charlie".
        writeFile(root_ / "var/lib/dpkg/info/charlie:amd64.list",
                  "/.\n/usr\n/usr/lib/charlie\n/usr/lib/charlie/charlie\n/usr/lib/charlie/helper\n"
                  "/usr/lib/charlie/libcharlie.so\n/usr/lib/charlie/python3\n/usr/lib/charlie/link\n"
                  "/usr/lib/charlie/gone\n/usr/lib/charlie/../../bin/escape\n/usr/share/charlie/run.sh\n"
                  "/usr/share/applications/charlie.desktop\n" +
                      std::string(5000, 'x') + "\n");
    }

    // Lookups go through this root, so paths in the lists and in the results are written as on a
    // real system, without the temp folder in front.
    [[nodiscard]] SystemRoot root() const { return *SystemRoot::at(root_.path()); }

    // gtest builds a new fixture object for each test, so no test sees files another has placed.
    TempRoot root_;
};

TEST_F(PackageListsFixture, GivesThePackageThatShipsAFileAndItsPrograms) {
    // The second path is in no list and must simply be missing from the result, not stand there
    // with an empty owner.
    const auto owners = owningPackages({"/usr/share/applications/charlie.desktop", "/usr/bin/none"}, root());
    ASSERT_EQ(owners.size(), 1u);
    const auto& files = *owners.at("/usr/share/applications/charlie.desktop");
    EXPECT_EQ(files.package, "charlie");
    // Twelve of the thirteen lines are kept. Folders and the missing file are among them, since
    // paths holds what the list says and packagePrograms does the sifting.
    EXPECT_EQ(files.paths.size(), 12u) << "the over-long line names nothing";
    EXPECT_EQ(packagePrograms(files.paths, root()), (Targets{"/usr/lib/charlie/charlie", "/usr/lib/charlie/helper"}));
}

TEST_F(PackageListsFixture, PassesOverAListThatIsNoBoundedRegularFile) {
    // This list has no architecture in its name, the other form a list name can take. It sits
    // beside charlie's list, which stays in place for every case.
    const auto list = root_ / "var/lib/dpkg/info/delta.list";
    const std::string entry = "/usr/share/applications/delta.desktop";
    struct Case {
        const char* name;
        std::function<void()> place;
        bool read;
    };
    const Case cases[] = {
        {"a list", [&] { writeFile(list, entry + "\n"); }, true},
        {"a link to a list",
         [&] {
             // The link leads to a list with the same good entry, so it is refused for being a
             // link and not for its content.
             writeFile(root_ / "elsewhere.list", entry + "\n");
             fs::create_symlink(root_ / "elsewhere.list", list);
         },
         false},
        {"a FIFO no one writes", [&] { ASSERT_EQ(::mkfifo(list.c_str(), 0666), 0); }, false},
        {"a list over 16 MiB",
         [&] {
             writeFile(list, entry + "\n");
             // The file grows to 17 MiB with zeros after the entry. The entry is still the first
             // line, so a reader that merely stopped at the limit would find it; the whole list
             // has to be passed over.
             fs::resize_file(list, 17 << 20);
         },
         false},
        {"a list of too many lines",
         [&] {
             std::string lines;
             for (int line = 0; line < 262'144; ++line) lines += "/a\n";
             writeFile(list, lines + entry + "\n");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(list);
        c.place();
        // As with the launcher, a reader that blocked on the FIFO would show up as a wait that
        // runs out.
        auto owners = std::async(std::launch::async, [&] { return owningPackages({entry}, root()); });
        ASSERT_EQ(owners.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(owners.get().contains(entry), c.read);
    }
}

// Debian's chromium starts through /usr/bin/chromium, a script; both ways of reading it reach the browser.
TEST(InstalledAppsLaunchers, DebiansChromiumLauncherLeadsToItsBrowser) {
    // This test reads the machine's real files and dpkg lists, so it applies only where the
    // package is installed.
    const auto system = SystemRoot::system();
    const auto script = readLauncherScript("/usr/bin/chromium");
    if (!script || !fs::exists("/usr/share/applications/chromium.desktop"))
        GTEST_SKIP() << "Debian's chromium is not installed here";
    EXPECT_EQ(launcherExecTargets(*script), Targets{"/usr/lib/chromium/chromium"});
    const auto owners = owningPackages({"/usr/share/applications/chromium.desktop"}, system);
    ASSERT_TRUE(owners.contains("/usr/share/applications/chromium.desktop"));
    // One path was asked for and found, so the first owner is the only one.
    const auto programs = packagePrograms(owners.begin()->second->paths, system);
    // The package may ship further programs, so the browser has only to be among them.
    EXPECT_NE(std::ranges::find(programs, "/usr/lib/chromium/chromium"), programs.end());
}

} // namespace
} // namespace mirelund::platform
