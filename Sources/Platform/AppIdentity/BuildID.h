#pragma once

#include <optional>
#include <vector>

namespace mirelund::platform {

// The bytes of an ELF file's GNU build-id note.
using BuildID = std::vector<unsigned char>;

// The build-id of the 64-bit ELF file of this machine open at `fd`, from the notes its program headers name, so
// that a copy with bytes appended, or with its section headers stripped, keeps it. Nothing for any other file,
// one without a build-id, or one that claims more than a program needs: over 256 program headers, 64 KiB of
// notes in a segment, or a build-id over 64 bytes.
[[nodiscard]] std::optional<BuildID> readBuildID(int fd);

} // namespace mirelund::platform
