#include "Platform/Testing/TempRoot.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace mirelund::platform::testing {

TempRoot::TempRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mirelund-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
}

TempRoot::~TempRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace mirelund::platform::testing
