#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace mirelund::platform::testing {

// A fresh, empty folder of its own in the system's temporary folder, removed with everything in it when the
// object goes away. Throws std::system_error when the folder cannot be made, which fails the test at once.
class TempRoot {
public:
    TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;
    ~TempRoot();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // The names of everything directly in the root, or in `folder` below it, to catch leftovers.
    [[nodiscard]] std::set<std::string> names(const std::filesystem::path& folder = {}) const;

private:
    std::filesystem::path path_;
};

} // namespace mirelund::platform::testing
