/*
 * Words each kind of relocation failure as a sentence; the description is appended to all but
 * alreadyInstalled.
 */
#include "DaemonClient/RelocationFailure.h"

namespace mirelund::app {

std::string RelocationFailure::message() const {
    switch (kind) {
    case Kind::alreadyInstalled: return "Mirelund is already in your Applications folder.";
    case Kind::notPermitted: return "macOS would not let Mirelund copy itself into Applications: " + description;
    case Kind::failed: return "Mirelund could not be moved: " + description;
    }
    // Reached only when kind holds none of the listed values.
    return "Mirelund could not be moved: " + description;
}

} // namespace mirelund::app
