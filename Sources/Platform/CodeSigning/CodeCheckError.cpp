/*
 * Turns failed checks into text: a problem's name goes before its detail, and a failed system call
 * becomes an error whose detail spells out its errno.
 */
#include "Platform/CodeSigning/CodeCheckError.h"

#include <fmt/format.h>

namespace mirelund::platform {

std::string_view problemName(CodeCheckProblem problem) {
    switch (problem) {
    case CodeCheckProblem::unreadable: return "unreadable";
    case CodeCheckProblem::processGone: return "processGone";
    case CodeCheckProblem::noIdentity: return "noIdentity";
    case CodeCheckProblem::otherIdentity: return "otherIdentity";
    case CodeCheckProblem::replaced: return "replaced";
    case CodeCheckProblem::untrustedOwner: return "untrustedOwner";
    case CodeCheckProblem::untrustedCode: return "untrustedCode";
    case CodeCheckProblem::traced: return "traced";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new one lacks a name.
    return "unknown";
}

std::string CodeCheckError::describe() const { return fmt::format("{}: {}", problemName(problem), detail); }

CodeCheckError failedCall(std::string_view call, std::string_view subject, int code) {
    return {CodeCheckProblem::unreadable,
            fmt::format("{} {}: {}", call, subject, std::generic_category().message(code))};
}

} // namespace mirelund::platform
