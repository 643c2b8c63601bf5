#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::platform::testing {

// A fresh folder (mode 0700) to install copies of programs in, removed with everything in it afterwards.
// Unlike the system's temporary folder, it can be closed to others all the way up, so that programs in it can
// pass as installed by root.
class RootOnlyFolder {
public:
    // Made in `preferredParent` (a build folder), unless a root run finds that open to others (a build tree
    // under the shared temporary folder): then in /run, which only root can write, so that root ownership is
    // still tested.
    RootOnlyFolder(const std::filesystem::path& preferredParent, std::string_view prefix);
    RootOnlyFolder(const RootOnlyFolder&) = delete;
    RootOnlyFolder& operator=(const RootOnlyFolder&) = delete;
    ~RootOnlyFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Why programs in this folder cannot pass as installed by root, or nothing when they can: the test must
    // run as root, and every folder above must be root's alone.
    [[nodiscard]] std::optional<std::string> whyNotInstalledByRoot() const;

    // Copies `program` in under `name`, executable by all and writable by root alone.
    std::filesystem::path install(const std::filesystem::path& program, const std::string& name) const;

private:
    std::filesystem::path path_;
};

} // namespace mirelund::platform::testing
