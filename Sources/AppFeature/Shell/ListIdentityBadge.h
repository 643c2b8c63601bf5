#pragma once

// A list's face as a round badge: a circle `size` across on the tint's gradient, with the face's symbol
// centred in white at half the size, semibold. Decoration only: hidden from accessibility, as the list's name
// is always beside it.

#include "AppFeature/Blocklists/ListIdentity.h"
#include "Platform/Ui/Node.h"

namespace mirelund::app {

[[nodiscard]] platform::ui::Node listIdentityBadge(const ListIdentity& identity, double size);

} // namespace mirelund::app
