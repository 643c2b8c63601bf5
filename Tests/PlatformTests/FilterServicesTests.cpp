// The filter's installation and configuration as root leaves them: the files a user cannot make anyone follow,
// the tool's filter verbs on a sandbox root read back without privileges (and through systemctl --root), and the
// live filter putting its table up and taking it down with its configuration, in a network namespace of its own.

#include "Platform/Paths/SystemPaths.h"
#include "Platform/Process/Subprocess.h"
#include "Platform/Services/FilteringConfiguration.h"
#include "Platform/Services/InstalledFilter.h"
#include "Platform/Services/ServicesToolVerbs.h"
#include "Platform/Services/SystemdServiceManager.h"
#include "Platform/Services/SystemdUnits.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempRoot;

// These three paths come from macros set when the tests are built. The bundle below copies its
// files from them.
const fs::path kFilterUnits = MIRELUND_SYSTEMD_UNITS;
const fs::path kFilterTool = MIRELUND_SERVICES_TOOL;
const fs::path kFilterProgram = MIRELUND_FILTER_PROGRAM;

using ConfigurationRead = std::expected<std::optional<FilteringConfiguration::Saved>, RootOwnedFile::Error>;
// A read has three outcomes: an error, a success holding nothing when no configuration is saved,
// and a success holding the saved switch. This helper and the next spell out the two successes for
// comparisons.
[[nodiscard]] ConfigurationRead savedAs(bool enabled) { return std::optional(FilteringConfiguration::Saved{enabled}); }
[[nodiscard]] ConfigurationRead noneSaved() { return std::optional<FilteringConfiguration::Saved>(); }

// A bundle with the tool, the filter and its units, and a sandbox root the tool works on.
struct FilterBundle {
    // Lays out what the tool looks for: the units in their own folder, and the tool and the filter
    // side by side in "MacOS". The sandbox lies next to the bundle, not inside it. A missing
    // source file makes copy_file throw, which fails the test before it checks anything.
    FilterBundle() {
        fs::create_directories(contents / kBundleUnitsFolder);
        for (const auto& unit : daemonUnits())
            fs::copy_file(kFilterUnits / unit.name, contents / kBundleUnitsFolder / unit.name);
        fs::create_directories(contents / "MacOS");
        fs::copy_file(kFilterTool, contents / "MacOS" / SystemdServiceManager::kToolName);
        fs::copy_file(kFilterProgram, contents / "MacOS" / InstalledFilter::kProgram);
        fs::create_directories(root / "sandbox");
    }

    // value() throws if the folder cannot be used as a root, so a broken setup does not go
    // unnoticed.
    [[nodiscard]] SystemRoot sandbox() const { return SystemRoot::at(root / "sandbox").value(); }
    // The tool run by a pkexec stand-in that hands it the sandbox, as the application runs it.
    [[nodiscard]] std::expected<void, ServiceError> run(std::string_view verb) const {
        // The script puts the sandbox's path in the environment and then becomes the command it
        // was given. "$@" in quotes passes the arguments on unchanged, even with spaces, and mode
        // 0755 is needed for it to be run at all.
        testing::writeFile(root / "pkexec",
                           "#!/bin/sh\nMIRELUND_ROOT=" + sandbox().folder().string() + " exec \"$@\"\n", 0755);
        SystemdServiceManager tool({.contents = contents, .root = sandbox(), .pkexec = root / "pkexec"});
        return tool.runTool(verb);
    }
    // Reads the file directly instead of asking the tool, so the tests see what the tool left
    // behind.
    [[nodiscard]] std::expected<std::optional<FilteringConfiguration::Saved>, RootOwnedFile::Error>
    configuration() const {
        return FilteringConfiguration::read(FilteringConfiguration::path(sandbox()));
    }

    // Must stay ahead of `contents`, whose path is built from it. Both are ready before the
    // constructor's body copies files into them.
    TempRoot root;
    fs::path contents = root / "Mirelund.app/Contents";
};

