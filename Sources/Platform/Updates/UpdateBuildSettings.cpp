/*
 * Defines the feed address and the public key from macros the build supplies.
 */
#include "Platform/Updates/UpdateBuildSettings.h"

namespace mirelund::platform::updates {

const std::string_view kProductFeedURL = MIRELUND_UPDATE_FEED_URL;
const std::string_view kPublicKeyBase64 = MIRELUND_UPDATE_PUBLIC_KEY;

} // namespace mirelund::platform::updates
