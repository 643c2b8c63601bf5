#pragma once

#include <filesystem>

namespace mirelund::app {

// An application bundle: the folder "<Name>.app" that holds "Contents/MacOS/<program>", or, for a program
// that runs outside any bundle (a build folder), the folder of its executable.
struct Bundle {
    std::filesystem::path url;

    // The bundle of the program this process runs, found from /proc/self/exe; an empty path when the kernel
    // does not say.
    [[nodiscard]] static Bundle main();
    // The bundle that holds `executable`: the parent of the nearest "Contents" folder above it, else its folder.
    [[nodiscard]] static Bundle containing(const std::filesystem::path& executable);

    bool operator==(const Bundle&) const = default;
};

} // namespace mirelund::app
