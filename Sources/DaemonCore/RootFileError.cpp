/*
 * Builds the errors of the daemon's file operations and puts them into words, with wording of its
 * own for the writer's two kinds and FileError's for the rest.
 */
#include "DaemonCore/RootFileError.h"

#include <system_error>

namespace mirelund::daemon {

RootFileError RootFileError::renameFailed(std::string path, int code) {
    return {Kind::renameFailed, {"rename", std::move(path), code}};
}

RootFileError RootFileError::failed(std::string call, std::string path, int code) {
    return {Kind::failedCall, {std::move(call), std::move(path), code}};
}

std::string RootFileError::describe() const {
    const auto failedWith = " failed: " + std::generic_category().message(file.code);
    // With no default label, compilers can warn when a new kind lacks a case.
    switch (kind) {
    case Kind::cannotOpenTemporaryFile: return "creation of temporary file " + file.path + failedWith;
    case Kind::renameFailed: return "rename over " + file.path + failedWith;
    case Kind::failedCall: break;
    }
    return file.describe();
}

} // namespace mirelund::daemon
