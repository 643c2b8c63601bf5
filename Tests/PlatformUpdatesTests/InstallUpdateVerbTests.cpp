#include "Platform/Process/Subprocess.h"
#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Updates/UpdateInstall.h"

#include "UpdateFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;

// The services tool installed in a root of the test's own, run as pkexec would run it, with an update package on
// its standard input. The key that signed the product's releases is not here, so what the product's tool can show
// is that it refuses whatever that key did not sign, and changes nothing; the same tool built to trust the tests'
// key shows what it does with an update it must install.
struct InstallUpdateVerb : ::testing::Test {
    fs::path root = fs::path(::testing::TempDir()) / ("install-update-verb-" + std::to_string(::getpid()));
    fs::path bundle = root / "opt/Mirelund.app";
    fs::path tool = bundle / "Contents/MacOS/mirelund-services";

    void SetUp() override {
        fs::remove_all(root);
        fs::create_directories(bundle / "Contents/MacOS");
        fs::copy_file(MIRELUND_SERVICES_TOOL, tool);
        std::ofstream(bundle / "Contents/Info.json") << R"({"CFBundleVersion": "230"})";
    }
    void TearDown() override { fs::remove_all(root); }

    // `measured` runs the tool under GNU time, which adds a last line with the tool's peak resident size in KiB.
    [[nodiscard]] std::pair<int, std::string> installing(const std::string& input, bool measured = false) const {
        return running(toolCommand(measured), input);
    }
    // The package in `file` on the tool's standard input, redirected as a shell does, so the test holds none of it.
    [[nodiscard]] std::pair<int, std::string> installingFrom(const fs::path& file) const {
        auto command = toolCommand(true);
        command.insert(command.begin(), {"/bin/sh", "-c", "exec \"$@\" < \"$0\"", file.string()});
        return running(std::move(command), {});
    }
    // Writes a package of `entries` signed by `key` to `path` without holding it in memory: the header, the archive
    // after it, and the header again once the archive is signed (base64 of a signature is always 88 characters).
    void writeSignedPackage(const fs::path& path, const std::vector<testing::ArchiveEntry>& entries,
                            const testing::SigningKey& key) const {
        const auto header = [](const std::string& signature) { return encodeUpdatePackage({"240", signature, ""}); };
        const auto placeholder = header(std::string(88, 'A'));
        const UniqueFd file(::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0600));
        ASSERT_TRUE(file);
        ASSERT_EQ(::write(file.get(), placeholder.data(), placeholder.size()),
                  static_cast<ssize_t>(placeholder.size()));
        testing::writeTarArchive(file.get(), entries);
        const auto size = static_cast<std::size_t>(::lseek(file.get(), 0, SEEK_END));
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file.get(), 0);
        ASSERT_NE(mapped, MAP_FAILED);
        const auto signature =
            key.sign({static_cast<const char*>(mapped) + placeholder.size(), size - placeholder.size()});
        ::munmap(mapped, size);
        const auto signedHeader = header(signature);
        ASSERT_EQ(signedHeader.size(), placeholder.size());
        ASSERT_EQ(::pwrite(file.get(), signedHeader.data(), signedHeader.size(), 0),
                  static_cast<ssize_t>(signedHeader.size()));
    }
    [[nodiscard]] std::vector<std::string> toolCommand(bool measured) const {
        std::vector<std::string> command{"/usr/bin/env", "-i", "MIRELUND_ROOT=" + root.string(), tool.string(),
                                         "install-update"};
        if (measured) command.insert(command.begin(), {"/usr/bin/time", "-f", "peak %M"});
        return command;
    }
    [[nodiscard]] static std::pair<int, std::string> running(std::vector<std::string> command, std::string input) {
        const auto executable = command.front();
        command.erase(command.begin());
        auto process = Subprocess::spawn(executable, command, std::move(input));
        if (!process) return {-1, process.error().describe()};
        const auto ended =
            process->pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + std::chrono::seconds(120));
        return {ended && *ended ? process->termination()->status : -1, process->output()};
    }
    // The peak GNU time wrote on the last line, in KiB; -1 when there is none.
    [[nodiscard]] static long peakKiB(const std::string& output) {
        const auto peak = output.rfind("peak ");
        return peak == std::string::npos ? -1 : std::stol(output.substr(peak + 5));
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
        {"no package at all", "not a package",
         "mirelund-services: The update was refused: it is not an update package.\n"},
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
    const auto peak = peakKiB(output);
    EXPECT_GT(peak, 0) << output;
    EXPECT_LE(peak, 64 * 1024) << "KiB resident at the peak";
    RecordProperty("peakKiB", static_cast<int>(peak));
    EXPECT_EQ(tree(), before);
}

// A signed update of 300 MiB is verified and unpacked a block at a time: the tool installs it with no more of it
// in memory than the refusal above holds.
TEST_F(InstallUpdateVerb, ALargeSignedUpdateIsInstalledInBoundedMemory) {
    if (::geteuid() != 0) GTEST_SKIP() << "the services tool runs only as root";
    if (!fs::exists("/usr/bin/time")) GTEST_SKIP() << "GNU time measures the peak";
    fs::copy_file(MIRELUND_SERVICES_TOOL_WITH_TEST_KEY, tool, fs::copy_options::overwrite_existing);
    constexpr std::uint64_t kLarge = 300ULL << 20;
    auto entries = testing::bundleEntries("240", "large");
    entries.push_back({.path = "Mirelund.app/Contents/MacOS/large-resource", .zeros = kLarge});
    const auto package = root / "package";
    ASSERT_NO_FATAL_FAILURE(writeSignedPackage(package, entries, testing::SigningKey(MIRELUND_TEST_UPDATE_SEED)));
    ASSERT_GT(fs::file_size(package), kLarge);
    const auto [status, output] = installingFrom(package);
    fs::remove(package);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(fs::file_size(bundle / "Contents/MacOS/large-resource"), kLarge);
    EXPECT_TRUE(fs::exists(root / "opt/.Mirelund.app.previous/Contents/Info.json")) << "the old bundle is kept aside";
    const auto peak = peakKiB(output);
    EXPECT_GT(peak, 0) << output;
    EXPECT_LE(peak, 64 * 1024) << "KiB resident at the peak";
    RecordProperty("peakKiB", static_cast<int>(peak));
}

} // namespace
} // namespace mirelund::platform
