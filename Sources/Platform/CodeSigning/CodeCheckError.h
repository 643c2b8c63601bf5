#pragma once

#include <string>
#include <string_view>

namespace mirelund::platform {

enum class CodeCheckProblem {
    unreadable,     // the executable, a folder above it or the process could not be opened, read or examined,
                    // or the process holds more than a check reads of it
    processGone,    // the process ended before its executable was pinned, so whatever holds its pid now is
                    // someone else
    noIdentity,     // not an executable of ours: no identity record, or a malformed one
    otherIdentity,  // an identity record that does not satisfy the requirement
    replaced,       // the executable is no longer the file at its path: deleted, or another file put there
    untrustedOwner, // the executable or a folder above it is not owned by root, or is writable by others
    untrustedCode,  // the process runs code besides files installed by root: a mapped file that is not root's
                    // alone, anonymous executable memory, or code pages changed in memory
    traced,         // a thread of the process is traced, so its tracer can change what it runs and sends
};

[[nodiscard]] std::string_view problemName(CodeCheckProblem problem);

// Why code did not satisfy a requirement. `detail` names the file, folder or process and what was found.
struct CodeCheckError {
    CodeCheckProblem problem = CodeCheckProblem::unreadable;
    std::string detail;

    // For example "otherIdentity: /usr/libexec/mirelund carries com.example.other of team X".
    [[nodiscard]] std::string describe() const;
    bool operator==(const CodeCheckError&) const = default;
};

// `unreadable`, for a system call `call` on `subject` that failed with errno `code`.
[[nodiscard]] CodeCheckError failedCall(std::string_view call, std::string_view subject, int code);

} // namespace mirelund::platform
