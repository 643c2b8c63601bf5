#pragma once

#include "Platform/Ipc/PeerCheck.h"

#include <filesystem>

namespace mirelund::platform {

// A user program's check of a root service, made without privilege: a user cannot read a root process's
// /proc/<pid>/exe, so the service's code is not looked at. Instead the peer must run as root (the kernel's
// SO_PEERCRED, taken at listen), and the socket at `socketPath` must be root's, in a folder that root owns and
// that no one else can write, below folders that are root's and closed to others' writes (a sticky one counts
// as closed, since no one else may rename or remove root's entries in it). Then only root can have put the
// socket there, and no user can move another one into its place.
//
// The folders are looked at on each check, not once, so a socket folder opened to others later is refused from
// then on. A refusal names the first thing that failed: the peer's uid, or the file or folder and why.
[[nodiscard]] PeerCheck requireRootService(std::filesystem::path socketPath);

} // namespace mirelund::platform
