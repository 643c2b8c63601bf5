/*
 * Reads the kernel's NUL-separated argument block in one go and splits it into strings, keeping
 * empty arguments; an unreadable file gives an empty list.
 */
#include "Platform/Process/OwnCommandLine.h"

#include <fstream>

namespace mirelund::platform {

std::vector<std::string> ownCommandLine(std::size_t maxBytes) {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all(maxBytes, '\0');
    file.read(all.data(), static_cast<std::streamsize>(all.size()));
    all.resize(static_cast<std::size_t>(file.gcount()));
    std::vector<std::string> arguments;
    for (std::size_t start = 0; start < all.size();) {
        auto end = all.find('\0', start);
        // A last argument without its NUL runs to the end.
        if (end == std::string::npos) end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

} // namespace mirelund::platform
