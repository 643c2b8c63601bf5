/*
 * Installs updates into a temporary Applications folder and checks the result on disk, then checks
 * the byte form a package travels in. The fixture lays down build 230 and holds the signing key,
 * whose public half goes to each installUpdate call. One test follows two updates in a row;
 * another runs a table of bad packages and compares the folder's paths before and after each. The
 * coding test needs neither the folder nor a key.
 */
#include "Platform/Updates/UpdateInstall.h"

#include "UpdateFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::bundleEntries;
using testing::SigningKey;
using testing::tarArchive;

// A file that can't be opened reads as empty text, so a missing file fails the comparison instead
// of raising an error.
[[nodiscard]] std::string installedText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An Applications folder holding build 230 of the bundle, and a maker's key.
struct UpdateInstallWorld : ::testing::Test {
    // The process id and test name keep runs side by side apart. `target` is initialised from this
    // member, so it must be declared after it.
    fs::path applications =
        fs::path(::testing::TempDir()) / ("update-install-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    SigningKey maker;
    UpdateTarget target{.applicationsFolder = applications};

    void SetUp() override {
        fs::remove_all(applications);
        fs::create_directories(applications / "Mirelund.app/Contents/MacOS");
        std::ofstream(applications / "Mirelund.app/Contents/Info.json") << R"({"CFBundleVersion": "230"})";
    }
    void TearDown() override { fs::remove_all(applications); }

    [[nodiscard]] UpdatePackage signedPackage(const std::vector<ArchiveEntry>& entries,
                                              std::string version = "240") const {
        auto archive = tarArchive(entries);
        // The braces evaluate left to right, so the archive is signed before it is moved from. The
        // signature covers the archive only; `version` is a separate claim, which lets a case
        // offer 240 with a bundle that says 239.
        return {std::move(version), maker.sign(archive), std::move(archive)};
    }
    // Every path under the Applications folder, to show that a refusal changed nothing.
    [[nodiscard]] std::vector<std::string> tree() const {
        std::vector<std::string> paths;
        for (const auto& entry : fs::recursive_directory_iterator(applications)) paths.push_back(entry.path().string());
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

TEST_F(UpdateInstallWorld, ASignedUpdateTakesTheBundlesPlaceAndKeepsTheOldOneAside) {
    const auto installed = installUpdate(signedPackage(bundleEntries("240", "new")), target, maker.publicKeyBase64());
    ASSERT_TRUE(installed) << installed.error().description;
    EXPECT_EQ(installed->bundle, applications / "Mirelund.app");
    EXPECT_EQ(installedText(applications / "Mirelund.app/Contents/MacOS/Mirelund"), "#!/bin/sh\necho new\n");
    EXPECT_EQ(installedText(applications / ".Mirelund.app.previous/Contents/Info.json"),
              R"({"CFBundleVersion": "230"})");
    struct stat program {};
    ASSERT_EQ(::stat((applications / "Mirelund.app/Contents/MacOS/Mirelund").c_str(), &program), 0);
    // The archive gives the program mode 04755. The mask 07777 keeps the set-id bits in view,
    // where 0777 would hide them and pass either way.
    EXPECT_EQ(program.st_mode & 07777, 0755U) << "no set-id bit survives";
    EXPECT_TRUE(fs::is_symlink(applications / "Mirelund.app/Contents/Resources"));
    // Only the bundle and the kept old one remain: no staging folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(applications), fs::directory_iterator()), 2);

    // The next update drops the version kept from the one before.
    const auto again =
        installUpdate(signedPackage(bundleEntries("250", "newer"), "250"), target, maker.publicKeyBase64());
    ASSERT_TRUE(again) << again.error().description;
    // Build 230 had no program, so this text can only come from build 240: the kept folder now
    // holds that one.
    EXPECT_EQ(installedText(applications / ".Mirelund.app.previous/Contents/MacOS/Mirelund"), "#!/bin/sh\necho new\n");
}

struct HostilePackage {
    const char* name;
    std::function<UpdatePackage(const UpdateInstallWorld&)> make;
    UpdateError::Code refusal;
};

TEST_F(UpdateInstallWorld, HostilePackagesAreRefusedAndChangeNothing) {
    using Kind = ArchiveEntry::Kind;
    // The bad entry comes last, after six honest ones, so a refusal halfway through unpacking must
    // also leave nothing behind.
    const auto withExtra = [](ArchiveEntry extra) {
        auto entries = bundleEntries("240", "hostile");
        entries.push_back(std::move(extra));
        return entries;
    };
    // The first three cases fail on the signature. The others are signed with the trusted key, so
    // the refusal must come from what the archive holds.
    const HostilePackage cases[] = {
        {"tampered after signing",
         [](const UpdateInstallWorld& world) {
             auto package = world.signedPackage(bundleEntries("240", "new"));
             package.archive[package.archive.size() / 2] ^= 0x01;
             return package;
         },
         UpdateError::Code::signatureInvalid},
        {"signed by another key",
         [](const UpdateInstallWorld&) {
             SigningKey stranger;
             auto archive = tarArchive(bundleEntries("240", "new"));
             return UpdatePackage{"240", stranger.sign(archive), archive};
         },
         UpdateError::Code::signatureInvalid},
        {"unsigned",
         [](const UpdateInstallWorld&) {
             return UpdatePackage{"240", "", tarArchive(bundleEntries("240", "x"))};
         },
         UpdateError::Code::signatureInvalid},
        {"a ../ entry",
         [&](const UpdateInstallWorld& world) {
             // The path starts with the bundle's name, so a prefix check alone would pass it: the
             // first .. leads back to the unpacking folder and the second to its parent, where
             // `escaped` would land.
             return world.signedPackage(withExtra({"Mirelund.app/../../escaped", Kind::file, "x"}));
         },
         UpdateError::Code::unsafeArchive},
        {"an absolute entry",
         [&](const UpdateInstallWorld& world) {
             return world.signedPackage(withExtra({"/tmp/escaped", Kind::file, "x"}));
         },
         UpdateError::Code::unsafeArchive},
        {"a symlink out of the bundle",
         [&](const UpdateInstallWorld& world) {
             // A link's target is read from the folder that holds it: from Contents, the three
             // steps up reach Mirelund.app, the folder it is unpacked in, and that folder's
             // parent.
             return world.signedPackage(withExtra({"Mirelund.app/Contents/out", Kind::symlink, "../../../etc"}));
         },
         UpdateError::Code::unsafeArchive},
        {"an absolute symlink",
         [&](const UpdateInstallWorld& world) {
             return world.signedPackage(withExtra({"Mirelund.app/passwd", Kind::symlink, "/etc/passwd"}));
         },
         UpdateError::Code::unsafeArchive},
        {"a hard link out of the bundle",
         [&](const UpdateInstallWorld& world) {
             return world.signedPackage(withExtra({"Mirelund.app/shadow", Kind::hardlink, "/etc/shadow"}));
         },
         UpdateError::Code::unsafeArchive},
        {"a device file",
         [&](const UpdateInstallWorld& world) {
             return world.signedPackage(withExtra({"Mirelund.app/null", Kind::device, ""}));
         },
         UpdateError::Code::unsafeArchive},
        {"a pipe",
         [&](const UpdateInstallWorld& world) {
             return world.signedPackage(withExtra({"Mirelund.app/pipe", Kind::fifo, ""}));
         },
         UpdateError::Code::unsafeArchive},
        {"something beside the bundle",
         [&](const UpdateInstallWorld& world) {
             return world.signedPackage(withExtra({"Other.app", Kind::folder, "", 0755}));
         },
         UpdateError::Code::unsafeArchive},
        {"another application",
         [](const UpdateInstallWorld& world) {
             // Only the identifier differs from an honest bundle, so the signature and the
             // archive's layout pass and the bundle check decides.
             return world.signedPackage(bundleEntries("240", "x", "org.example.other"));
         },
         UpdateError::Code::wrongBundle},
        {"another build than offered",
         [](const UpdateInstallWorld& world) { return world.signedPackage(bundleEntries("239", "x")); },
         UpdateError::Code::wrongBundle},
        {"not an archive",
         [](const UpdateInstallWorld& world) {
             const std::string text = "just text";
             return UpdatePackage{"240", world.maker.sign(text), text};
         },
         UpdateError::Code::unsafeArchive},
    };
    // Taken once, so something left by one case also shows in those after it.
    const auto before = tree();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto installed = installUpdate(c.make(*this), target, maker.publicKeyBase64());
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().code, c.refusal) << installed.error().description;
        EXPECT_EQ(tree(), before);
        // This path lies outside the listed folder, so tree() wouldn't show it.
        EXPECT_FALSE(fs::exists("/tmp/escaped"));
    }
}

TEST(UpdatePackageCoding, ThePackageCrossesAsBytesAndAMalformedOneIsRefused) {
    // The archive starts with a NUL and holds a newline, so the explicit length is needed: 1 + 7 +
    // 1 + 5 = 14. A plain literal would end at the first NUL and be empty. The signature needn't
    // be a real one, as nothing here verifies it.
    const UpdatePackage package{"240", "c2lnbmF0dXJl", std::string("\0archive\nbytes", 14)};
    EXPECT_EQ(decodeUpdatePackage(encodeUpdatePackage(package)), package);
    // Apart from the empty input, each strays in one place from the expected magic line, version
    // line, signature line and archive bytes.
    const std::pair<const char*, std::string> malformed[] = {
        {"another magic", "other 1\nversion 240\nsignature abc\narchive"},
        {"no version", "mirelund-update 1\nsignature abc\narchive"},
        {"a space in the version", "mirelund-update 1\nversion 2 40\nsignature abc\narchive"},
        {"empty signature", "mirelund-update 1\nversion 240\nsignature \narchive"},
        {"no archive", "mirelund-update 1\nversion 240\nsignature abc\n"},
        {"nothing", ""},
    };
    for (const auto& [name, bytes] : malformed) {
        SCOPED_TRACE(name);
        const auto decoded = decodeUpdatePackage(bytes);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().code, UpdateError::Code::installRefused);
    }
}

} // namespace
} // namespace mirelund::platform
