#pragma once

#include "Platform/CodeSigning/CodeCheckError.h"
#include "Platform/CodeSigning/CodeRequirement.h"

#include <expected>
#include <filesystem>
#include <string_view>

namespace mirelund::platform {

// The ELF section that holds a program's identity record. The build writes it (mirelund_embed_identity in
// cmake/MirelundTargets.cmake) as the text "identifier=<identifier>\nteam=<team>\n", ended by a NUL; the
// reader below is the only other place that knows this layout.
inline constexpr std::string_view kIdentitySection = ".mirelund_identity";

// Reads the identity record of the 64-bit, native-endian ELF file open at `fd`, from its section headers
// alone: nothing is run or mapped, and every offset is checked against the file's size, so a hostile file
// can only be refused. Anything that is not such a file, has no record, or has one that does not read as
// exactly one record is `noIdentity`; a failing read is `unreadable`. `name` only labels the errors.
[[nodiscard]] std::expected<CodeIdentity, CodeCheckError> readEmbeddedIdentity(int fd,
                                                                               const std::filesystem::path& name);

} // namespace mirelund::platform
