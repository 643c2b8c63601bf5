/*
 * Installs the systemd units into a throwaway root and checks what lands there, what the status
 * says and which error comes back. Each test builds its own bundle in a temporary folder, then
 * either calls registerUnits and unregisterUnits directly or goes through a manager whose pkexec
 * is a one-line shell script. That script decides the outcome: it runs the real tool, or prints a
 * message and exits with a chosen status. Nothing outlives a test, since bundle, script and
 * sandbox share one temporary root.
 */
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Process/Subprocess.h"
#include "Platform/Services/SystemdServiceManager.h"
#include "Platform/Services/SystemdUnits.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempRoot;

const fs::path kShippedUnits = MIRELUND_SYSTEMD_UNITS;
const fs::path kTool = MIRELUND_SERVICES_TOOL;

// A bundle with the units as they ship, the installing tool in its place, and a root to install into.
struct UnitsInstallation {
    // The file calls throw when they fail, so a missing unit or tool ends the test here and not at
    // a later, misleading expectation.
    UnitsInstallation() {
        fs::create_directories(contents / kBundleUnitsFolder);
        for (const auto& unit : daemonUnits()) {
            fs::copy_file(kShippedUnits / unit.name, contents / kBundleUnitsFolder / unit.name);
        }
        fs::create_directories(contents / "MacOS");
        fs::copy_file(kTool, contents / "MacOS" / SystemdServiceManager::kToolName);
        fs::create_directories(root / "sandbox");
    }

    // value() throws when the root is refused, so the sandbox folder has to exist before this is
    // called; the constructor creates it last.
    [[nodiscard]] SystemRoot sandbox() const { return SystemRoot::at(root / "sandbox").value(); }
    [[nodiscard]] fs::path installed(std::string_view unit) const { return sandbox().place(kSystemUnitsFolder) / unit; }
    // A stand-in for pkexec that says `answer` as pkexec would, or runs the tool as the caller (root).
    [[nodiscard]] SystemdServiceManager manager(const std::string& pkexec) const {
        // Every manager of one installation points at this same script, and each call overwrites
        // it. Finish with one manager before making the next, or the earlier one runs the later
        // script. The text goes in unquoted as shell code, and the mode makes it executable.
        testing::writeFile(root / "pkexec", "#!/bin/sh\n" + pkexec + "\n", 0755);
        return SystemdServiceManager({.contents = contents, .root = sandbox(), .pkexec = root / "pkexec"});
    }

    TempRoot root;
    // Built from root, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    fs::path contents = root / "Mirelund.app/Contents";
};

[[nodiscard]] std::expected<void, UnitsError> runSystemctl(const std::vector<std::string>& arguments) {
    auto process = Subprocess::spawn("/usr/bin/systemctl", arguments);
    if (!process) return std::unexpected(UnitsError{"run", "systemctl", process.error().describe()});
    const auto ended =
        process->pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + std::chrono::seconds(30));
    // The order of the tests matters: the termination is read only once the process is known to
    // have ended. A failed wait, thirty seconds gone by and a nonzero status all become the same
    // error, carrying what systemctl printed.
    if (!ended || !*ended || process->termination()->status != 0) {
        return std::unexpected(UnitsError{"run", "systemctl", process->output()});
    }
    return {};
}

TEST(SystemdUnits, InstallsTheShippedSetIntoARootAndReadsItBackEnabled) {
    const UnitsInstallation installation;
    // This manager only reads the status. The units go in and out through the direct calls below,
    // so its script, which would refuse, has no part in the result.
    auto services = installation.manager("exit 1");
    ASSERT_EQ(services.status(), ServiceStatus::notRegistered);

    ASSERT_TRUE(registerUnits(installation.contents / kBundleUnitsFolder, installation.sandbox(), runSystemctl));

    for (const auto& unit : daemonUnits()) {
        SCOPED_TRACE(unit.name);
        EXPECT_EQ(testing::contentsOf(installation.installed(unit.name)),
                  testing::contentsOf(kShippedUnits / unit.name));
        // The mask keeps the set-user, set-group and sticky bits beside the permissions, so a file
        // with any of these set fails too.
        EXPECT_EQ(testing::modeOf(installation.installed(unit.name)) & 07777, 0644);
    }
    // is_symlink looks at the link itself and does not follow it, so the check holds even if the
    // target path makes sense only inside the sandbox.
    EXPECT_TRUE(fs::is_symlink(installation.sandbox().place("/etc/systemd/system/sockets.target.wants") /
                               "com.example.mirelund.daemon.socket"));
    EXPECT_EQ(services.status(), ServiceStatus::enabled);

    ASSERT_TRUE(unregisterUnits(installation.sandbox(), runSystemctl));
    EXPECT_EQ(services.status(), ServiceStatus::notRegistered);
    EXPECT_FALSE(fs::exists(installation.installed("com.example.mirelund.daemon.service")));
    EXPECT_TRUE(unregisterUnits(installation.sandbox(), runSystemctl)) << "nothing left to remove is no failure";
}

