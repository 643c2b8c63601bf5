/*
 * Gives each launch stage the fixed name that the launch log prints, with "unknown" for any value
 * outside the enumerators.
 */
#include "AppFeature/Launch/LaunchEvent.h"

namespace mirelund::app {

std::string_view stageName(LaunchStage stage) {
    switch (stage) {
    case LaunchStage::willFinishLaunching: return "willFinishLaunching";
    case LaunchStage::didFinishLaunching: return "didFinishLaunching";
    }
    return "unknown";
}

} // namespace mirelund::app
