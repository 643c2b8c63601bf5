#include "Platform/Process/Subprocess.h"
#include "Platform/Updates/UpdateInstall.h"

#include "UpdateFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;

// The services tool installed in a root of the test's own, run as pkexec would run it, with an update package on
// its standard input. The key that signed the product's releases is not here, so what the real tool can show is
// that it refuses whatever that key did not sign, and changes nothing.
struct InstallUpdateVerb : ::testing::Test {
    fs::path root = fs::path(::testing::TempDir()) / ("install-update-verb-" + std::to_string(::getpid()));
    fs::path bundle = root / "opt/Mirelund.app";

    void SetUp() override {
        fs::remove_all(root);
        fs::create_directories(bundle / "Contents/MacOS");
        fs::copy_file(MIRELUND_SERVICES_TOOL, bundle / "Contents/MacOS/mirelund-services");
        std::ofstream(bundle / "Contents/Info.json") << R"({"CFBundleVersion": "230"})";
    }
    void TearDown() override { fs::remove_all(root); }

    [[nodiscard]] std::pair<int, std::string> installing(const std::string& input) const {
        const std::vector<std::string> arguments{"-i", "MIRELUND_ROOT=" + root.string(),
                                                 (bundle / "Contents/MacOS/mirelund-services").string(), "install-update"};
        auto process = Subprocess::spawn("/usr/bin/env", arguments, input);
        if (!process) return {-1, process.error().describe()};
        const auto ended = process->pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + std::chrono::seconds(30));
        return {ended && *ended ? process->termination()->status : -1, process->output()};
    }
    [[nodiscard]] std::vector<std::string> tree() const {
        std::vector<std::string> paths;
        for (const auto& entry : fs::recursive_directory_iterator(root / "opt")) paths.push_back(entry.path().string());
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

TEST_F(InstallUpdateVerb, TheRootToolRefusesPackagesItsBuiltInKeyDidNotSignAndChangesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "the services tool runs only as root";
    const testing::SigningKey stranger;
    const auto archive = testing::tarArchive(testing::bundleEntries("240", "stranger"));
    const std::tuple<const char*, std::string, const char*> packages[] = {
        {"signed by another key", encodeUpdatePackage({"240", stranger.sign(archive), archive}),
         "mirelund-services: The update is not signed by Mirelund's maker, or was changed after signing, so it was not "
         "installed.\n"},
        {"no package at all", "not a package", "mirelund-services: The update was refused: it is not an update package.\n"},
    };
    const auto before = tree();
    for (const auto& [name, input, said] : packages) {
        SCOPED_TRACE(name);
        const auto [status, output] = installing(input);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(output, said);
        EXPECT_EQ(tree(), before);
    }
}

} // namespace
} // namespace mirelund::platform
