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

    // `measured` runs the tool under GNU time, which adds a last line with the tool's peak resident size in KiB.
    [[nodiscard]] std::pair<int, std::string> installing(const std::string& input, bool measured = false) const {
        std::vector<std::string> arguments{"-i", "MIRELUND_ROOT=" + root.string(),
                                           (bundle / "Contents/MacOS/mirelund-services").string(), "install-update"};
        if (measured) arguments.insert(arguments.begin(), {"-f", "peak %M", "/usr/bin/env"});
        auto process = Subprocess::spawn(measured ? "/usr/bin/time" : "/usr/bin/env", arguments, input);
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

// Past the largest package the tool refuses, having held no more of it in memory than a block at a time.
TEST_F(InstallUpdateVerb, AnInputOfAnySizeIsReadInBoundedMemory) {
    if (::geteuid() != 0) GTEST_SKIP() << "the services tool runs only as root";
    if (!fs::exists("/usr/bin/time")) GTEST_SKIP() << "GNU time measures the peak";
    std::string input = encodeUpdatePackage({"240", "c2ln", ""});
    input.resize(600u << 20, 'x');
    const auto before = tree();
    // The tool stops reading at its bound; the rest meets a closed pipe.
    ignoreBrokenPipeSignal();
    const auto [status, output] = installing(input, true);
    EXPECT_EQ(status, 1) << output;
    EXPECT_TRUE(output.starts_with("mirelund-services: the update package is too large\n")) << output;
    const auto peak = output.rfind("peak ");
    ASSERT_NE(peak, std::string::npos) << output;
    EXPECT_LE(std::stol(output.substr(peak + 5)), 64 * 1024) << "KiB resident at the peak";
    EXPECT_EQ(tree(), before);
}

} // namespace
} // namespace mirelund::platform
