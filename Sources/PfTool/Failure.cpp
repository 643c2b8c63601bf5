#include "PfTool/Failure.h"

namespace mirelund::pftool {

std::string printable(std::string_view text) {
    std::string shown(text);
    for (auto& character : shown)
        if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f) character = '?';
    return shown;
}

} // namespace mirelund::pftool
