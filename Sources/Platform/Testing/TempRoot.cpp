/*
 * Makes a uniquely named folder with mkdtemp and removes its whole tree on destruction.
 */
#include "Platform/Testing/TempRoot.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace mirelund::platform::testing {

TempRoot::TempRoot() {
    // mkdtemp writes the real name over the X's in place, so it needs a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "mirelund-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
}

TempRoot::~TempRoot() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::set<std::string> TempRoot::names(const std::filesystem::path& folder) const {
    std::set<std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(path_ / folder))
        result.insert(entry.path().filename());
    return result;
}

} // namespace mirelund::platform::testing