TEST(FilteringConfigurationFile, IsBelievedOnlyAsRootWroteIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root writes the configuration";
    // The lambdas capture nothing, so they fit a plain function pointer. Each one spoils a single
    // property of a file that was good before, and `reason` is the end of the message expected for
    // it.
    const struct {
        const char* name;
        void (*spoil)(const fs::path& file);
        const char* reason;
    } cases[] = {
        {"a link to a file of the user's",
         [](const fs::path& file) {
             // Two levels up from the file is the temporary root itself. The text put there is a
             // valid configuration, so being a link is the only thing wrong with what the read
             // finds.
             testing::writeFile(file.parent_path().parent_path() / "mine",
                                std::string(FilteringConfiguration::text(true)));
             // A link cannot be created over an existing file, so the file has to go first.
             fs::remove(file);
             fs::create_symlink(file.parent_path().parent_path() / "mine", file);
         },
         "it is a link"},
        {"a user's file", [](const fs::path& file) { (void)::chown(file.c_str(), 65534, 65534); }, "not root's alone"},
        {"writable by the group", [](const fs::path& file) { ::chmod(file.c_str(), 0664); }, "not root's alone"},
        {"a folder others may write", [](const fs::path& file) { ::chmod(file.parent_path().c_str(), 0777); },
         "its folder is not root's alone"},
        {"other bytes", [](const fs::path& file) { testing::writeFile(file, "enabled=true\n"); },
         "is not a configuration mirelund-services writes"},
        {"too large", [](const fs::path& file) { testing::writeFile(file, std::string(64 * 1024, '#')); },
         "larger than it can be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case, since the changes to owner, mode and folder would otherwise
        // carry over into the next.
        TempRoot root;
        const auto file = root / "etc-mirelund/content-filter.conf";
        ASSERT_TRUE(RootOwnedFile::write(file, FilteringConfiguration::text(true)));
        // Shows that the file is accepted as written, so the refusal further down can only come
        // from what was spoiled.
        ASSERT_EQ(FilteringConfiguration::read(file), savedAs(true));
        c.spoil(file);
        const auto read = FilteringConfiguration::read(file);
        ASSERT_FALSE(read);
        // Only the ending is compared; the whole description is printed when it does not match.
        EXPECT_TRUE(read.error().description.ends_with(c.reason)) << read.error().description;
    }
    // A missing file or folder is not a failure: it reads as nothing saved, unlike the spoiled
    // files above.
    TempRoot root;
    EXPECT_EQ(FilteringConfiguration::read(root / "none/content-filter.conf"), noneSaved()) << "no folder";
    EXPECT_EQ(FilteringConfiguration::read(root / "content-filter.conf"), noneSaved()) << "no file";
}

// Follows one sandbox through the whole life of the filter. Each step starts from what the one
// before left, so a failed verb ends the test instead of letting later checks mislead.
TEST(FilterServicesTool, InstallsSwitchesAndRemovesTheFilterOnARoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "the tool installs only as root";
    const FilterBundle bundle;
    const InstalledFilter::ReadSettings reading{.root = bundle.sandbox()};
    ASSERT_EQ(InstalledFilter::read(reading), std::vector<InstalledFilter::Copy>{});

    ASSERT_TRUE(bundle.run("activate-filter"));
    // The two flags after the version are true and false for a unit that systemctl calls enabled,
    // and the other way round for a disabled one, as the table in the next test shows.
    const InstalledFilter::Copy installed{{MIRELUND_MARKETING_VERSION, MIRELUND_BUILD_NUMBER}, true, false};
    EXPECT_EQ(InstalledFilter::read(reading), std::vector{installed}) << "the unit enabled, as systemctl --root says";
    EXPECT_EQ(testing::contentsOf(bundle.sandbox().place(kSystemUnitsFolder) / kFilterUnit),
              testing::contentsOf(kFilterUnits / kFilterUnit));

    // Installing the filter saves no configuration. Until filtering is enabled or disabled, a read
    // finds nothing.
    EXPECT_EQ(bundle.configuration(), noneSaved());
    ASSERT_TRUE(bundle.run("enable-filtering"));
    EXPECT_EQ(bundle.configuration(), savedAs(true));
    // The mask also keeps the set-user-ID, set-group-ID and sticky bits, so one of those set by
    // mistake would fail the comparison too.
    EXPECT_EQ(testing::modeOf(FilteringConfiguration::path(bundle.sandbox())) & 07777, 0644);
    ASSERT_TRUE(bundle.run("disable-filtering"));
    EXPECT_EQ(bundle.configuration(), savedAs(false)) << "kept, switched off";
    ASSERT_TRUE(bundle.run("remove-filtering"));
    EXPECT_EQ(bundle.configuration(), noneSaved());
    // The second removal in a row, with the file already gone.
    EXPECT_TRUE(bundle.run("remove-filtering")) << "nothing to remove is no failure";

    ASSERT_TRUE(bundle.run("deactivate-filter"));
    EXPECT_EQ(InstalledFilter::read(reading), std::vector<InstalledFilter::Copy>{});
}

// A copy's state is what systemctl answers; a complaint instead of an answer (no unit file state to read, no
// systemd to ask) says nothing of it, and reads as a failure rather than as a filter that is not there.
TEST(FilterServicesTool, AnInstalledCopyIsReadOnlyFromSystemctlsAnswer) {
    if (::geteuid() != 0) GTEST_SKIP() << "the tool installs only as root";
    const FilterBundle bundle;
    ASSERT_TRUE(bundle.run("activate-filter"));
    const InstalledFilter::Version version{MIRELUND_MARKETING_VERSION, MIRELUND_BUILD_NUMBER};
    using Read = std::expected<std::vector<InstalledFilter::Copy>, RootOwnedFile::Error>;
    // The outcome for an answer that is none of the known words.
    const Read unsaid = std::unexpected(RootOwnedFile::Error{"systemctl did not say whether the filter is enabled"});
    // The exit status alone cannot decide: "disabled" and both complaints end with 1, yet only the
    // first is an answer. The printed word has to be read. "not-found" is an answer as well, and
    // leaves both flags false.
    const struct {
        const char* said;
        int status;
        Read read;
    } cases[] = {
        {"enabled", 0, std::vector{InstalledFilter::Copy{version, true, false}}},
        {"disabled", 1, std::vector{InstalledFilter::Copy{version, false, true}}},
        {"not-found", 4, std::vector{InstalledFilter::Copy{version, false, false}}},
        {"Failed to get unit file state for com.example.mirelund.filter.service: No such file or directory", 1, unsaid},
        {"System has not been booted with systemd as init system (PID 1). Can't operate.", 1, unsaid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        const auto systemctl = bundle.root / "systemctl";
        // Written anew in each pass, while the installed copy stays the same, so the difference
        // between the results comes from this script alone. The double quotes around the text keep
        // the shell from acting on the apostrophe and brackets in the last case.
        testing::writeFile(systemctl,
                           "#!/bin/sh\necho \"" + std::string(c.said) + "\"\nexit " + std::to_string(c.status) + "\n",
                           0755);
        EXPECT_EQ(InstalledFilter::read({.root = bundle.sandbox(), .systemctl = systemctl}), c.read);
    }
}

TEST(FilterServicesTool, RefusesABundleWithoutItsOwnFilter) {
    if (::geteuid() != 0) GTEST_SKIP() << "the tool installs only as root";
    const FilterBundle missing;
    // The first bundle has no filter at all, which has an error code of its own, apart from that
    // for a wrong program.
    fs::remove(missing.contents / "MacOS" / InstalledFilter::kProgram);
    const auto notInBundle = missing.run("activate-filter");
    ASSERT_FALSE(notInBundle);
    EXPECT_EQ(notInBundle.error().code, kNoFilterInBundle);

    const FilterBundle foreign;
    fs::remove(foreign.contents / "MacOS" / InstalledFilter::kProgram);
    // Puts the tool under the filter's name: a real program that can be run, but not the filter.
    // The old file was removed first because copy_file refuses to overwrite.
    fs::copy_file(kFilterTool, foreign.contents / "MacOS" / InstalledFilter::kProgram);
    const auto notOurs = foreign.run("activate-filter");
    ASSERT_FALSE(notOurs);
    EXPECT_EQ(notOurs.error().code, kFilterNotOurs);
    EXPECT_FALSE(fs::exists(foreign.sandbox().place(InstalledFilter::kRecordPath))) << "nothing installed";
}

// The table in the namespace of the process `pid`, as nft lists it; empty when it is not there.
[[nodiscard]] bool filterTableIn(pid_t pid) {
    // nsenter joins the network namespace of `pid` and runs nft there, since a table is visible
    // only in its own namespace. The answer is nft's exit status; its output is not read.
    const std::vector<std::string> arguments{
        "--net=/proc/" + std::to_string(pid) + "/ns/net", "/usr/sbin/nft", "list", "table", "inet", "mirelund-filter"};
    auto process = Subprocess::spawn("/usr/bin/nsenter", arguments);
    if (!process) return false;
    (void)process->pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + std::chrono::seconds(10));
    // If the command is still running after 10 s there is no termination to look at, and the table
    // counts as not there.
    return process->termination() && process->termination()->status == 0;
}

// Polls `holds` until it is true or 10 s have passed.
template <typename Check>
[[nodiscard]] bool becomes(Check holds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The time is checked only between calls. A check that itself waits, as filterTableIn may for
    // 10 s, can carry the whole wait well past the deadline. There is no pause between tries, so a
    // quick check runs in a tight loop.
    while (std::chrono::steady_clock::now() < deadline) {
        if (holds()) return true;
    }
    return false;
}

TEST(FilterServicesTool, TheLiveFilterFollowsItsConfigurationInItsNamespace) {
    if (::geteuid() != 0 || !fs::exists("/usr/sbin/nft")) GTEST_SKIP() << "a filter of its own needs root and nftables";
    const FilterBundle bundle;
    ASSERT_TRUE(bundle.run("activate-filter"));
    // The child takes its environment at the moment it is spawned, so the variable is set just
    // before and removed straight after. Left in place, it would also reach the programs this test
    // starts later.
    const auto start = [&] {
        ::setenv(kSystemRootVariable.data(), bundle.sandbox().folder().c_str(), 1);
        // "--net" gives the filter a new network namespace, so its table does not touch that of
        // the machine.
        const std::vector<std::string> arguments{"--net", (bundle.contents / "MacOS/MirelundFilter").string()};
        auto process = Subprocess::spawn("/usr/bin/unshare", arguments);
        ::unsetenv(kSystemRootVariable.data());
        return process;
    };

    // The filter is installed but has no configuration yet. It has to end by itself with status 0,
    // as having nothing to do is not an error.
    auto unconfigured = start();
    ASSERT_TRUE(unconfigured);
    ASSERT_TRUE(unconfigured->pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    EXPECT_EQ(unconfigured->termination(), (Termination{TerminationReason::exit, 0})) << unconfigured->output();
    EXPECT_TRUE(unconfigured->output().contains("filtering is not switched on in its configuration; not filtering"));

    ASSERT_TRUE(bundle.run("enable-filtering"));
    auto filter = start();
    ASSERT_TRUE(filter);
    // unshare replaces itself with the program it starts, so this is the filter's own process and
    // its entry under /proc leads to the new namespace.
    const pid_t pid = filter->pid();
    // The table appears some time after the start, so it is polled for. The filter's output is
    // shown if it never does.
    EXPECT_TRUE(becomes([&] { return filterTableIn(pid); })) << filter->output();

    // The filter is not signalled or restarted. It has to notice the changed file while running
    // and leave with status 0, within the 10 s allowed below.
    ASSERT_TRUE(bundle.run("disable-filtering"));
    ASSERT_TRUE(filter->pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    EXPECT_EQ(filter->termination(), (Termination{TerminationReason::exit, 0})) << filter->output();
    EXPECT_TRUE(filter->output().contains("filtering was switched off in its configuration; stopping"));
}

} // namespace
} // namespace mirelund::platform
