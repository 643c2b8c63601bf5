/*
 * Checks the login item client through real files in a temp root: registering writes an autostart
 * entry, and the registration is read back from that entry and the program it starts. The harness
 * writes the program and builds the live client over folders of its own, and the tests change
 * those files between calls to bring about each state. The last test takes the unimplemented
 * client instead, which reports its calls to a callback.
 */
#include "DaemonClient/LoginItemClient.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mirelund::app {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The live client over a home of its own, with the bundle at `bundle` below the temp root.
struct LoginItemHarness {
    // `bundle` changes only where the client is told its bundle lies. The program is always
    // written below opt/Mirelund.app, so another bundle path exists only if a test creates it.
    explicit LoginItemHarness(const std::string& bundle = "opt/Mirelund.app") {
        fs::create_directories(program.parent_path());
        platform::testing::writeFile(program, "#!/bin/sh\n", 0755);
        client = LoginItemClient::live({
            .entry = LoginItemClient::entry(root / "config/autostart", program),
            .bundle = root / bundle,
            .applicationsFolder = root / "opt",
            .openFolder = [this](const fs::path& folder) { opened.push_back(folder.string()); },
        });
    }

    // Declared first because `program` is built from it.
    platform::testing::TempRoot root;
    fs::path program = root / "opt/Mirelund.app/Contents/MacOS/Mirelund";
    Lines opened;
    LoginItemClient client;
};

TEST(LoginItemClient, RegistersTheApplicationAtLoginAndReadsTheRegistrationBack) {
    LoginItemHarness harness;
    const auto entry = harness.root / "config/autostart/com.example.mirelund.app.desktop";
    // No entry has been written yet, which counts as not registered although the program is there.
    EXPECT_EQ(harness.client.registration(), LoginItemRegistration::notRegistered);

    ASSERT_TRUE(harness.client.register_());
    EXPECT_EQ(harness.client.registration(), LoginItemRegistration::enabled);
    EXPECT_TRUE(platform::testing::contentsOf(entry).contains("\nExec=" + harness.program.string() + " --login-item\n"))
        << "a launch at login knows itself by the mark";

    // Hidden=true is the desktop entry key for an entry to be treated as deleted. The file stays,
    // so the client can tell one that was switched off from one that was never written.
    platform::testing::writeFile(entry, platform::testing::contentsOf(entry) + "Hidden=true\n");
    EXPECT_EQ(harness.client.registration(), LoginItemRegistration::requiresApproval) << "turned off in settings";
    ASSERT_TRUE(harness.client.register_());
    EXPECT_EQ(harness.client.registration(), LoginItemRegistration::enabled) << "registering turns it on again";
    // The entry is still there but the program it starts is gone, so the answer changes from
    // enabled to notFound.
    fs::remove(harness.program);
    EXPECT_EQ(harness.client.registration(), LoginItemRegistration::notFound);

    // Unregistering works without the program and leads back to the first state.
    ASSERT_TRUE(harness.client.unregister());
    EXPECT_EQ(harness.client.registration(), LoginItemRegistration::notRegistered);
    harness.client.openLoginItems();
    EXPECT_EQ(harness.opened, Lines{(harness.root / "config/autostart").string()});
}

TEST(LoginItemClient, PassesTheSystemsFailureOn) {
    LoginItemHarness harness;
    // A regular file at `config` means that config/autostart cannot be created below it. The
    // system's ENOTDIR has to come through with its domain and code.
    platform::testing::writeFile(harness.root / "config", "a file where the folder belongs");
    const auto registered = harness.client.register_();
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error().domain, "NSPOSIXErrorDomain");
    EXPECT_EQ(registered.error().code, ENOTDIR) << registered.error().description;
}

TEST(LoginItemClient, IsInApplicationsOnlyInsideTheApplicationsFolderAndWhileThere) {
    // Each false case comes close in one way: another letter case, a name that merely begins with
    // "opt", an "opt" deeper down, and the right folder with a bundle that was never created. A
    // plain text prefix test would wrongly accept "optional".
    const struct {
        const char* bundle;
        bool inside;
    } cases[] = {
        {"opt/Mirelund.app", true},           {"Opt/Mirelund.app", false}, {"optional/Mirelund.app", false},
        {"home/ada/opt/Mirelund.app", false}, {"opt/Moved.app", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        LoginItemHarness harness(c.bundle);
        // These bundles exist, so their cases fail because of their place and not because nothing
        // is there.
        fs::create_directories(harness.root / "Opt/Mirelund.app");
        fs::create_directories(harness.root / "optional/Mirelund.app");
        fs::create_directories(harness.root / "home/ada/opt/Mirelund.app");
        EXPECT_EQ(harness.client.isInApplications(), c.inside);
    }
}

TEST(LoginItemClient, AnUnsuppliedClientReportsEachOperationAndAnswersNeutrally) {
    // The callback fills this list by reference; the order of its entries is checked below against
    // the order of the calls.
    Lines issues;
    const auto client = LoginItemClient::unimplemented([&](std::string_view issue) { issues.emplace_back(issue); });
    EXPECT_EQ(client.registration(), LoginItemRegistration::notRegistered);
    EXPECT_FALSE(client.isInApplications());
    EXPECT_EQ(client.register_().error().description, "Unimplemented: 'LoginItemClient.register'");
    EXPECT_FALSE(client.unregister());
    client.openLoginItems();
    // One entry for each of the five calls, so even an operation that returns nothing to its
    // caller is noticed.
    EXPECT_EQ(issues, (Lines{"Unimplemented: 'LoginItemClient.registration'",
                             "Unimplemented: 'LoginItemClient.isInApplications'",
                             "Unimplemented: 'LoginItemClient.register'", "Unimplemented: 'LoginItemClient.unregister'",
                             "Unimplemented: 'LoginItemClient.openLoginItems'"}));
}

} // namespace
} // namespace mirelund::app