TEST(SystemdUnits, InstallsNothingWhenTheBundlesSetIsNotExactlyOurs) {
    const struct {
        const char* name;
        void (*spoil)(const fs::path& units);
    } cases[] = {
        {"a changed command",
         [](const fs::path& units) {
             auto text = testing::contentsOf(units / "com.example.mirelund.filter.service");
             // Both strings have five characters, so the file keeps its size and only its content
             // gives it away. Should the unit no longer contain /opt/, find returns npos and
             // replace throws, so the case cannot pass with an unspoiled unit.
             text.replace(text.find("/opt/"), 5, "/tmp/");
             testing::writeFile(units / "com.example.mirelund.filter.service", text);
         }},
        {"a unit missing", [](const fs::path& units) { fs::remove(units / "com.example.mirelund.daemon.path"); }},
        {"a link to a copy",
         [](const fs::path& units) {
             fs::rename(units / "com.example.mirelund.daemon.socket", units / "elsewhere");
             // Read through the link, the bytes are still the shipped ones. Comparing contents
             // alone would therefore accept this set; the link itself has to be noticed.
             fs::create_symlink(units / "elsewhere", units / "com.example.mirelund.daemon.socket");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so one case's damage does not carry over into the next.
        const UnitsInstallation installation;
        const auto units = installation.contents / kBundleUnitsFolder;
        c.spoil(units);
        bool ran = false;

        // The runner reports success, so a failure can come only from the check of the set, and
        // the flag shows whether anything was run before that check was done.
        const auto installed = registerUnits(units, installation.sandbox(), [&](const std::vector<std::string>&) {
            ran = true;
            return std::expected<void, UnitsError>();
        });

        ASSERT_FALSE(installed);
        EXPECT_TRUE(installed.error().step == "compare" || installed.error().step == "read")
            << installed.error().describe();
        // Not even the folder for the units exists, which shows that the whole set is checked
        // before the first change to the root.
        EXPECT_FALSE(fs::exists(installation.sandbox().place(kSystemUnitsFolder)));
        EXPECT_FALSE(ran);
    }
}

TEST(SystemdServiceManager, ReadsTheStatusFromSystemctlsListing) {
    // Four of the five units; the cases add the filter's line themselves. The daemon's service is
    // static, a state that does not keep the whole set from counting as enabled.
    const std::string all = "com.example.mirelund.daemon.service static -\n"
                            "com.example.mirelund.daemon.socket enabled enabled\n"
                            "com.example.mirelund.daemon.rules.socket enabled enabled\n"
                            "com.example.mirelund.daemon.path enabled enabled\n";
    // Lines that name none of the units are skipped and the spacing of the columns is free. A
    // missing unit gives notRegistered, a disabled or masked one requiresApproval, an unknown
    // state other. The masked case cuts the first line off `all` and puts its own in front, so
    // each unit is still listed once.
    const struct {
        const char* name;
        std::string listing;
        ServiceStatus status;
    } cases[] = {
        {"every unit enabled", all + "com.example.mirelund.filter.service enabled enabled\n", ServiceStatus::enabled},
        {"with a warning line",
         "Unit x is added as a dependency to a non-existent unit y.\n" + all +
             "com.example.mirelund.filter.service   enabled-runtime  enabled\n",
         ServiceStatus::enabled},
        {"nothing installed", "", ServiceStatus::notRegistered},
        {"one unit missing", all, ServiceStatus::notRegistered},
        {"one disabled", all + "com.example.mirelund.filter.service disabled enabled\n",
         ServiceStatus::requiresApproval},
        {"the daemon masked",
         "com.example.mirelund.daemon.service masked -\n" + all.substr(all.find('\n') + 1) +
             "com.example.mirelund.filter.service enabled enabled\n",
         ServiceStatus::requiresApproval},
        {"a state this system does not know", all + "com.example.mirelund.filter.service bewildered enabled\n",
         ServiceStatus::other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SystemdServiceManager::parseUnitStates(c.listing), c.status);
    }
}

TEST(SystemdServiceManager, AnswersNotFoundForABundleWithoutItsUnits) {
    const UnitsInstallation installation;
    // One missing file is enough. Nothing is installed either, so this also shows that an
    // incomplete bundle is reported before the state of the system.
    fs::remove(installation.contents / kBundleUnitsFolder / "com.example.mirelund.daemon.socket");
    EXPECT_EQ(installation.manager("exit 0").status(), ServiceStatus::notFound);
}

TEST(SystemdServiceManager, RegistersThroughTheToolAndReportsTheToolsFailure) {
    if (::geteuid() != 0) GTEST_SKIP() << "the tool installs only as root";
    const UnitsInstallation installation;
    // pkexec passes nothing of the environment on; here the stand-in hands the tool its sandbox.
    auto live = installation.manager("MIRELUND_ROOT=" + installation.sandbox().folder().string() + " exec \"$@\"");

    // exec replaces the shell with the command the manager gave to pkexec, so the tool's output
    // and exit status reach the manager as they are.
    ASSERT_TRUE(live.registerDaemon());
    EXPECT_EQ(live.status(), ServiceStatus::enabled);
    ASSERT_TRUE(live.unregisterDaemon());
    EXPECT_EQ(live.status(), ServiceStatus::notRegistered);

    // The script's exit status becomes the error's code and its standard error the message,
    // without the newline that echo adds.
    auto failing = installation.manager("echo 'mirelund-services: compare x: not ours' >&2; exit 1");
    EXPECT_EQ(failing.registerDaemon(), std::unexpected(ServiceError{"com.example.mirelund.services", 1,
                                                                     "mirelund-services: compare x: not ours"}));
}

TEST(SystemdServiceManager, TellsAnAdministratorsRefusalFromAPolkitThatCouldAskNoOne) {
    const ServiceError refusal{"SMAppServiceErrorDomain", 1, "An administrator did not approve the change."};
    // With nothing to quote the caller passes "." to end the sentence; otherwise it passes a colon
    // and the words pkexec said.
    const auto unasked = [](const std::string& line) {
        return ServiceError{"com.example.mirelund.services", 127,
                            "No administrator could be asked to approve the change" + line};
    };
    // pkexec's own lines, each with the status it exits with.
    const struct {
        const char* name;
        std::string says;
        int status;
        ServiceError error;
    } cases[] = {
        {"an administrator refused", "Error executing command as another user: Not authorized", 127, refusal},
        {"refused, with the note that follows",
         "Error executing command as another user: Not authorized\n\nThis incident has been reported.", 127, refusal},
        {"the person dismissed the request", "Error executing command as another user: Request dismissed", 126,
         refusal},
        {"no authentication agent", "Error executing command as another user: No authentication agent found.", 127,
         unasked(": Error executing command as another user: No authentication agent found.")},
        {"polkitd not running",
         "Error getting authority: Error initializing authority: Could not connect: No such file or directory", 127,
         unasked(": Error getting authority: Error initializing authority: Could not connect: No such file or "
                 "directory")},
        {"nothing said", "", 127, unasked(".")},
    };
    const UnitsInstallation installation;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The text is printf's format inside single quotes, so a case must contain neither a quote
        // nor a percent sign. The case that says nothing still prints a newline, which therefore
        // counts as no message.
        auto services = installation.manager("printf '" + c.says + "\\n' >&2; exit " + std::to_string(c.status));
        EXPECT_EQ(services.registerDaemon(), std::unexpected(c.error));
        EXPECT_EQ(services.unregisterDaemon(), std::unexpected(c.error));
    }
}

TEST(SystemdServiceManager, TheToolTakesOnlyItsTwoVerbs) {
    const UnitsInstallation installation;
    const auto tool = installation.contents / "MacOS" / SystemdServiceManager::kToolName;
    // No verb, an unknown verb, a verb with an extra argument and an option before the verb. The
    // test does not skip for ordinary users, so the tool must judge its arguments before anything
    // that needs root.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"install"}, {"register", "/tmp/evil.service"}, {"--root=/tmp", "register"}}) {
        auto process = Subprocess::spawn(tool, arguments);
        ASSERT_TRUE(process);
        ASSERT_TRUE(process->pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
        EXPECT_EQ(process->termination(), (Termination{TerminationReason::exit, 64})) << process->output();
    }
}

} // namespace
} // namespace mirelund::platform
