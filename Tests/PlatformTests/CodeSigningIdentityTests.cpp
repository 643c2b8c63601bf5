/*
 * Checks how an identity record, an identifier and a team, is read out of a program file. The
 * unaltered probes must give the identities the build put in them. For the refusals, the daemon
 * probe's bytes are loaded, cut or edited in memory, written to a temporary folder and read back
 * through identityOf, which hands an open descriptor to the reader. The last test reads the
 * running test program itself.
 */
#include "Platform/CodeSigning/EmbeddedIdentity.h"
#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"
#include "PlatformTests/CodeSigningFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;
using testing::contentsOf;
using testing::writeFile;

[[nodiscard]] std::expected<CodeIdentity, CodeCheckError> identityOf(const fs::path& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // Throwing keeps a file that cannot be opened apart from one whose record is refused, which
    // comes back as an error value.
    if (!file) throw std::system_error(errno, std::generic_category(), "open " + path.string());
    return readEmbeddedIdentity(file.get(), path);
}

// The daemon probe with its record replaced by `record`, padded with NULs to the same length.
[[nodiscard]] std::string daemonProbeWithRecord(std::string record) {
    const std::string original = "identifier=com.example.mirelund.daemon\nteam=A1B2C3D4E5\n";
    auto bytes = contentsOf(testing::kDaemonProbe);
    const auto at = bytes.find(original);
    // A longer record has to stop here, since the resize below would silently cut it to fit.
    if (at == std::string::npos || record.size() > original.size()) throw std::runtime_error("cannot edit the record");
    // Equal length leaves the bytes after the record where they were, so the offsets and sizes in
    // the ELF headers still hold and the record is the one thing changed.
    record.resize(original.size(), '\0');
    bytes.replace(at, original.size(), record);
    return bytes;
}

TEST(EmbeddedIdentity, ReadsTheRecordTheBuildPutInEachProgram) {
    EXPECT_EQ(identityOf(testing::kDaemonProbe), (CodeIdentity{"com.example.mirelund.daemon", "A1B2C3D4E5"}));
    EXPECT_EQ(identityOf(testing::kFilterProbe), (CodeIdentity{"com.example.mirelund.app.filter", "A1B2C3D4E5"}));
}

TEST(EmbeddedIdentity, RefusesWhatIsNotExactlyOneRecordInAnElfFile) {
    struct Case {
        const char* name;
        std::string contents;
        const char* why;
    };
    const auto probe = contentsOf(testing::kDaemonProbe);
    auto header32 = probe.substr(0, 64);
    header32[4] = 1; // ELFCLASS32
    // The cut at 40 bytes falls inside the 64-byte ELF header. The two-record text needs its
    // explicit length of 41, because a string built from a plain literal would end at the NUL
    // between the records.
    const Case cases[] = {
        {"a script", "#!/bin/sh\nexit 0\n", "not an ELF file"},
        {"shorter than an ELF identification",
         "\x7f"
         "ELF",
         "not an ELF file"},
        {"a 32-bit ELF file", header32, "not a 64-bit ELF file of this machine's byte order"},
        {"cut inside the ELF header", probe.substr(0, 40), "ELF header cut short"},
        {"cut before its section headers", probe.substr(0, probe.size() / 2), "section headers cut short"},
        {"a record without its team", daemonProbeWithRecord("identifier=com.example.mirelund.daemon\n"),
         "malformed identity record"},
        {"a record with an empty identifier", daemonProbeWithRecord("identifier=\nteam=A1B2C3D4E5\n"),
         "malformed identity record"},
        {"two records, as two embeddings in one program would make",
         daemonProbeWithRecord(std::string("identifier=a\nteam=b\n\0identifier=c\nteam=d\n", 41)),
         "malformed identity record"},
    };
    testing::TempRoot folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder / "program";
        writeFile(path, c.contents, 0755);
        const auto identity = identityOf(path);
        ASSERT_FALSE(identity);
        EXPECT_EQ(identity.error(), (CodeCheckError{CodeCheckProblem::noIdentity, path.string() + ": " + c.why}));
    }
}

TEST(EmbeddedIdentity, AProgramBuiltWithoutARecordHasNone) {
    // The text of a record is spelled out in daemonProbeWithRecord, within this very program, and
    // must not count as a record of its own.
    const auto self = fs::read_symlink("/proc/self/exe");
    const auto identity = identityOf(self);
    ASSERT_FALSE(identity);
    EXPECT_EQ(identity.error().describe(), "noIdentity: " + self.string() + ": no identity record");
}

} // namespace
} // namespace mirelund::platform
